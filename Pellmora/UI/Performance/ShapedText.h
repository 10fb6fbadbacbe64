#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

class QColor;
class QPainter;
class QRectF;

namespace pellmora {

// Texts of one font laid out once and drawn again as they are: a reading changes few of the
// texts a list paints, and laying a text out is most of what drawing it costs. Each text is
// plain, on one line, cut with an ellipsis to the width it is drawn in.
class ShapedText {
public:
    explicit ShapedText(QFont font);

    const QFont &font() const { return m_font; }
    void draw(QPainter &painter, const QRectF &rect, const QString &text, const QColor &color,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
    // The width the text takes, uncut.
    qreal width(const QString &text);
    void clear();

private:
    struct Key {
        QString text;
        int width; // the room it was cut to, in whole points
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed) { return qHashMulti(seed, key.text, key.width); }

    QFont m_font;
    qreal m_height;
    QHash<Key, QStaticText> m_texts;
    QHash<QString, qreal> m_widths;
};

} // namespace pellmora
