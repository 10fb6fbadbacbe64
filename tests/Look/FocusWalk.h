#pragma once

// Walks a window's keyboard focus with Tab, as a user does, and tells for each stop whether the
// user can see where focus is: the pixels around the focused control, with focus there and with
// it taken away, must differ by a mark that reads (3:1) over a few dozen pixels.
#include "UI/Kit/Style.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <vector>

namespace pellmora::test {

struct FocusStop {
    QWidget *widget = nullptr;
    QString name;  // class, object or accessible name, for the message
    int marked = 0; // pixels that changed by 3:1 or more
    QImage shown;  // the window at this stop, the stop framed
};

inline QString focusStopName(const QWidget *w)
{
    QString name = QString::fromLatin1(w->metaObject()->className()).remove(QStringLiteral("pellmora::"));
    if (!w->accessibleName().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(w->accessibleName());
    else if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
        name += QLatin1Char('#') + w->objectName();
    return name;
}

// Pixels of `a` and `b` inside `r` whose colours differ by at least 3:1.
inline int focusMarkedPixels(const QImage &a, const QImage &b, QRect r)
{
    r &= a.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p != q && Style::contrast(QColor::fromRgb(p), QColor::fromRgb(q)) >= 3.0)
                ++n;
        }
    return n;
}

// The window's tab chain from where focus is, until it comes back round (at most `limit` stops).
// The window must be shown and active.
inline std::vector<FocusStop> walkFocus(QWidget *window, int limit = 80)
{
    std::vector<FocusStop> stops;
    QWidget *first = nullptr;
    for (int i = 0; i < limit; ++i) {
        QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(from, Qt::Key_Tab);
        QApplication::processEvents();
        QWidget *w = QApplication::focusWidget();
        if (!w || !window->isAncestorOf(w) || w == first)
            break;
        if (!first)
            first = w;
        FocusStop stop;
        stop.widget = w;
        stop.name = focusStopName(w);
        const QImage with = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The same window with focus nowhere in it, the window still active.
        w->clearFocus();
        QApplication::processEvents();
        const QImage without = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Back as a closed popup gives it back: a date field keeps the part Tab took it to.
        w->setFocus(Qt::PopupFocusReason);
        QApplication::processEvents();
        const qreal ratio = with.devicePixelRatio();
        const QRect place(w->mapTo(window, QPoint(0, 0)), w->size());
        const QRect margin = place.adjusted(-4, -4, 4, 4);
        const QRect around(margin.topLeft() * ratio, margin.size() * ratio);
        stop.marked = focusMarkedPixels(with, without, around);
        stop.shown = with;
        QPainter p(&stop.shown);
        p.setPen(QPen(Qt::magenta, 1, Qt::DashLine));
        p.drawRect(around.adjusted(-2, -2, 1, 1));
        stops.push_back(stop);
    }
    return stops;
}

// A mark the user sees: some 30 pixels at 3:1, a short ring's worth.
constexpr int kFocusMarkPixels = 30;

} // namespace pellmora::test
