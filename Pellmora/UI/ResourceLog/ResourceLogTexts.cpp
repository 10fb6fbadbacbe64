#include "UI/ResourceLog/ResourceLogTexts.h"

#include "Core/Bytes.h"
#include "System/ThisComputer.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellmora::ResourceLogTexts {

long long wholePercent(double share)
{
    const double v = share * 100.0;
    return std::isfinite(v) ? std::llround(v) : 0;
}

QString byteAmount(double bytes)
{
    if (!(bytes > 0))
        return Bytes::memory(0);
    if (bytes >= 9.2e18)
        return Bytes::memory(std::numeric_limits<qint64>::max());
    return Bytes::memory(qint64(bytes));
}

QString oneDecimal(double value)
{
    return QLocale().toString(std::isfinite(value) ? value : 0.0, 'f', 1);
}

QString upToOneDecimal(double value)
{
    if (!std::isfinite(value))
        value = 0;
    const double rounded = std::round(value * 10.0) / 10.0;
    if (rounded == std::trunc(rounded))
        return QLocale().toString(rounded, 'f', 0);
    return QLocale().toString(rounded, 'f', 1);
}

QString systemName()
{
    return ThisComputer::systemName();
}

QString memoryAmount(uint64_t bytes)
{
    return Bytes::memory(qint64(std::min<uint64_t>(bytes, uint64_t(std::numeric_limits<qint64>::max()))));
}

QString noRAMSpeed()
{
    return QStringLiteral("%1 isn't reporting RAM speed on this computer.").arg(systemName());
}

} // namespace pellmora::ResourceLogTexts
