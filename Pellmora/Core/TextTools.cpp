#include "Core/TextTools.h"

#include "Core/Models.h"

#include <QByteArray>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace pellmora {

namespace {

bool isPlainAscii(QStringView s)
{
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// ---- Addresses -------------------------------------------------------------------------------

bool isAlpha(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool isHex(char16_t c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char16_t c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool isUnreserved(char16_t c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char16_t c)
{
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}
bool isRegNameChar(char16_t c) { return isUnreserved(c) || isSubDelim(c); }
bool isUserInfoChar(char16_t c) { return isRegNameChar(c) || c == ':'; }
bool isPathChar(char16_t c) { return isRegNameChar(c) || c == ':' || c == '@' || c == '/'; }
bool isQueryChar(char16_t c) { return isPathChar(c) || c == '?'; }

// Characters allowed in a component, percent escapes included (each must be complete).
bool validComponent(QStringView s, bool (*allowed)(char16_t))
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == '%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1].unicode()) || !isHex(s[i + 2].unicode()))
                return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

// Percent-decodes; a malformed escape or bytes that are not UTF-8 give none.
std::optional<QString> percentDecoded(QStringView s)
{
    if (!s.contains(u'%'))
        return s.toString();
    QByteArray bytes;
    bytes.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1].unicode()) || !isHex(s[i + 2].unicode()))
                return std::nullopt;
            bytes.append(char(hexValue(s[i + 1].unicode()) * 16 + hexValue(s[i + 2].unicode())));
            i += 2;
        } else if (c.unicode() < 0x80) {
            bytes.append(char(c.unicode()));
        } else {
            qsizetype n = (c.isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
            bytes.append(s.mid(i, n).toUtf8());
            i += n - 1;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

struct Address {
    QString scheme;
    bool hasAuthority = false;
    QString rawHost;
    std::optional<qint64> port;
    QString rawPath;
    std::optional<QString> rawQuery;

    std::optional<QString> host() const
    {
        if (!hasAuthority)
            return std::nullopt;
        return percentDecoded(rawHost);
    }
    QString path() const { return percentDecoded(rawPath).value_or(QString()); }

    struct Item {
        QString name;
        std::optional<QString> value;
    };
    // Query items as written (still percent-encoded).
    QList<Item> rawItems() const
    {
        QList<Item> items;
        if (!rawQuery || rawQuery->isEmpty())
            return items;
        for (QStringView part : QStringView(*rawQuery).split(u'&')) {
            const qsizetype eq = part.indexOf(u'=');
            if (eq < 0)
                items.append({part.toString(), std::nullopt});
            else
                items.append({part.left(eq).toString(), part.mid(eq + 1).toString()});
        }
        return items;
    }
};

// An address parsed as a URI reference; none when any part breaks the grammar.
std::optional<Address> parseAddress(QStringView s)
{
    Address a;
    qsizetype firstDelim = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u':' || c == u'/' || c == u'?' || c == u'#') {
            firstDelim = i;
            break;
        }
    }
    QStringView rest = s;
    if (firstDelim >= 0 && s[firstDelim] == u':') {
        const QStringView scheme = s.left(firstDelim);
        // A reference whose first segment holds ":" must be a scheme.
        if (scheme.isEmpty() || !isAlpha(scheme[0].unicode()))
            return std::nullopt;
        for (QChar c : scheme) {
            const char16_t u = c.unicode();
            if (!isAlpha(u) && !isDigit(u) && u != '+' && u != '-' && u != '.')
                return std::nullopt;
        }
        a.scheme = scheme.toString();
        rest = s.mid(firstDelim + 1);
    }

    const qsizetype hashAt = rest.indexOf(u'#');
    if (hashAt >= 0) {
        if (!validComponent(rest.mid(hashAt + 1), isQueryChar))
            return std::nullopt;
        rest = rest.left(hashAt);
    }
    const qsizetype queryAt = rest.indexOf(u'?');
    if (queryAt >= 0) {
        const QStringView query = rest.mid(queryAt + 1);
        if (!validComponent(query, isQueryChar))
            return std::nullopt;
        a.rawQuery = query.toString();
        rest = rest.left(queryAt);
    }

    if (rest.startsWith(u"//")) {
        a.hasAuthority = true;
        rest = rest.mid(2);
        const qsizetype slash = rest.indexOf(u'/');
        QStringView authority = slash >= 0 ? rest.left(slash) : rest;
        rest = slash >= 0 ? rest.mid(slash) : QStringView();

        const qsizetype at = authority.indexOf(u'@');
        if (at >= 0) {
            if (!validComponent(authority.left(at), isUserInfoChar))
                return std::nullopt;
            authority = authority.mid(at + 1);
        }
        QStringView host;
        QStringView portText;
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0)
                return std::nullopt;
            host = authority.left(close + 1);
            for (QChar c : host.mid(1, host.size() - 2)) {
                if (!isUserInfoChar(c.unicode()))
                    return std::nullopt;
            }
            const QStringView after = authority.mid(close + 1);
            if (!after.isEmpty()) {
                if (after[0] != u':')
                    return std::nullopt;
                portText = after.mid(1);
            }
        } else {
            const qsizetype colon = authority.indexOf(u':');
            host = colon >= 0 ? authority.left(colon) : authority;
            if (colon >= 0)
                portText = authority.mid(colon + 1);
            if (!validComponent(host, isRegNameChar))
                return std::nullopt;
        }
        a.rawHost = host.toString();
        if (!portText.isEmpty()) {
            qint64 port = 0;
            for (QChar c : portText) {
                if (!isDigit(c.unicode()))
                    return std::nullopt;
                port = port * 10 + (c.unicode() - '0');
                if (port > INT_MAX)
                    return std::nullopt;
            }
            a.port = port;
        }
    }
    if (!validComponent(rest, isPathChar))
        return std::nullopt;
    a.rawPath = rest.toString();
    return a;
}

