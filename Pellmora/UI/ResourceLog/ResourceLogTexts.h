#pragma once

#include <QString>

#include <cstdint>

namespace pellmora {

// The number texts every section of the resource log page shares. Each section's own texts live
// with it (the tiles, the tables, the cards), computed from the page's data alone so that they
// can be checked without drawing.
namespace ResourceLogTexts {

// The mark of a figure that is not there.
inline QString dash()
{
    return QStringLiteral("\u2014");
}

// x × 100 to a whole number, halves away from zero ("13").
long long wholePercent(double share);
// Memory-style bytes; negative and not-a-number count as 0, fractions are dropped.
QString byteAmount(double bytes);
// Memory-style bytes of a count, clamped to what the formatter takes.
QString memoryAmount(uint64_t bytes);
// "2.5", "0.0" in the current locale.
QString oneDecimal(double value);
// "3", "2.5" in the current locale.
QString upToOneDecimal(double value);
// The distribution's name where the log's texts named the other platform's system.
QString systemName();
// Said once where RAM speed would be: the kernel gives no memory-controller counters here.
QString noRAMSpeed();

} // namespace ResourceLogTexts
} // namespace pellmora
