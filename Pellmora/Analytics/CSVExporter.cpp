#include "Analytics/CSVExporter.h"

#include <cmath>
#include <cstdio>

namespace pellmora::CSVExporter {

namespace {

// Gregorian date of a day count since 1970-01-01 (H. Hinnant's civil_from_days).
void civilFromDays(qint64 z, qint64 &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = qint64(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        y += 1;
}

QString kindText(SessionKind k)
{
    return label(k).toLower();
}

} // namespace

QString isoDate(Timestamp t, const Calendar &calendar)
{
    const int offset = int(calendar.offsetFromUtc(t));
    const qint64 ms = qint64(std::floor((t.secondsSince1970() + offset) * 1000.0));
    const qint64 days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
    const qint64 inDay = ms - days * 86400000;
    qint64 y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buffer[48];
    int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lld", (long long)y, m, d,
                          (long long)(inDay / 3600000), (long long)(inDay / 60000 % 60), (long long)(inDay / 1000 % 60),
                          (long long)(inDay % 1000));
    if (offset == 0) {
        buffer[n++] = 'Z';
    } else {
        const int a = std::abs(offset);
        n += std::snprintf(buffer + n, sizeof buffer - size_t(n), "%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600,
                           a / 60 % 60);
    }
    return QString::fromLatin1(buffer, n);
}

QString escape(const QString &field)
{
    bool needsQuotes = false;
    for (QChar c : field) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes)
        return field;
    QString out;
    out.reserve(field.size() + 8);
    out += u'"';
    for (QChar c : field) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

QString csv(const std::vector<ClassifiedSession> &sessions, const QTimeZone &zone)
{
    const Calendar calendar(zone);
    QString out;
    out.reserve(qsizetype(sessions.size()) * 160 + 100);
    out += QLatin1String(header);
    out += u'\n';
    for (const auto &s : sessions) {
        out += isoDate(s.start, calendar);
        out += u',';
        out += isoDate(s.end, calendar);
        out += u',';
        out += QString::number(qint64(std::round(s.end - s.start)));
        out += u',';
        out += kindText(s.kind);
        out += u',';
        out += escape(s.appName);
        out += u',';
        out += escape(s.bundleID);
        out += u',';
        out += escape(label(s.category));
        out += u',';
        out += escape(s.project.value_or(QString()));
        out += u',';
        out += escape(s.title);
        out += u',';
        out += escape(stripUserInfo(s.url).value_or(QString()));
        out += u',';
        out += escape(s.domain.value_or(QString()));
        out += u'\n';
    }
    return out;
}

} // namespace pellmora::CSVExporter
