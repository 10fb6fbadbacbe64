#include "Analytics/CSVImporter.h"

#include "Core/TextTools.h"

#include <QFile>
#include <QIODevice>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <cstring>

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

namespace {

// Where each column of an export lies, from its header line.
struct Columns {
    qsizetype start = -1, end = -1, kind = -1, app = -1, bundle = -1, project = -1, title = -1, url = -1,
              domain = -1;

};

// One copy of each repeated text (application ids, names, titles of the same window), so a large
// import holds every distinct text once.
class Interner {
public:
    QString operator()(const QString &text)
    {
        if (text.isEmpty())
            return QString();
        auto it = m_texts.constFind(text);
        if (it != m_texts.constEnd())
            return *it;
        m_texts.insert(text);
        return text;
    }

private:
    QSet<QString> m_texts;
};

// A field longer than a captured title may be, or spanning many lines, is no session's text:
// most often a stray quote that folded the following lines into one field.
bool isRunaway(QStringView field)
{
    if (field.size() > TitleCleaner::maxRawUnits)
        return true;
    qsizetype breaks = 0;
    for (const QChar c : field) {
        if ((c == u'\n' || c == u'\r') && ++breaks > maxLineBreaks)
            return true;
    }
    return false;
}

// Reads one data row through `field` (the text of a column, empty when the row lacks it) and
// appends its sessions; false when the row is unreadable.
template <class Field, class Append>
bool readRow(const Columns &c, Field &&rawField, Interner &intern, Append &&append)
{
    bool runaway = false;
    // Every text kept is bounded as a captured title is.
    const auto field = [&](qsizetype column) {
        QString text = rawField(column);
        // A NUL would cut the text wherever it is shown or stored, so it is dropped: what
        // follows it stays (an id with a NUL inside stays the id it spells).
        text.remove(QChar(0));
        if (isRunaway(text)) {
            runaway = true;
            return QString();
        }
        return TitleCleaner::bounded(text);
    };

    const auto start = date(trimmedBlanks(field(c.start)));
    const auto end = start ? date(trimmedBlanks(field(c.end))) : std::nullopt;
    if (!start || !end || !(*end > *start) || (*end - *start) > longestLine)
        return false;
    const QString bundleID = intern(field(c.bundle));
    if (bundleID.isEmpty())
        return false;
    ActivitySession s;
    s.bundleID = bundleID;
    const QString url = field(c.url);
    if (!url.isEmpty())
        s.url = intern(stripUserInfo(url));
    const QString app = field(c.app);
    s.appName = app.isEmpty() ? bundleID : intern(app);
    s.title = intern(field(c.title));
    const QString domain = field(c.domain);
    if (!domain.isEmpty())
        s.domain = intern(domain);
    else if (s.url)
        if (const auto d = URLTools::domain(*s.url))
            s.domain = intern(*d);
    const QString project = field(c.project);
    if (!project.isEmpty())
        s.project = intern(project);
    s.kind = kind(field(c.kind));
    if (runaway)
        return false;
    // Cut a long line into consecutive pieces of at most longestSession seconds.
    Timestamp pieceStart = *start;
    while (*end - pieceStart > longestSession) {
        s.start = pieceStart;
        s.end = pieceStart + longestSession;
        append(ActivitySession(s));
        pieceStart = s.end;
    }
    s.start = pieceStart;
    s.end = *end;
    append(std::move(s));
    return true;
}

} // namespace

// parse() is defined below, with the file reader whose splitter it shares.

// ---- Files

FileError::FileError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

namespace {

constexpr qint64 chunkSize = 1 << 20;

QString fileName(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash >= 0 ? path.mid(slash + 1) : path;
}

[[noreturn]] void failRead(const QString &path, const QIODevice &file)
{
    throw FileError(QStringLiteral("The file \u201C%1\u201D could not be read: %2.").arg(fileName(path), file.errorString()));
}

[[noreturn]] void failEncoding(const QString &path)
{
    throw FileError(QStringLiteral("The file \u201C%1\u201D is not UTF-8 text, so it was not read.").arg(fileName(path)));
}

// The length of the prefix of `bytes` that is valid UTF-8 ending on a whole character (the rest
// can only be the start of a character cut by the chunk's end), or -1 when the bytes are not UTF-8.
qsizetype validUtf8(const unsigned char *bytes, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            extra = 1;
        else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0)
                lo = 0xA0; // no overlong forms
            else if (b == 0xED)
                hi = 0x9F; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else
            return -1;
        if (i + extra >= n) {
            // The character runs past the end: check what is there, and stop before it.
            for (qsizetype k = 1; i + k < n; ++k) {
                const unsigned char c = bytes[i + k];
                if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF))
                    return -1;
            }
            return i;
        }
        for (int k = 1; k <= extra; ++k) {
            const unsigned char c = bytes[i + k];
            if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF))
                return -1;
        }
        i += extra + 1;
    }
    return i;
}

