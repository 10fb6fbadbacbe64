#include "Analytics/CSVImporter.h"

#include "Core/TextTools.h"

#include <QHash>

#include <cmath>

namespace pellmora::CSVImporter {

namespace {

const QString requiredColumns[] = { QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("bundle_id") };

// Days since 1970-01-01 of a Gregorian date (H. Hinnant's days_from_civil).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

bool leap(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysIn(qint64 y, unsigned m)
{
    static constexpr unsigned days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Reads exactly n digits at i.
bool digits(QStringView s, qsizetype &i, int n, int &out)
{
    if (i + n > s.size())
        return false;
    out = 0;
    for (int k = 0; k < n; ++k) {
        const char16_t c = s[i + k].unicode();
        if (c < u'0' || c > u'9')
            return false;
        out = out * 10 + (c - u'0');
    }
    i += n;
    return true;
}

bool expect(QStringView s, qsizetype &i, char16_t c)
{
    if (i >= s.size() || s[i].unicode() != c)
        return false;
    ++i;
    return true;
}

QString trimmedBlanks(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t'))
        ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t'))
        --b;
    return s.mid(a, b - a);
}

} // namespace

ImportError::ImportError(QStringList missing)
    : m_missing(std::move(missing))
    , m_what(errorDescription().toStdString())
{
}

QString ImportError::errorDescription() const
{
    return QStringLiteral("This doesn't look like a Pellmora export (missing column: ")
        + m_missing.join(QStringLiteral(", "))
        + QStringLiteral(").");
}

std::vector<QStringList> records(const QString &text)
{
    std::vector<QStringList> out;
    QStringList record;
    QString field;
    bool inQuotes = false;
    bool seenAnything = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    inQuotes = false; // the next character is read outside quotes
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QChar(0xFEFF) && !seenAnything) {
            seenAnything = true;
            continue;
        }
        seenAnything = true;
        if (c == u',') {
            record.append(field);
            field.clear();
        } else if (c == u'\n' || c == u'\r') {
            record.append(field);
            field.clear();
            out.push_back(std::move(record));
            record = QStringList();
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
        } else if (c == u'"' && field.isEmpty()) {
            inQuotes = true;
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !record.isEmpty()) {
        record.append(field);
        out.push_back(std::move(record));
    }
    return out;
}

std::optional<Timestamp> date(const QString &text)
{
    const QStringView s(text);
    qsizetype i = 0;
    int y, mo, d, h, mi, sec;
    if (!digits(s, i, 4, y) || !expect(s, i, u'-') || !digits(s, i, 2, mo) || !expect(s, i, u'-')
        || !digits(s, i, 2, d) || !expect(s, i, u'T') || !digits(s, i, 2, h) || !expect(s, i, u':')
        || !digits(s, i, 2, mi) || !expect(s, i, u':') || !digits(s, i, 2, sec))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || unsigned(d) > daysIn(y, unsigned(mo)) || h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    double fraction = 0;
    if (i < s.size() && s[i] == u'.') {
        ++i;
        double scale = 0.1;
        const qsizetype first = i;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
            fraction += (s[i].unicode() - u'0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == first)
            return std::nullopt;
    }
    int offset = 0;
    if (i < s.size() && s[i] == u'Z') {
        ++i;
    } else if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        const int sign = s[i] == u'-' ? -1 : 1;
        ++i;
        int oh, om;
        if (!digits(s, i, 2, oh))
            return std::nullopt;
        expect(s, i, u':');
        if (!digits(s, i, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt; // a local time without an offset names no instant
    }
    if (i != s.size())
        return std::nullopt;
    const double seconds = double(daysFromCivil(y, unsigned(mo), unsigned(d))) * 86400.0 + h * 3600 + mi * 60 + sec
        - offset;
    // Keep whole milliseconds exact: 0.25 s must not come back as 0.2499999.
    return Timestamp::fromSecondsSince1970(seconds + std::round(fraction * 1e6) / 1e6);
}

SessionKind kind(const QString &text)
{
    const QString k = text.toLower();
    if (k == u"watching" || k == u"1")
        return SessionKind::watching;
    if (k == u"listening" || k == u"2")
        return SessionKind::listening;
    return SessionKind::focus;
}

Result parse(const QString &text)
{
    Result result;
    const std::vector<QStringList> rows = records(text);
    if (rows.empty())
        return result;

    QHash<QString, qsizetype> columns;
    const QStringList &header = rows.front();
    for (qsizetype i = 0; i < header.size(); ++i)
        columns.insert(trimmedBlanks(header[i]).toLower(), i); // a repeated name: the later one wins
    QStringList missing;
    for (const QString &name : requiredColumns)
        if (!columns.contains(name))
            missing.append(name);
    if (!missing.isEmpty())
        throw ImportError(missing);

    const auto column = [&](const char *name) { return columns.value(QLatin1String(name), -1); };
    const qsizetype cStart = column("start"), cEnd = column("end"), cKind = column("kind"), cApp = column("app"),
                    cBundle = column("bundle_id"), cProject = column("project"), cTitle = column("title"),
                    cURL = column("url"), cDomain = column("domain");

    result.sessions.reserve(rows.size() - 1);
    for (size_t r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        if (row.size() == 1 && row.front().isEmpty())
            continue; // a blank line
        const auto field = [&](qsizetype c) { return c >= 0 && c < row.size() ? row[c] : QString(); };
        const auto start = date(trimmedBlanks(field(cStart)));
        const auto end = start ? date(trimmedBlanks(field(cEnd))) : std::nullopt;
        const QString bundleID = field(cBundle);
        if (!start || !end || !(*end > *start) || (*end - *start) > longestLine || bundleID.isEmpty()) {
            result.unreadable += 1;
            continue;
        }
        ActivitySession s;
        s.bundleID = bundleID;
        const QString url = field(cURL);
        if (!url.isEmpty())
            s.url = stripUserInfo(url);
        const QString app = field(cApp);
        s.appName = app.isEmpty() ? bundleID : app;
        s.title = field(cTitle);
        const QString domain = field(cDomain);
        if (!domain.isEmpty())
            s.domain = domain;
        else if (s.url)
            s.domain = URLTools::domain(*s.url);
        const QString project = field(cProject);
        if (!project.isEmpty())
            s.project = project;
        s.kind = kind(field(cKind));
        // Cut a long line into consecutive pieces of at most longestSession seconds.
        Timestamp pieceStart = *start;
        while (*end - pieceStart > longestSession) {
            s.start = pieceStart;
            s.end = pieceStart + longestSession;
            result.sessions.push_back(s);
            pieceStart = s.end;
        }
        s.start = pieceStart;
        s.end = *end;
        result.sessions.push_back(std::move(s));
    }
    return result;
}

} // namespace pellmora::CSVImporter
