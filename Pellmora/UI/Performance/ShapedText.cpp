#include "UI/Performance/ShapedText.h"

#include <QFontMetricsF>
#include <QPainter>

namespace pellmora {

namespace {

// Rows come and go; past this many texts the cache starts again rather than grow.
constexpr qsizetype kMaxTexts = 4000;

} // namespace

ShapedText::ShapedText(QFont font)
    : m_font(std::move(font))
    , m_height(QFontMetricsF(m_font).height())
{
}

void ShapedText::clear()
{
    m_texts.clear();
    m_widths.clear();
}

qreal ShapedText::width(const QString &text)
{
    auto it = m_widths.constFind(text);
    if (it == m_widths.cend()) {
        if (m_widths.size() > kMaxTexts)
            m_widths.clear();
        it = m_widths.insert(text, QFontMetricsF(m_font).horizontalAdvance(text));
    }
    return *it;
}

void ShapedText::draw(QPainter &painter, const QRectF &rect, const QString &text, const QColor &color, Qt::Alignment align)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const Key key {text, int(rect.width())};
    auto it = m_texts.constFind(key);
    if (it == m_texts.cend()) {
        if (m_texts.size() > kMaxTexts)
            m_texts.clear();
        QStaticText shaped(QFontMetricsF(m_font).elidedText(text, Qt::ElideRight, key.width));
        shaped.setTextFormat(Qt::PlainText);
        shaped.setPerformanceHint(QStaticText::AggressiveCaching);
        shaped.prepare(painter.transform(), m_font);
        it = m_texts.insert(key, shaped);
    }
    const QSizeF size = it->size();
    qreal x = rect.left();
    if (align & Qt::AlignRight)
        x = rect.right() - size.width();
    else if (align & Qt::AlignHCenter)
        x = rect.center().x() - size.width() / 2;
    qreal y = rect.top() + (rect.height() - m_height) / 2;
    if (align & Qt::AlignTop)
        y = rect.top();
    else if (align & Qt::AlignBottom)
        y = rect.bottom() - m_height;
    painter.setFont(m_font);
    painter.setPen(color);
    painter.drawStaticText(QPointF(x, y), *it);
}

} // namespace pellmora