// Reads a device chunk by chunk from where it stands, refusing bytes that are not UTF-8, and hands
// each chunk, cut after a whole character, to `take`, which returns false to stop reading.
template <class Take>
void readUtf8(QIODevice &file, const QString &path, Take &&take)
{
    QByteArray buffer;
    for (;;) {
        const qsizetype carried = buffer.size();
        buffer.resize(carried + chunkSize);
        const qint64 got = file.read(buffer.data() + carried, chunkSize);
        if (got < 0)
            failRead(path, file);
        buffer.resize(carried + got);
        const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.constData());
        const qsizetype valid = validUtf8(bytes, buffer.size());
        if (valid < 0)
            failEncoding(path);
        if (got == 0) {
            if (valid != buffer.size())
                failEncoding(path); // a character cut off by the end of the file
            take(QByteArrayView(buffer.constData(), valid), true);
            return;
        }
        if (!take(QByteArrayView(buffer.constData(), valid), false))
            return;
        buffer.remove(0, valid);
    }
}

template <class Take>
void readUtf8(const QString &path, Take &&take)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failRead(path, file);
    readUtf8(file, path, take);
}

// Splits UTF-8 bytes into CSV records the way records() splits text: quotes, doubled quotes, CR,
// LF and CRLF line ends, a leading byte-order mark. Records may span chunks. Fields go to the
// consumer one at a time and only those it wants are kept, each up to a bound, so what a record
// holds never grows with its length (a line of millions of commas holds nothing):
//   bool wants(qsizetype index)                     keep the field at this position?
//   void field(qsizetype index, QByteArray &&bytes) a wanted field, bounded
//   bool record(qsizetype fields, bool blank, qint64 line, bool spansLines, bool strayClose)
//                                                   the record's end (blank: one empty field;
//                                                   line: where it began; strayClose: a quoted
//                                                   part closed before more text of its field);
//                                                   true when unreadable
// A record that runs over several lines and is unreadable was most likely made by a stray quote
// that swallowed the lines after it: the splitter then asks to be fed again from the line after
// the record's first (rewindTo()), so those lines are read as the rows they are. The text is
// read again rather than kept, so memory stays bounded; the rereading is bounded too, so a file
// of quotes cannot make it quadratic (past the bound such a record just counts as one row).
class RecordSplitter {
public:
    // Feeds the bytes that follow the last ones fed (or, after a rewind, those from rewindTo()).
    // Stops early when it asks for a rewind.
    template <class Consumer>
    void feed(QByteArrayView chunk, bool last, Consumer &consumer)
    {
        const char *p = chunk.data();
        const qsizetype n = chunk.size();
        m_chunk = p;
        qsizetype i = 0;
        if (m_pendingCR) {
            m_pendingCR = false;
            if (n > 0 && p[0] == '\n')
                i = 1;
        }
        while (i < n) {
            if (!m_seenAnything) {
                m_seenAnything = true;
                if (n - i >= 3 && uchar(p[i]) == 0xEF && uchar(p[i + 1]) == 0xBB && uchar(p[i + 2]) == 0xBF) {
                    i += 3;
                    continue;
                }
            }
            if (m_recordDone) {
                m_recordDone = false;
                m_recordLine = m_line;
                m_nextLine.reset();
                m_strayClose = false;
                startField(consumer);
            }
            if (m_inQuotes) {
                if (m_quoteAtEnd) {
                    m_quoteAtEnd = false;
                    if (p[i] == '"') {
                        append("\"", 1);
                        ++i;
                        continue;
                    }
                    m_inQuotes = false;
                    noteClosingQuoteBefore(p[i]);
                    continue;
                }
                const char *q = static_cast<const char *>(std::memchr(p + i, '"', size_t(n - i)));
                const qsizetype runEnd = q ? q - p : n;
                countLineBreaks(p + i, runEnd - i);
                append(p + i, runEnd - i);
                if (!q) {
                    i = n;
                    break;
                }
                m_previousCR = false;
                i = runEnd + 1;
                if (i >= n) {
                    m_quoteAtEnd = true; // a doubled quote or the closing one: the next chunk tells
                    break;
                }
                if (p[i] == '"') {
                    append("\"", 1);
                    ++i;
                } else {
                    m_inQuotes = false;
                    noteClosingQuoteBefore(p[i]);
                }
                continue;
            }
            m_previousCR = false;
            // Outside quotes: take a run of plain bytes at once.
            qsizetype j = i;
            while (j < n && p[j] != ',' && p[j] != '\n' && p[j] != '\r' && !(p[j] == '"' && m_fieldBytes == 0 && j == i))
                ++j;
            if (j > i) {
                append(p + i, j - i);
                i = j;
                continue;
            }
            const char c = p[i++];
            if (c == ',') {
                endField(consumer);
                startField(consumer);
            } else if (c == '\n' || c == '\r') {
                ++m_line;
                if (endRecord(consumer, m_offset + i))
                    return;
                if (c == '\r') {
                    if (i < n) {
                        if (p[i] == '\n')
                            ++i;
                    } else {
                        m_pendingCR = true;
                    }
                }
            } else if (c == '"') {
                m_inQuotes = true;
            }
        }
        if (n > 0)
            m_endsWithBreak = p[n - 1] == '\n' || p[n - 1] == '\r';
        m_offset += n;
        if (last) {
            if (m_quoteAtEnd) {
                m_quoteAtEnd = false;
                m_inQuotes = false;
            }
            if (m_inQuotes) {
                // A quote never closed took the rest of the text into one field: that record is
                // unreadable, and the lines after its first are read again as the rows they are.
                const qint64 lastLine = m_endsWithBreak ? m_line - 1 : m_line;
                m_inQuotes = false;
                if (!endRecord(consumer, m_offset, true) && m_nextLine) {
                    // Rereading is past its budget: the rest stays unread, and the user is told.
                    m_unclosedQuote = UnreadRest { m_nextLine->line, std::max<qint64>(1, lastLine - m_nextLine->line + 1) };
                }
                if (m_rewindTo)
                    return;
            } else if (!m_recordDone && (m_fieldBytes > 0 || m_fieldIndex > 0)) {
                endRecord(consumer, m_offset);
            }
        }
    }

