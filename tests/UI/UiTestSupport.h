#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace pellmora::test {

// Locale texts with their narrow and no-break spaces made plain, for comparing with literals.
inline QString plainSpaces(QString s)
{
    s.replace(QChar(0x202F), QLatin1Char(' '));
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    return s;
}

// Lays a widget out at a size and renders it as the user would see it.
QImage render(QWidget *widget, QSize size = {});

// Pixels of an image inside a rectangle that satisfy a test.
int countPixels(const QImage &image, const QRect &area, const std::function<bool(QColor)> &test);
int countNear(const QImage &image, const QRect &area, const QColor &color, int tolerance = 40);
int countOpaque(const QImage &image, const QRect &area);

// Every widget below a root whose class is W, in creation order.
template <typename W>
QList<W *> childrenOf(QWidget *root)
{
    return root->findChildren<W *>();
}

} // namespace pellmora::test