// Every character a URL fragment may not hold is percent-encoded, "%" and "#" included.
QString encodedForRetry(const QString &s)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = s.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80 && b != '%' && b != '#' && isQueryChar(b)) {
            out.append(QChar(b));
        } else {
            out.append(u'%');
            out.append(QChar(hex[b >> 4]));
            out.append(QChar(hex[b & 0xF]));
        }
    }
    return out;
}

std::optional<Address> components(const QString &s)
{
    if (auto a = parseAddress(s))
        return a;
    return parseAddress(encodedForRetry(s));
}

// ---- Titles ----------------------------------------------------------------------------------

// Technical symbols, geometric shapes, symbols, dingbats and braille; the mathematical brackets
// between dingbats and braille (U+27C0-U+27FF) are text.
bool isDecoration(char32_t c)
{
    return c == 0x2A || c == 0xB7 || c == 0x2022 || c == 0x2026 || c == 0x2219 || c == 0x22C5
        || (c >= 0x2300 && c <= 0x23FF) || (c >= 0x25A0 && c <= 0x27BF) || (c >= 0x2800 && c <= 0x28FF);
}

char32_t codePointAt(QStringView s, qsizetype i, qsizetype *width)
{
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(c, s[i + 1]);
    }
    *width = 1;
    return c.unicode();
}

// White space as a regular expression's \s sees it.
bool isPatternSpace(char32_t c)
{
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r')
        return true;
    const auto cat = QChar::category(c);
    return cat == QChar::Separator_Space || cat == QChar::Separator_Line
        || cat == QChar::Separator_Paragraph;
}

// Length of an unread counter such as "(3) " or "(99+)  " at the start, else 0.
qsizetype counterPrefixLength(QStringView s)
{
    if (s.isEmpty() || s[0] != u'(')
        return 0;
    qsizetype i = 1;
    qsizetype w = 0;
    if (i >= s.size() || !QChar::isDigit(codePointAt(s, i, &w)))
        return 0;
    i += w;
    while (i < s.size()) {
        const char32_t c = codePointAt(s, i, &w);
        if (!QChar::isDigit(c) && c != ',' && c != '.')
            break;
        i += w;
    }
    if (i < s.size() && s[i] == u'+')
        ++i;
    if (i >= s.size() || s[i] != u')')
        return 0;
    ++i;
    while (i < s.size()) {
        const char32_t c = codePointAt(s, i, &w);
        if (!isPatternSpace(c))
            break;
        i += w;
    }
    return i;
}