    // After a feed: the offset (from the start of the text) to feed again from, once; none to
    // go on as before.
    std::optional<qint64> takeRewind() { return std::exchange(m_rewindTo, std::nullopt); }
    bool rewinding() const { return m_rewindTo.has_value(); }

    // After the last chunk: where the text ended inside a quote, the lines that were not read.
    const std::optional<UnreadRest> &unclosedQuote() const { return m_unclosedQuote; }

private:
    template <class Consumer>
    void startField(Consumer &consumer)
    {
        m_fieldBytes = 0;
        m_keepField = consumer.wants(m_fieldIndex);
    }

    template <class Consumer>
    void endField(Consumer &consumer)
    {
        if (m_keepField)
            consumer.field(m_fieldIndex, std::move(m_field));
        m_field = QByteArray();
        m_lastFieldEmpty = m_fieldBytes == 0;
        ++m_fieldIndex;
    }

    // `end`: the offset just past the record. True when the splitter is to be fed again from
    // the line after the record's first.
    // `unclosed`: the text ended inside the record's quotes.
    template <class Consumer>
    bool endRecord(Consumer &consumer, qint64 end, bool unclosed = false)
    {
        endField(consumer);
        const bool unreadable = consumer.record(m_fieldIndex, m_fieldIndex == 1 && m_lastFieldEmpty, m_recordLine,
                                                m_nextLine.has_value(), m_strayClose, unclosed);
        m_fieldIndex = 0;
        m_recordDone = true;
        m_furthest = std::max(m_furthest, end);
        if (!unreadable || !m_nextLine)
            return false;
        // Rereading what the record took costs its length again; over the whole text no more
        // than twice the text and a little more.
        const qint64 again = end - m_nextLine->offset;
        if (m_reread + again > 2 * m_furthest + (1 << 20))
            return false;
        m_reread += again;
        m_rewindTo = m_nextLine->offset;
        m_offset = m_nextLine->offset;
        m_line = m_nextLine->line;
        m_pendingCR = m_nextLine->afterCR;
        m_previousCR = false;
        m_inQuotes = false;
        m_quoteAtEnd = false;
        m_field = QByteArray();
        m_fieldBytes = 0;
        m_nextLine.reset();
        m_strayClose = false;
        return true;
    }

