#include "Platform/WindowCoverWatch.h"

#include "Platform/X11Connection.h"

#include <QSocketNotifier>

#include <cstdlib>

namespace pellmora {

WindowCoverWatch::WindowCoverWatch(std::function<void(bool covered)> onChange, QObject *parent)
    : QObject(parent)
    , m_onChange(std::move(onChange))
{
}

WindowCoverWatch::~WindowCoverWatch() = default;

void WindowCoverWatch::watch(quint32 window)
{
    if (window != 0 && !m_connection) {
        m_connection = X11Connection::open();
        if (m_connection) {
            m_notifier = new QSocketNotifier(m_connection->fileDescriptor(), QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &WindowCoverWatch::readEvents);
        }
    }
    if (window == m_window)
        return;
    if (m_connection) {
        xcb_connection_t *c = m_connection->raw();
        // Each client has its own selection on a window: this one asks for visibility alone.
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        const uint32_t visibility = XCB_EVENT_MASK_VISIBILITY_CHANGE;
        if (m_window != 0)
            xcb_change_window_attributes(c, m_window, XCB_CW_EVENT_MASK, &none);
        if (window != 0)
            xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &visibility);
        // The server takes the selection in when it comes to read this connection, and may serve
        // other clients first: the toolkit's map of the window, or a window put over it, went
        // untold on a busy machine. A round trip puts the selection in place before this returns.
        std::free(m_connection->waitReply(xcb_get_input_focus(c).sequence));
    }
    m_window = window;
    setCovered(false);
    // The wait read what came meanwhile off the socket, which will not tell of it again.
    readEvents();
}

void WindowCoverWatch::readEvents()
{
    if (!m_connection)
        return;
    xcb_connection_t *c = m_connection->raw();
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        // Errors (a window destroyed before the selection reached the server) tell nothing.
        if ((event->response_type & 0x7f) == XCB_VISIBILITY_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_visibility_notify_event_t *>(event);
            if (notify->window == m_window && m_window != 0)
                setCovered(notify->state == XCB_VISIBILITY_FULLY_OBSCURED);
        }
        std::free(event);
    }
    if (m_connection->hasError()) {
        // The server went away: nothing more can be told.
        delete m_notifier;
        m_notifier = nullptr;
        m_connection.reset();
        setCovered(false);
    }
}

void WindowCoverWatch::setCovered(bool covered)
{
    if (covered == m_covered)
        return;
    m_covered = covered;
    if (m_onChange)
        m_onChange(covered);
}

} // namespace pellmora
