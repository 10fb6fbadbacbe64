#pragma once

#include <QString>
#include <QStringView>

#include <cstring>
#include <optional>

// Pure text functions over what applications and browsers report: the site of an address, the
// video site's identifiers and pages, and window titles as they are recorded. No state beyond
// constants; safe on any thread.
namespace pellmora {

// Small helpers shared by the classifiers.
namespace text {
// Trims spaces (any space separator) and tabs at both ends; line breaks stay.
QString trimmedBlanks(QStringView s);
// User-perceived characters (grapheme clusters).
qsizetype characterCount(QStringView s);
// The first n user-perceived characters.
QString leftCharacters(const QString &s, qsizetype n);
// Pure ASCII text is already in every normal form and folds without tables.
inline bool isAscii(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}
// A fast hash of a text's bytes, eight at a time, for the in-memory tables that look texts up
// (never stored). With size 0 nothing is read, so the address may then be null.
inline quint64 hashBytes(const void *data, size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    quint64 h = 0x9e3779b97f4a7c15ULL ^ size;
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        quint64 word;
        std::memcpy(&word, bytes + at, 8);
        h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 31;
    }
    if (at < size) {
        // The bytes left, read with loads of a fixed size: a copy of a varying length is a call.
        const size_t left = size - at;
        quint64 word = 0;
        if (size >= 8) {
            std::memcpy(&word, bytes + size - 8, 8);
            word >>= 8 * (8 - left);
        } else if (left >= 4) {
            quint32 low = 0;
            quint32 high = 0;
            std::memcpy(&low, bytes, 4);
            std::memcpy(&high, bytes + left - 4, 4);
            word = low | quint64(high) << 32;
        } else {
            word = quint64(bytes[0]) | quint64(bytes[left / 2]) << 8 | quint64(bytes[left - 1]) << 16;
        }
        h = (h ^ word) * 0x94d049bb133111ebULL;
    }
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ULL;
    h ^= h >> 32;
    return h;
}
} // namespace text

namespace URLTools {
// Lower-case host of an http or https address, without one leading "www.", "m." or "mobile.";
// with ":port" only for the loopback and unspecified hosts. None for anything else.
std::optional<QString> domain(const QString &address);
} // namespace URLTools

namespace YouTube {
inline constexpr char16_t mainDomain[] = u"youtube.com";
inline constexpr char16_t shortLinkDomain[] = u"youtu.be";
inline constexpr char16_t watchPrefix[] = u"https://www.youtube.com/watch?v=";
inline constexpr char16_t shortsPrefix[] = u"https://www.youtube.com/shorts/";

std::optional<QString> videoID(const QString &address);
// For domains as URLTools::domain gives them.
bool isYouTube(const std::optional<QString> &domain);
// The page title without the site's name.
QString cleanTitle(const QString &title);
QString canonicalURL(const QString &id, bool isShort);
// The search text of a results page.
std::optional<QString> searchQuery(const QString &address);
} // namespace YouTube

namespace TitleCleaner {
// Raw titles are cut to this many UTF-16 code units before anything else looks at them: 400
// characters fit in it whatever their script, and a page's title can be far longer.
inline constexpr qsizetype maxRawUnits = 4096;
// At most this many combining marks in a row are kept (the stream-safe limit), so normalizing a
// title stays linear in its length.
inline constexpr qsizetype maxCombiningRun = 30;
// The title cut to maxRawUnits code units (never inside a surrogate pair), runs of combining marks
// cut to maxCombiningRun. Hands the title back untouched when it is within both.
QString bounded(const QString &title);
// The title as recorded: bounded, no invisible marks, no leading decoration or unread counter, at
// most 400 characters. May be empty.
QString clean(const QString &title);
// The title without a trailing " — App" (or –, -, |) naming the application or one of its aliases.
// The name is bounded first, as titles are.
QString removingAppName(const QString &title, const QString &appName);
} // namespace TitleCleaner

} // namespace pellmora