    // A field past the bound keeps only what shows it is too long (a runaway quote can fold the
    // rest of a large file into it): it is unreadable whatever follows.
    void append(const char *bytes, qsizetype n)
    {
        m_fieldBytes += n;
        if (!m_keepField)
            return;
        const qsizetype room = maxFieldBytes - m_field.size();
        if (room > 0)
            m_field.append(bytes, std::min(n, room));
    }

    // A quote that ends a quoted part should end its field too: anything but a comma or a line
    // end after it means it was not the closing quote it seemed (one stray quote met another).
    void noteClosingQuoteBefore(char next)
    {
        if (next != ',' && next != '\n' && next != '\r')
            m_strayClose = true;
    }

    // Line breaks inside quotes: CR, LF or CR LF, also when a chunk ends between CR and LF. The
    // first one of a record marks where its next line starts.
    void countLineBreaks(const char *bytes, qsizetype n)
    {
        for (qsizetype k = 0; k < n; ++k) {
            if ((bytes[k] == '\n' && !m_previousCR) || bytes[k] == '\r') {
                ++m_line;
                if (!m_nextLine)
                    m_nextLine = NextLine { m_offset + (bytes + k + 1 - m_chunk), m_line, bytes[k] == '\r' };
            }
            m_previousCR = bytes[k] == '\r';
        }
    }

    // More bytes than any field within the bound can take in UTF-8, so such a field reads as too
    // long and no longer.
    static constexpr qsizetype maxFieldBytes = 3 * TitleCleaner::maxRawUnits + 4;

    QByteArray m_field;
    qsizetype m_fieldBytes = 0; // the field's length, kept or not
    qsizetype m_fieldIndex = 0;
    bool m_keepField = false;
    bool m_lastFieldEmpty = false;
    bool m_recordDone = true; // no record begun yet
    bool m_inQuotes = false;
    bool m_quoteAtEnd = false;
    bool m_pendingCR = false;
    bool m_previousCR = false;
    bool m_seenAnything = false;
    bool m_endsWithBreak = false;
    qint64 m_line = 1;       // the line the next byte is on
    qint64 m_recordLine = 1; // the line the current record began on
    std::optional<UnreadRest> m_unclosedQuote;
    // Where the current record's second line starts, once it has one (a CR there may be
    // followed by the LF of the same line end).
    struct NextLine {
        qint64 offset = 0;
        qint64 line = 0;
        bool afterCR = false;
    };
    std::optional<NextLine> m_nextLine;
    bool m_strayClose = false; // the current record has a quoted part closed before more text
    std::optional<qint64> m_rewindTo;
    const char *m_chunk = nullptr; // the chunk being fed
    qint64 m_offset = 0;           // of the chunk's first byte, from the start of the text
    qint64 m_furthest = 0;         // the furthest record end reached
    qint64 m_reread = 0;           // bytes fed again after rewinds
};

// Reads a header record, then data records into sessions.
template <class Append>
class CsvSessionReader {
public:
    explicit CsvSessionReader(Append append) : m_append(std::move(append)) {}

    bool wants(qsizetype index) const
    {
        if (!m_columns)
            return true; // every header name is looked at as it comes, none is kept
        return index <= m_lastWanted && slotOf(index) >= 0;
    }

    void field(qsizetype index, QByteArray &&bytes)
    {
        if (!m_columns) {
            const QString name = trimmedBlanks(QString::fromUtf8(bytes)).toLower();
            for (size_t k = 0; k < std::size(columnNames); ++k)
                if (name == QLatin1String(columnNames[k]))
                    m_headerIndex[k] = index; // a repeated name: the later one wins
            return;
        }
        if (const int slot = slotOf(index); slot >= 0)
            m_row[size_t(slot)] = std::move(bytes);
    }

    // True when the row was unreadable, or the splitter is to read again from the record's
    // second line (a header whose quote never closed).
    bool record(qsizetype fields, bool blank, qint64 line, bool spansLines, bool strayClose, bool unclosed)
    {
        if (!m_columns) {
            takeHeader();
            m_headerFields = fields;
            return unclosed;
        }
        bool unreadable = unclosed;
        if (!blank && !unreadable) {
            const auto text = [&](qsizetype column) {
                const int slot = slotOf(column);
                return slot >= 0 ? QString::fromUtf8(m_row[size_t(slot)]) : QString();
            };
            // A row over several lines whose quote closed inside a field, or with more fields than
            // the header has, took the lines after it in: a stray quote, not a title with a line
            // break. (On one line such a row is read as it stands.)
            unreadable = (spansLines && (strayClose || fields > m_headerFields))
                || !readRow(*m_columns, text, m_intern, m_append);
        }
        for (QByteArray &bytes : m_row)
            bytes = QByteArray();
        if (unreadable) {
            ++m_unreadable;
            if (m_unreadableLines.size() < unreadableLinesKept)
                m_unreadableLines.push_back(line);
        }
        return unreadable;
    }

