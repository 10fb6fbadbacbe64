#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace pellmora {

// System symbols by name ("info.circle", "chevron.right"), drawn from the Material Design icon
// font in any colour and size. Every name the program uses has a glyph in one table; a name
// that is not in it draws nothing and is a programming error that the tests catch.
class Symbol {
public:
    // The glyph's code point, or 0 when the name is not in the table.
    static char32_t codePoint(const QString &name);
    static bool contains(const QString &name) { return codePoint(name) != 0; }
    static QStringList names();

    // The icon font, loaded once from the system; empty when it is not installed.
    static QString fontFamily();
    static QString fontPath();
    static QFont font(qreal pixelSize);

    // Draws the symbol centred in rect, as large as fits.
    static void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color);
    static QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString &name, const QColor &color, int size = 16);
};

} // namespace pellmora