const QHash<QString, QStringList> &appNameAliases()
{
    static const QHash<QString, QStringList> aliases{
        {QStringLiteral("Code"), {QStringLiteral("Visual Studio Code")}},
        {QStringLiteral("Code - Insiders"), {QStringLiteral("Visual Studio Code - Insiders")}},
        {QStringLiteral("iTerm2"), {QStringLiteral("iTerm")}},
    };
    return aliases;
}

// Combining class other than zero, or a canonical decomposition that starts with such a mark
// (the three Tibetan vowel signs): what canonical ordering may move.
bool isNonStarter(char32_t c)
{
    return QChar::combiningClass(c) != 0 || c == 0x0F73 || c == 0x0F75 || c == 0x0F81;
}

// Where `suffix` (which starts with a blank) begins at the end of `title` under canonical
// equivalence, leaving something before it; -1 when it does not. `composed` is the title in NFC,
// made on first need and kept for the caller's next suffix.
qsizetype suffixStart(const QString &title, const QString &suffix, std::optional<QString> &composed)
{
    if (title.size() > suffix.size() && title.endsWith(suffix))
        return title.size() - suffix.size();
    if (isPlainAscii(title) && isPlainAscii(suffix))
        return -1;
    if (!composed)
        composed = title.normalized(QString::NormalizationForm_C);
    const QString wanted = suffix.normalized(QString::NormalizationForm_C);
    if (!(composed->size() > wanted.size() && composed->endsWith(wanted)))
        return -1;
    // A blank neither composes nor comes out of a canonical decomposition, so the blanks of the
    // composed title are the title's own, one for one: the suffix starts at the title's blank
    // that is as many from the end as the suffix holds.
    const qsizetype blanks = wanted.count(u' ');
    qsizetype at = title.size();
    for (qsizetype i = 0; i < blanks && at > 0; ++i)
        at = title.lastIndexOf(u' ', at - 1);
    return at > 0 ? at : -1;
}

} // namespace

// ---- text ------------------------------------------------------------------------------------

namespace text {

namespace {
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }
} // namespace

QString trimmedBlanks(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
}

qsizetype characterCount(QStringView s)
{
    if (isPlainAscii(s))
        return s.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.data(), s.size());
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString leftCharacters(const QString &s, qsizetype n)
{
    if (n <= 0)
        return QString();
    if (s.size() <= n || isPlainAscii(s))
        return s.left(n);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    qsizetype pos = 0;
    while (count < n && (pos = finder.toNextBoundary()) > 0)
        ++count;
    return count < n ? s : s.left(pos);
}

} // namespace text

// ---- URLTools --------------------------------------------------------------------------------

namespace URLTools {

std::optional<QString> domain(const QString &address)
{
    const auto parts = components(address);
    if (!parts)
        return std::nullopt;
    const QString scheme = parts->scheme.toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    const auto decodedHost = parts->host();
    if (!decodedHost || decodedHost->isEmpty())
        return std::nullopt;
    QString host = decodedHost->toLower();

    for (QStringView prefix : {u"www.", u"m.", u"mobile."}) {
        if (host.startsWith(prefix) && prefix.size() + 3 < text::characterCount(host)) {
            host.remove(0, prefix.size());
            break;
        }
    }
    if (parts->port && (host == u"localhost" || host == u"127.0.0.1" || host == u"0.0.0.0"))
        return host + u':' + QString::number(*parts->port);
    return host;
}

} // namespace URLTools

// ---- YouTube ---------------------------------------------------------------------------------

namespace YouTube {

std::optional<QString> videoID(const QString &address)
{
    const auto parts = parseAddress(address);
    if (!parts)
        return std::nullopt;
    const auto decodedHost = parts->host();
    if (!decodedHost)
        return std::nullopt;
    const QString host = decodedHost->toLower();
    const QString path = parts->path();

    if (host.endsWith(QStringView(shortLinkDomain))) {
        const auto pieces = QStringView(path).split(u'/', Qt::SkipEmptyParts);
        if (pieces.isEmpty())
            return std::nullopt;
        return pieces.first().toString();
    }
    if (!host.endsWith(QStringView(mainDomain)))
        return std::nullopt;

    if (path == u"/watch") {
        for (const auto &item : parts->rawItems()) {
            if (percentDecoded(item.name) != QStringLiteral("v"))
                continue;
            if (!item.value)
                return std::nullopt;
            const auto value = percentDecoded(*item.value);
            if (!value || value->isEmpty())
                return std::nullopt;
            return value;
        }
        return std::nullopt;
    }
    const auto pieces = QStringView(path).split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() >= 2 && (pieces[0] == u"shorts" || pieces[0] == u"live" || pieces[0] == u"embed"))
        return pieces[1].toString();
    return std::nullopt;
}

