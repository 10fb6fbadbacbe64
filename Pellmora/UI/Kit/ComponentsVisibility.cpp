#include "UI/Kit/ComponentsVisibility.h"

#include "Platform/WindowCoverWatch.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace pellmora {

WindowVisibilityObserver::WindowVisibilityObserver(QWidget *host, std::function<void(bool)> onChange, bool covering)
    : QObject(host)
    , m_host(host)
    , m_onChange(std::move(onChange))
{
    if (covering && QGuiApplication::platformName() == QLatin1String("xcb"))
        m_cover = new WindowCoverWatch([this](bool) { evaluate(); }, this);
    host->installEventFilter(this);
    attach();
}

bool WindowVisibilityObserver::isVisible(const QWidget *window)
{
    if (!window || !window->isVisible() || window->isMinimized())
        return false;
    const QWindow *handle = window->windowHandle();
    return handle && handle->isExposed();
}

void WindowVisibilityObserver::attach()
{
    QWidget *top = m_host ? m_host->window() : nullptr;
    if (top != m_window) {
        if (m_window && m_window != m_host)
            m_window->removeEventFilter(this);
        m_window = top;
        if (m_window && m_window != m_host)
            m_window->installEventFilter(this);
    }
    QWindow *handle = m_window ? m_window->windowHandle() : nullptr;
    if (handle != m_handle) {
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_handle = handle;
        if (m_handle)
            m_handle->installEventFilter(this);
    }
    // Followed while hidden too: X tells a window's visibility again each time it is mapped.
    if (m_cover)
        m_cover->watch(m_handle ? quint32(m_handle->winId()) : 0);
    evaluate();
}

void WindowVisibilityObserver::evaluate()
{
    report(isVisible(m_window) && !(m_cover && m_cover->isCovered()));
}

void WindowVisibilityObserver::report(bool visible)
{
    if (m_lastValue && *m_lastValue == visible)
        return;
    m_lastValue = visible;
    if (m_onChange)
        m_onChange(visible);
}

bool WindowVisibilityObserver::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        if (watched == m_host)
            attach();
        break;
    case QEvent::Show:
    case QEvent::WindowStateChange:
        if (watched == m_window)
            attach(); // the native window may have just been created
        break;
    case QEvent::Hide:
        if (watched == m_window)
            report(false);
        break;
    case QEvent::Expose:
        if (watched == m_handle)
            evaluate();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pellmora
