#include "UiTestSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLayout>

#include <cstdlib>

namespace pellmora::test {

QImage render(QWidget *widget, QSize size)
{
    if (!size.isValid())
        size = widget->sizeHint().expandedTo(widget->minimumSizeHint());
    widget->resize(size);
    widget->ensurePolished();
    if (widget->layout())
        widget->layout()->activate();
    // Children lay themselves out on the first show; an offscreen show is invisible to the user.
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->show();
    QApplication::processEvents();
    // Checks are written in points: at scale 1.5 or 2 the picture is brought back to one pixel a
    // point, so they hold at every scale.
    return grabInPoints(widget);
}

int countPixels(const QImage &image, const QRect &area, const std::function<bool(QColor)> &test)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test(image.pixelColor(x, y)))
                ++n;
    return n;
}

int countNear(const QImage &image, const QRect &area, const QColor &color, int tolerance)
{
    return countPixels(image, area, [&](QColor c) {
        return std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance
            && std::abs(c.blue() - color.blue()) <= tolerance && c.alpha() > 200;
    });
}

int countOpaque(const QImage &image, const QRect &area)
{
    return countPixels(image, area, [](QColor c) { return c.alpha() > 0; });
}

} // namespace pellmora::test