bool isYouTube(const std::optional<QString> &domain)
{
    return domain && (*domain == QStringView(mainDomain) || *domain == QStringView(shortLinkDomain));
}

QString cleanTitle(const QString &title)
{
    QStringView rest = title;
    for (QStringView suffix : {u" - YouTube", u" \u2013 YouTube", u" \u2014 YouTube"}) {
        if (rest.endsWith(suffix)) {
            rest.chop(suffix.size());
            break;
        }
    }
    return text::trimmedBlanks(rest);
}

QString canonicalURL(const QString &id, bool isShort)
{
    return QString::fromUtf16(isShort ? shortsPrefix : watchPrefix) + id;
}

std::optional<QString> searchQuery(const QString &address)
{
    const auto parts = parseAddress(address);
    if (!parts || parts->path() != u"/results")
        return std::nullopt;
    for (const auto &item : parts->rawItems()) {
        if (item.name != u"search_query")
            continue;
        if (!item.value)
            return std::nullopt;
        QString raw = *item.value;
        raw.replace(u'+', u' ');
        const auto decoded = percentDecoded(raw);
        if (!decoded)
            return std::nullopt;
        QString search = text::trimmedBlanks(*decoded);
        if (search.isEmpty())
            return std::nullopt;
        return search;
    }
    return std::nullopt;
}

} // namespace YouTube

// ---- TitleCleaner ----------------------------------------------------------------------------

namespace TitleCleaner {

QString bounded(const QString &title)
{
    qsizetype end = std::min(title.size(), maxRawUnits);
    if (end < title.size() && title[end - 1].isHighSurrogate())
        --end;
    const QStringView head = QStringView(title).left(end);
    // Find the first mark past a run's limit; most titles have none and come back shared.
    qsizetype run = 0;
    qsizetype i = 0;
    qsizetype w = 0;
    for (; i < end; i += w) {
        const char32_t c = codePointAt(head, i, &w);
        if (c < 0x300 || !isNonStarter(c))
            run = 0;
        else if (++run > maxCombiningRun)
            break;
    }
    if (i >= end)
        return end == title.size() ? title : head.toString();
    QString out;
    out.reserve(end);
    out.append(head.left(i));
    for (; i < end; i += w) {
        const char32_t c = codePointAt(head, i, &w);
        if (c < 0x300 || !isNonStarter(c))
            run = 0;
        else if (++run > maxCombiningRun)
            continue;
        out.append(head.mid(i, w));
    }
    return out;
}

QString clean(const QString &title)
{
    QString s = withoutInvisibleMarks(bounded(title)).trimmed();

    qsizetype start = 0;
    while (start < s.size()) {
        qsizetype w = 0;
        const char32_t c = codePointAt(s, start, &w);
        if (!isDecoration(c) && !QChar::isSpace(c))
            break;
        start += w;
    }
    if (start > 0)
        s.remove(0, start);

    if (const qsizetype counter = counterPrefixLength(s); counter > 0)
        s.remove(0, counter);

    constexpr qsizetype maxCharacters = 400;
    if (s.size() > maxCharacters)
        s = text::leftCharacters(s, maxCharacters);
    return s;
}

QString removingAppName(const QString &title, const QString &rawAppName)
{
    // Names come from desktop entries and window properties without a bound; normalizing an
    // unbounded run of combining marks takes quadratic time. Titles come bounded by clean().
    const QString appName = bounded(rawAppName);
    QStringList names{appName};
    names += appNameAliases().value(appName);
    std::optional<QString> composed;
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        for (QStringView separator : {u" \u2014 ", u" \u2013 ", u" - ", u" | "}) {
            const qsizetype at = suffixStart(title, separator.toString() + name, composed);
            if (at > 0)
                return title.left(at);
        }
    }
    return title;
}

} // namespace TitleCleaner

} // namespace pellmora
