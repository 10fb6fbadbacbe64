#pragma once

// The small pictures of an application row, painted by the row delegate and testable alone:
// the state badge, the memory bar (in RAM and pushed out, against a scale common to the list)
// and the split of recent CPU time between fast and efficiency cores.

#include <QColor>
#include <QRectF>
#include <QString>

#include <cstdint>

class QFont;
class QPainter;
class QPalette;

namespace pellmora {

enum class CoreKind { fast, efficiency, both };

namespace CoreKinds {
// fast from 0.85 on, efficiency up to 0.15, both in between.
CoreKind of(double fastShare);
// "Fast cores", "Efficiency cores", "Both · 50% fast".
QString title(CoreKind kind, double fastShare);
QString symbol(CoreKind kind);
} // namespace CoreKinds

// Colours of the two kinds of core: the accent, and green.
namespace CoreColors {
QColor fast(const QPalette &palette);
QColor efficient(const QPalette &palette);
} // namespace CoreColors

namespace MemorySplitBar {
inline constexpr qreal kHeight = 6;
struct Parts {
    qreal resident = 0;
    qreal out = 0; // 0: no pushed-out part
};
// Widths of the two parts on a bar `width` wide: each measured against the same scale (a scale
// of 0 counts as 1 byte), cut to the width, at least 2 points when drawn.
Parts parts(std::uint64_t resident, std::uint64_t out, std::uint64_t scale, qreal width);
void paint(QPainter &painter, const QRectF &rect, std::uint64_t resident, std::uint64_t out, std::uint64_t scale,
           const QPalette &palette);
} // namespace MemorySplitBar

namespace CoreSplitBar {
inline constexpr qreal kWidth = 110;
inline constexpr qreal kHeight = 5;
struct Parts {
    qreal fast = 0;      // 0: no fast part
    qreal efficient = 0; // 0: no efficiency part
};
Parts parts(double fastShare, qreal width = kWidth);
void paint(QPainter &painter, const QRectF &rect, double fastShare, const QPalette &palette);
} // namespace CoreSplitBar

namespace StateBadge {
// The capsule's size for a text in the badge font.
QSizeF size(const QString &text, const QFont &font, qreal symbolSize);
// A tinted capsule with the symbol before the text; the text in a readable shade of the tint.
void paint(QPainter &painter, const QRectF &rect, const QString &text, const QString &symbol, const QColor &tint,
           const QFont &font, const QPalette &palette);
} // namespace StateBadge

} // namespace pellmora
