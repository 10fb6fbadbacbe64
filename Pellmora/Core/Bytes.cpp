#include "Core/Bytes.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <limits>

namespace pellmora::Bytes {

namespace {

constexpr std::array<const char *, 7> units { "bytes", "KB", "MB", "GB", "TB", "PB", "EB" };

int fractionDigits(size_t unit)
{
    return unit <= 1 ? 0 : unit == 2 ? 1 : 2;
}

// Nearest with ties to even, as number formats round by default.
double roundTo(double value, int digits)
{
    const double scale = std::pow(10.0, digits);
    return std::nearbyint(value * scale) / scale;
}

QString number(double value, int digits, const QLocale &locale)
{
    QString text = locale.toString(value, 'f', digits);
    if (digits > 0) {
        const QString point = locale.decimalPoint();
        const qsizetype at = text.lastIndexOf(point);
        if (at >= 0) {
            qsizetype end = text.size();
            while (end > at + point.size() && text.at(end - 1) == locale.zeroDigit().at(0))
                --end;
            if (end == at + point.size())
                end = at;
            text.truncate(end);
        }
    }
    return text;
}

} // namespace

QString format(qint64 bytes, Style style, const QLocale &locale)
{
    const double base = style == Style::memory ? 1024.0 : 1000.0;
    // Work on the magnitude; INT64_MIN has none in qint64, so go through long double.
    const long double magnitude = bytes < 0 ? -static_cast<long double>(bytes) : static_cast<long double>(bytes);
    const QString sign = bytes < 0 ? locale.negativeSign() : QString();
    if (magnitude < base) {
        const auto whole = static_cast<qint64>(magnitude);
        return sign + locale.toString(whole) + (whole == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    size_t unit = 1;
    long double value = magnitude / base;
    while (value >= base && unit + 1 < units.size()) {
        value /= base;
        ++unit;
    }
    double shown = roundTo(double(value), fractionDigits(unit));
    if (shown >= base && unit + 1 < units.size()) {
        // 999.96 MB rounds up to the next unit, not to "1000 MB".
        ++unit;
        shown = roundTo(double(value / base), fractionDigits(unit));
    }
    return sign + number(shown, fractionDigits(unit), locale) + u' ' + QLatin1String(units[unit]);
}

QString rate(double bytesPerSecond)
{
    double r = std::isnan(bytesPerSecond) || bytesPerSecond < 0 ? 0.0 : std::trunc(bytesPerSecond);
    const qint64 count = r >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(r);
    return format(count, Style::file) + QStringLiteral("/s");
}

} // namespace pellmora::Bytes
