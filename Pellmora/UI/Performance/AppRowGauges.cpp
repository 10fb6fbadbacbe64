#include "UI/Performance/AppRowGauges.h"

#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pellmora {

CoreKind CoreKinds::of(double fastShare)
{
    if (fastShare >= 0.85)
        return CoreKind::fast;
    if (fastShare <= 0.15)
        return CoreKind::efficiency;
    return CoreKind::both;
}

QString CoreKinds::title(CoreKind kind, double fastShare)
{
    switch (kind) {
    case CoreKind::fast:
        return QStringLiteral("Fast cores");
    case CoreKind::efficiency:
        return QStringLiteral("Efficiency cores");
    case CoreKind::both:
        break;
    }
    return QStringLiteral("Both · ") + QString::number(qint64(std::round(fastShare * 100))) + QStringLiteral("% fast");
}

QString CoreKinds::symbol(CoreKind kind)
{
    switch (kind) {
    case CoreKind::fast:
        return QStringLiteral("hare");
    case CoreKind::efficiency:
        return QStringLiteral("leaf.fill");
    case CoreKind::both:
        break;
    }
    return QStringLiteral("circle.lefthalf.filled");
}

QColor CoreColors::fast(const QPalette &palette)
{
    return Style::accent(palette);
}

QColor CoreColors::efficient(const QPalette &palette)
{
    return Style::color(SystemColor::Green, palette);
}

MemorySplitBar::Parts MemorySplitBar::parts(std::uint64_t resident, std::uint64_t out, std::uint64_t scale, qreal width)
{
    const double base = double(std::max<std::uint64_t>(scale, 1));
    const auto part = [&](std::uint64_t amount) {
        return std::max<qreal>(2, double(std::min(amount, std::max<std::uint64_t>(scale, 1))) / base * width);
    };
    Parts p;
    p.resident = part(resident);
    p.out = out > 0 ? part(out) : 0;
    return p;
}

void MemorySplitBar::paint(QPainter &painter, const QRectF &rect, std::uint64_t resident, std::uint64_t out,
                           std::uint64_t scale, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Style::primary(palette, 0.06));
    painter.drawPath(Style::capsule(rect));
    const Parts p = parts(resident, out, scale, rect.width());
    QRectF residentRect(rect.left(), rect.top(), std::min(p.resident, rect.width()), rect.height());
    painter.setBrush(Style::gradient(Style::accent(palette), residentRect));
    painter.drawPath(Style::capsule(residentRect));
    if (p.out > 0) {
        const qreal left = residentRect.right() + 1;
        const qreal width = std::min(p.out, std::max<qreal>(0, rect.right() - left));
        if (width > 0) {
            QColor orange = Style::color(SystemColor::Orange, palette);
            orange.setAlphaF(0.55f);
            painter.setBrush(orange);
            painter.drawPath(Style::capsule(QRectF(left, rect.top(), width, rect.height())));
        }
    }
    painter.restore();
}

CoreSplitBar::Parts CoreSplitBar::parts(double fastShare, qreal width)
{
    Parts p;
    if (fastShare > 0.01)
        p.fast = std::max<qreal>(2, width * fastShare);
    if (fastShare < 0.99)
        p.efficient = std::max<qreal>(0, width - (p.fast > 0 ? p.fast + 1 : 0));
    return p;
}

void CoreSplitBar::paint(QPainter &painter, const QRectF &rect, double fastShare, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(Style::capsule(rect));
    const Parts p = parts(fastShare, rect.width());
    if (p.fast > 0)
        painter.fillRect(QRectF(rect.left(), rect.top(), p.fast, rect.height()), CoreColors::fast(palette));
    if (p.efficient > 0)
        painter.fillRect(QRectF(rect.right() - p.efficient, rect.top(), p.efficient, rect.height()),
                         CoreColors::efficient(palette));
    painter.restore();
}

QSizeF StateBadge::size(const QString &text, const QFont &font, qreal symbolSize)
{
    const QFontMetricsF metrics(font);
    return {6 + symbolSize + 3 + metrics.horizontalAdvance(text) + 6, metrics.height() + 2};
}

void StateBadge::paint(QPainter &painter, const QRectF &rect, const QString &text, const QString &symbol, const QColor &tint,
                       const QFont &font, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = tint;
    fill.setAlphaF(0.12f);
    painter.setBrush(fill);
    painter.drawPath(Style::capsule(rect));
    // Text over the faint fill must still read: the tint's readable shade on that fill.
    const QColor ink = Style::readable(tint, Style::composite(fill, Style::controlBackground(palette)));
    const QFontMetricsF metrics(font);
    const qreal symbolSize = metrics.ascent();
    const QRectF symbolRect(rect.left() + 6, rect.center().y() - symbolSize / 2, symbolSize, symbolSize);
    Symbol::paint(painter, symbolRect, symbol, ink);
    painter.setFont(font);
    painter.setPen(ink);
    const QRectF textRect(symbolRect.right() + 3, rect.top(), std::max<qreal>(0, rect.right() - symbolRect.right() - 3 - 6),
                          rect.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, textRect.width()));
    painter.restore();
}

} // namespace pellmora
