#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QPainter;
class QPalette;
class QWidget;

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
    // Whether the name's glyph comes from the icon font (a few shapes are drawn by hand).
    static bool isFromFont(const QString &name);

    // The colour of a symbol under a palette.
    using ColorFn = std::function<QColor(const QPalette &)>;
    // Keeps an icon in step with `watched`'s palette: `apply` gets the icon now and again after
    // every palette, style or theme change, so a light/dark switch never leaves a stale picture.
    static void follow(QWidget *watched, const QString &name, ColorFn color, int size,
                       std::function<void(const QIcon &)> apply);
    // The same for a button's own icon.
    static void follow(QAbstractButton *button, const QString &name, ColorFn color, int size = 16);
};

} // namespace pellmora