    qint64 unreadable() const { return m_unreadable; }
    const std::vector<qint64> &unreadableLines() const { return m_unreadableLines; }

private:
    static constexpr const char *columnNames[] = { "start", "end", "kind", "app", "bundle_id", "project", "title",
                                                   "url", "domain" };

    // Throws ImportError when a required column is missing.
    void takeHeader()
    {
        QStringList header;
        QStringList missing;
        for (const QString &name : requiredColumns) {
            bool found = false;
            for (size_t k = 0; k < std::size(columnNames); ++k)
                found = found || (name == QLatin1String(columnNames[k]) && m_headerIndex[k] >= 0);
            if (!found)
                missing.append(name);
        }
        if (!missing.isEmpty())
            throw ImportError(missing);
        Columns c;
        c.start = m_headerIndex[0];
        c.end = m_headerIndex[1];
        c.kind = m_headerIndex[2];
        c.app = m_headerIndex[3];
        c.bundle = m_headerIndex[4];
        c.project = m_headerIndex[5];
        c.title = m_headerIndex[6];
        c.url = m_headerIndex[7];
        c.domain = m_headerIndex[8];
        m_columns = c;
        m_lastWanted = *std::max_element(std::begin(m_headerIndex), std::end(m_headerIndex));
    }

    int slotOf(qsizetype index) const
    {
        for (size_t k = 0; k < std::size(m_headerIndex); ++k)
            if (m_headerIndex[k] == index)
                return int(k);
        return -1;
    }

    Append m_append;
    std::optional<Columns> m_columns;
    qsizetype m_headerIndex[std::size(columnNames)] = { -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    qsizetype m_lastWanted = -1;
    QByteArray m_row[std::size(columnNames)];
    Interner m_intern;
    qint64 m_unreadable = 0;
    std::vector<qint64> m_unreadableLines;
    qsizetype m_headerFields = 0;
};

// A line this short cannot hold a session: two times without fractions and a one-letter id.
constexpr qsizetype shortestCsvSessionLine = 43;

} // namespace

qint64 checkFile(const QString &path)
{
    qint64 lines = 0;
    qsizetype lineBytes = 0;
    readUtf8(path, [&](QByteArrayView chunk, bool) {
        const char *p = chunk.data();
        const char *end = p + chunk.size();
        while (p < end) {
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            if (!lf) {
                lineBytes += end - p;
                break;
            }
            lineBytes += lf - p;
            if (lineBytes >= shortestCsvSessionLine)
                ++lines;
            lineBytes = 0;
            p = lf + 1;
        }
        return true;
    });
    return lines + 1;
}

FileTally parseFile(const QString &path, QList<ActivitySession> &into)
{
    RecordSplitter splitter;
    CsvSessionReader reader([&](ActivitySession &&s) { into.append(std::move(s)); });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failRead(path, file);
    for (;;) {
        readUtf8(file, path, [&](QByteArrayView chunk, bool last) {
            splitter.feed(chunk, last, reader);
            return !splitter.rewinding();
        });
        const std::optional<qint64> again = splitter.takeRewind();
        if (!again)
            break;
        if (!file.seek(*again))
            failRead(path, file);
    }
    return FileTally { reader.unreadable(), splitter.unclosedQuote(), reader.unreadableLines() };
}

Result parse(const QString &text)
{
    Result result;
    RecordSplitter splitter;
    CsvSessionReader reader([&](ActivitySession &&s) { result.sessions.push_back(std::move(s)); });
    const QByteArray bytes = text.toUtf8();
    std::optional<qint64> from = 0;
    while (from) {
        splitter.feed(QByteArrayView(bytes).sliced(*from), true, reader);
        from = splitter.takeRewind();
    }
    result.unreadable = reader.unreadable();
    result.unreadRest = splitter.unclosedQuote();
    result.unreadableLines = reader.unreadableLines();
    return result;
}

} // namespace pellmora::CSVImporter
