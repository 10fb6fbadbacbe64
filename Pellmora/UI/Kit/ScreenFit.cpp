#include "UI/Kit/ScreenFit.h"

#include "Platform/FreeArea.h"
#include "UI/Kit/FocusRing.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pellmora {

namespace {

const QScreen *screenFitScreenOf(const QWidget *window)
{
    return window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

} // namespace

QRect fromNativePixels(const QScreen *screen, const QRect &native)
{
    if (!screen)
        return native;
    // Qt keeps a screen's origin and scales distances from it.
    const qreal f = screen->devicePixelRatio();
    const QPoint o = screen->geometry().topLeft();
    const int left = int(std::ceil(o.x() + (native.left() - o.x()) / f));
    const int top = int(std::ceil(o.y() + (native.top() - o.y()) / f));
    const int right = int(std::floor(o.x() + (native.x() + native.width() - o.x()) / f));
    const int bottom = int(std::floor(o.y() + (native.y() + native.height() - o.y()) / f));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QPoint toNativePixels(const QScreen *screen, QPoint logical)
{
    if (!screen)
        return logical;
    const qreal f = screen->devicePixelRatio();
    const QPoint o = screen->geometry().topLeft();
    return o + QPoint(qRound((logical.x() - o.x()) * f), qRound((logical.y() - o.y()) * f));
}

QPoint fromNativePoint(QPoint native)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect g = screen->geometry();
        const QRect nativeGeometry(g.topLeft(), QSize(qRound(g.width() * screen->devicePixelRatio()),
                                                      qRound(g.height() * screen->devicePixelRatio())));
        if (nativeGeometry.contains(native))
            return fromNativePixels(screen, QRect(native, QSize(1, 1))).topLeft();
    }
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? fromNativePixels(primary, QRect(native, QSize(1, 1))).topLeft() : native;
}

QRect freeArea(const QScreen *screen)
{
    if (!screen)
        return QRect(0, 0, 1280, 800);
    // At a scale, an odd strut can round the available area a pixel past the screen.
    const QRect available = screen->availableGeometry().intersected(screen->geometry());
    const auto compositor = FreeArea::compositorAreaAt(toNativePixels(screen, screen->geometry().center()));
    if (!compositor)
        return available;
    const QRect area = available.intersected(fromNativePixels(screen, *compositor));
    return area.isEmpty() ? available : area;
}

QRect freeAreaAt(QPoint global)
{
    const QScreen *screen = QGuiApplication::screenAt(global);
    return freeArea(screen ? screen : QGuiApplication::primaryScreen());
}

QSize windowRoom(const QWidget *window)
{
    const QScreen *screen = screenFitScreenOf(window);
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return freeArea(screen).size() - windowFrameAllowance;
}

QSize fittedToScreen(const QWidget *window, QSize wanted, QSize minimum)
{
    const QSize room = windowRoom(window);
    const QSize least = minimum.boundedTo(room);
    return wanted.boundedTo(room).expandedTo(least);
}

namespace {

// The content of a window that scrolls when small (scrollWhenSmall), else null.
QWidget *scrolledContent(QWidget *window)
{
    auto *main = qobject_cast<QMainWindow *>(window);
    auto *area = main ? qobject_cast<QScrollArea *>(main->centralWidget()) : nullptr;
    return area && area->objectName() == QLatin1String("wholeContent") ? area->widget() : nullptr;
}

// Holds a scrolled content at a least size, and never below what its parts need at their least
// (an explicit minimum would otherwise win over theirs, and squeeze them).
class ContentLeastSize : public QObject {
public:
    ContentLeastSize(QWidget *content, QSize least)
        : QObject(content)
        , m_least(least)
    {
        setObjectName(QStringLiteral("pellmoraContentLeastSize"));
        content->installEventFilter(this);
        apply();
    }
    void setLeast(QSize least)
    {
        m_least = least;
        apply();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A part's least size changed.
        if (event->type() == QEvent::LayoutRequest)
            apply();
        return false;
    }

private:
    void apply()
    {
        auto *content = static_cast<QWidget *>(parent());
        const QSize wanted = m_least.expandedTo(content->minimumSizeHint());
        if (content->minimumSize() != wanted)
            content->setMinimumSize(wanted);
    }
    QSize m_least;
};

void setLeastSize(QWidget *window, QSize least)
{
    // Content that scrolls keeps the least size itself, and the window takes whatever size it is
    // given: a tiling layout may give it far less, and a Wayland client held at its minimum in a
    // narrower tile is cut at the tile's edge with no way to scroll to the rest.
    if (QWidget *content = scrolledContent(window)) {
        if (auto *keeper = content->findChild<QObject *>(QStringLiteral("pellmoraContentLeastSize"), Qt::FindDirectChildrenOnly))
            static_cast<ContentLeastSize *>(keeper)->setLeast(least);
        else
            new ContentLeastSize(content, least);
        window->setMinimumSize(0, 0);
        return;
    }
    window->setMinimumSize(least);
}

} // namespace

void fitToScreen(QWidget *window, QSize minimum)
{
    setLeastSize(window, minimum.boundedTo(windowRoom(window)));
    window->resize(fittedToScreen(window, window->size(), minimum));
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen || window->property("pellmoraFitsScreen").toBool())
        return;
    window->setProperty("pellmoraFitsScreen", true);
    QObject::connect(screen, &QScreen::availableGeometryChanged, window, [window, minimum] {
        setLeastSize(window, minimum.boundedTo(windowRoom(window)));
        const QSize fitted = fittedToScreen(window, window->size(), minimum);
        if (fitted != window->size())
            window->resize(fitted);
    });
}

void scrollWhenSmall(QMainWindow *window)
{
    QWidget *content = window->takeCentralWidget();
    if (!content)
        return;
    auto *area = new QScrollArea(window);
    area->setObjectName(QStringLiteral("wholeContent"));
    area->setFrameShape(QFrame::NoFrame);
    // No stop of its own: at most sizes there is nothing to scroll, and where there is, each
    // control Tab reaches inside is scrolled into view.
    area->setFocusPolicy(Qt::NoFocus);
    followFocus(area);
    area->setWidgetResizable(true);
    area->setWidget(content);
    window->setCentralWidget(area);
}

} // namespace pellmora
