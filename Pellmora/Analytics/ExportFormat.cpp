#include "Analytics/ExportFormat.h"

#include <QDate>

#include <charconv>
#include <cmath>
#include <limits>

namespace pellmora::ExportFormat {

void fixed(QByteArray &out, double value, int decimals)
{
    if (!std::isfinite(value))
        return;
    // Wide enough for the largest double written in full.
    char buffer[420];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc())
        out.append(buffer, int(result.ptr - buffer));
}

void integer(QByteArray &out, int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, int(result.ptr - buffer));
}

void unsignedInteger(QByteArray &out, uint64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, int(result.ptr - buffer));
}

void megabytes(QByteArray &out, double bytes)
{
    fixed(out, bytes / 1048576.0, 1);
}

void megabytesPerSecond(QByteArray &out, double bytesPerSecond)
{
    fixed(out, bytesPerSecond / 1000000.0, 2);
}

void percent(QByteArray &out, double share)
{
    fixed(out, share * 100.0, 1);
}

int64_t roundHalfAway(double value)
{
    if (std::isnan(value))
        return 0;
    const double r = std::round(value);
    if (r >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (r <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return int64_t(r);
}

int64_t byteCount(double bytes)
{
    if (!(bytes > 0))
        return 0;
    if (bytes >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    return int64_t(bytes);
}

int64_t byteCount(uint64_t bytes)
{
    return bytes > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                 : int64_t(bytes);
}

const char *pressureWord(int level)
{
    if (level >= 4)
        return "critical";
    if (level >= 2)
        return "warning";
    return "normal";
}

const char *appStateWord(int state)
{
    switch (state) {
    case 1: return "efficiency_cores";
    case 2: return "frozen";
    default: return "running";
    }
}

const char *secondStateWord(int state)
{
    static const char *const words[] = {"active", "idle", "away", "paused"};
    return words[state < 0 ? 0 : state > 3 ? 3 : state];
}

void csvField(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    bool quote = false;
    for (char c : utf8) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out.append(utf8);
        return;
    }
    out.append('"');
    for (char c : utf8) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

QString markdown(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    bool lineStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\r':
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            Q_FALLTHROUGH();
        case u'\n':
        case 0x2028:
        case 0x2029:
            out += u' ';
            continue;
        case u'\\':
        case u'|':
        case u'`':
        case u'*':
        case u'_':
        case u'[':
        case u']':
            out += u'\\';
            out += c;
            break;
        case u'#':
            if (lineStart)
                out += u'\\';
            out += c;
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        default:
            out += c;
        }
        lineStart = false;
    }
    return out;
}

namespace {

void two(char *at, int64_t value)
{
    at[0] = char('0' + value / 10 % 10);
    at[1] = char('0' + value % 10);
}

constexpr int64_t julianDayOf1970 = 2440588;

int64_t floorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

IsoWriter::IsoWriter(const QTimeZone &zone)
    : m_calendar(zone)
{
}

void IsoWriter::append(QByteArray &out, int64_t secondsSince1970)
{
    const int offset = int(m_calendar.offsetFromUtc(Timestamp::fromSecondsSince1970(double(secondsSince1970))));
    const int64_t local = secondsSince1970 + offset;
    const int64_t days = floorDiv(local, 86400);
    const int64_t inDay = local - days * 86400;
    int year = 0, month = 0, day = 0;
    QDate::fromJulianDay(julianDayOf1970 + days).getDate(&year, &month, &day);
    char buffer[40];
    char *p = buffer;
    if (year < 0 || year > 9999) {
        const auto r = std::to_chars(p, p + 12, int64_t(year));
        p = r.ptr;
    } else {
        two(p, year / 100);
        two(p + 2, year % 100);
        p += 4;
    }
    *p++ = '-';
    two(p, month);
    p += 2;
    *p++ = '-';
    two(p, day);
    p += 2;
    *p++ = 'T';
    two(p, inDay / 3600);
    p[2] = ':';
    two(p + 3, inDay / 60 % 60);
    p[5] = ':';
    two(p + 6, inDay % 60);
    p += 8;
    if (offset == 0) {
        *p++ = 'Z';
    } else {
        const int a = offset < 0 ? -offset : offset;
        *p++ = offset < 0 ? '-' : '+';
        two(p, a / 3600);
        p[2] = ':';
        two(p + 3, a / 60 % 60);
        p += 5;
    }
    out.append(buffer, int(p - buffer));
}

void IsoWriter::append(QByteArray &out, const QDateTime &moment)
{
    // Whole seconds, cut toward the past.
    append(out, floorDiv(moment.toMSecsSinceEpoch(), 1000));
}

void IsoWriter::append(QByteArray &out, Timestamp moment)
{
    const double s = std::floor(moment.secondsSince1970());
    append(out, std::isfinite(s) ? int64_t(s) : 0);
}

QByteArray IsoWriter::text(const QDateTime &moment)
{
    QByteArray out;
    append(out, moment);
    return out;
}

QString localDay(const QDateTime &moment)
{
    return moment.toLocalTime().date().toString(Qt::ISODate);
}

} // namespace pellmora::ExportFormat
