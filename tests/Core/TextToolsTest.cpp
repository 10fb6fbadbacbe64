#include "Core/TextTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace pellmora;

namespace {

struct Case {
    const char *input;
    std::optional<const char *> expected;
};

std::optional<QString> opt(const std::optional<const char *> &s)
{
    if (!s)
        return std::nullopt;
    return QString::fromUtf8(*s);
}

std::string show(const std::optional<QString> &s)
{
    return s ? ("\"" + s->toStdString() + "\"") : std::string("none");
}

} // namespace

TEST(URLTools, DomainOfAddresses)
{
    const Case cases[] = {
        {"https://github.com/user/repo", "github.com"},
        {"HTTPS://WWW.ABCD/path", "abcd"},
        {"http://www.example.com:8443/x", "example.com"},
        {"ftp://example.com/file", std::nullopt},
        {"example.com/path", std::nullopt},
        {"https:///path", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
        {"", std::nullopt},
        {"http://localhost:8080/app", "localhost:8080"},
        {"http://localhost:3000", "localhost:3000"},
        {"http://localhost/", "localhost"},
        {"http://127.0.0.1/", "127.0.0.1"},
        {"http://127.0.0.1:5173/", "127.0.0.1:5173"},
        {"http://0.0.0.0:8000/", "0.0.0.0:8000"},
        {"http://192.168.1.1:8080/", "192.168.1.1"},
        {"https://www.ab", "www.ab"},
        {"https://www.abc", "www.abc"},
        {"https://www.abcd", "abcd"},
        {"https://m.abc", "m.abc"},
        {"https://m.abcd", "abcd"},
        {"https://m.abcdef/", "abcdef"},
        {"https://mobile.abcd", "abcd"},
        {"https://www.m.abcd", "m.abcd"},
        {"https://mobile.twitter.com/home", "twitter.com"},
        {"https://en.m.wikipedia.org/wiki/X", "en.m.wikipedia.org"},
        {"https://user:pw@www.example.org/", "example.org"},
        {"https://example.com/a b c", "example.com"},
        {"https://example.com/caf\xC3\xA9?q=\xC3\xBC#top", "example.com"},
        {"https://ex%41mple.COM/", "example.com"}, // decoded, then lower-cased
        {"https://example.com/50%", "example.com"},
        {"https://bücher.de/", "bücher.de"},
        {"http://[::1]:8080/", "[::1]"},
        {"https://example.com:notaport/", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(URLTools::domain(QString::fromUtf8(c.input)), opt(c.expected))
            << c.input << " gave " << show(URLTools::domain(QString::fromUtf8(c.input)));
    }
}

TEST(YouTube, VideoIdentifiers)
{
    const Case cases[] = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?feature=share&v=abc123&v=later", "abc123"},
        {"https://www.youtube.com/watch?v=&v=later", std::nullopt},
        {"https://www.youtube.com/watch?v&v=later", std::nullopt},
        {"https://www.youtube.com/watch?list=PL1", std::nullopt},
        {"https://www.youtube.com/watch/?v=abc", std::nullopt},
        {"https://m.youtube.com/watch?v=mob", "mob"},
        {"https://music.youtube.com/watch?v=song1", "song1"},
        {"https://WWW.YOUTUBE.COM/watch?v=Caps", "Caps"},
        {"https://youtu.be/short1?t=30", "short1"},
        {"https://youtu.be/", std::nullopt},
        {"https://youtu.be//abc/def", "abc"},
        {"https://www.youtube.com/shorts/s1", "s1"},
        {"https://www.youtube.com/shorts/abc/extra", "abc"},
        {"https://www.youtube.com/shorts/", std::nullopt},
        {"https://www.youtube.com/live/", std::nullopt},
        {"https://www.youtube.com/live/l1", "l1"},
        {"https://www.youtube.com/embed/e1?autoplay=1", "e1"},
        {"https://www.youtube.com/channel/UC123", std::nullopt},
        {"https://www.youtube.com/watch?v=a%2Db", "a-b"},
        {"https://vimeo.com/watch?v=abc", std::nullopt},
        {"https://notyoutu.be/abc", "abc"}, // plain suffix test
        {"https://www.youtube.com/watch?v=a b", std::nullopt}, // parsed once, no retry
        {"youtube.com/watch?v=x", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(YouTube::videoID(QString::fromUtf8(c.input)), opt(c.expected))
            << c.input << " gave " << show(YouTube::videoID(QString::fromUtf8(c.input)));
    }
}

TEST(YouTube, SiteDomains)
{
    EXPECT_TRUE(YouTube::isYouTube(QStringLiteral("youtube.com")));
    EXPECT_TRUE(YouTube::isYouTube(QStringLiteral("youtu.be")));
    EXPECT_FALSE(YouTube::isYouTube(std::nullopt));
    EXPECT_FALSE(YouTube::isYouTube(QStringLiteral("music.youtube.com")));
    EXPECT_FALSE(YouTube::isYouTube(QStringLiteral("YouTube.com")));
    EXPECT_FALSE(YouTube::isYouTube(URLTools::domain(QStringLiteral("https://music.youtube.com/watch?v=x"))));
    EXPECT_TRUE(YouTube::isYouTube(URLTools::domain(QStringLiteral("https://m.youtube.com/watch?v=x"))));
}

TEST(YouTube, CanonicalAddressesLeadBackToTheVideo)
{
    const QString watch = YouTube::canonicalURL(QStringLiteral("abc_-1"), false);
    const QString shorts = YouTube::canonicalURL(QStringLiteral("abc_-1"), true);
    EXPECT_EQ(watch, QStringLiteral("https://www.youtube.com/watch?v=abc_-1"));
    EXPECT_EQ(shorts, QStringLiteral("https://www.youtube.com/shorts/abc_-1"));
    EXPECT_EQ(YouTube::videoID(watch), QStringLiteral("abc_-1"));
    EXPECT_EQ(YouTube::videoID(shorts), QStringLiteral("abc_-1"));
}

TEST(YouTube, CleanTitle)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Talk - YouTube", "Talk"},
        {"Talk \xE2\x80\x93 YouTube", "Talk"},
        {"Talk \xE2\x80\x94 YouTube", "Talk"},
        {" - YouTube", ""},
        {"A - YouTube - YouTube", "A - YouTube"},
        {"\tPlain title  ", "Plain title"},
        {"Talk-YouTube", "Talk-YouTube"},
        {"Talk - youtube", "Talk - youtube"},
        {"line\n - YouTube", "line\n"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(YouTube::cleanTitle(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(YouTube, SearchQuery)
{
    const Case cases[] = {
        {"https://www.youtube.com/results?search_query=a+b%20c", "a b c"},
        {"https://www.youtube.com/results?search_query=%2B", "+"},
        {"https://www.youtube.com/results?search_query=+", std::nullopt},
        {"https://www.youtube.com/results?search_query=", std::nullopt},
        {"https://www.youtube.com/results?search_query", std::nullopt},
        {"https://www.youtube.com/results?search_query=%E0%A4", std::nullopt}, // not UTF-8
        {"https://www.youtube.com/results?search_query=%zz", std::nullopt},
        {"https://www.youtube.com/results?x=1&search_query=caf%C3%A9+music&search_query=later", "café music"},
        {"https://www.youtube.com/results?search%5Fquery=x", std::nullopt}, // names compared encoded
        {"https://www.youtube.com/results?q=x", std::nullopt},
        {"https://www.youtube.com/result?search_query=x", std::nullopt},
        {"https://example.com/results?search_query=%20%20lofi%09", "lofi"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(YouTube::searchQuery(QString::fromUtf8(c.input)), opt(c.expected))
            << c.input << " gave " << show(YouTube::searchQuery(QString::fromUtf8(c.input)));
    }
}

TEST(TitleCleaner, Clean)
{
    const std::pair<const char *, const char *> cases[] = {
        {"(3) Inbox", "Inbox"},
        {"(99+)  Chat", "Chat"},
        {"(1,204) Mail", "Mail"},
        {"(1.2k) x", "(1.2k) x"},
        {"Inbox (3)", "Inbox (3)"},
        {"(3) \xE2\x80\xA2 Inbox", "\xE2\x80\xA2 Inbox"},
        {"\xE2\x80\xA2 \xE2\x9A\x91 Inbox", "Inbox"},
        {"\xE2\x80\x8E(12) Mail", "Mail"},
        {"  \n Report.docx \t", "Report.docx"},
        {"* unsaved.txt", "unsaved.txt"},
        {"\xE2\x97\x8F Recording", "Recording"}, // geometric shape
        {"\xE2\xA0\x81 braille", "braille"},
        // Dingbats end at U+27BF; the mathematical brackets after them are text, braille is not.
        {"\xE2\x9E\xBF Loop", "Loop"},                                   // U+27BF
        {"\xE2\x9F\xA8x\xE2\x9F\xA9 Inbox", "\xE2\x9F\xA8x\xE2\x9F\xA9 Inbox"}, // U+27E8, U+27E9
        {"\xE2\x9F\x80 x", "\xE2\x9F\x80 x"},                         // U+27C0
        {"\xE2\x9F\xBF x", "\xE2\x9F\xBF x"},                         // U+27FF
        {"\xE2\xA0\x80x", "x"},                                          // U+2800
        {"\xE2\xA3\xBFx", "x"},                                          // U+28FF
        {"\xE2\xA4\x80x", "\xE2\xA4\x80x"},                           // U+2900 is an arrow, not decoration
        {"\xF0\x9F\x94\xB4 Live", "\xF0\x9F\x94\xB4 Live"}, // emoji are not decoration
        {"\xE2\x80\xA2 \xC2\xB7 *", ""},
        {"(3)", ""},
        {"()Inbox", "()Inbox"},
        {"(+) Inbox", "(+) Inbox"},
        {"Zero\xE2\x80\x8Bwidth", "Zerowidth"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(TitleCleaner::clean(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(TitleCleaner, CutsLongTitlesAtFourHundredCharacters)
{
    EXPECT_EQ(TitleCleaner::clean(QString(500, u'a')), QString(400, u'a'));
    EXPECT_EQ(TitleCleaner::clean(QString(400, u'b')), QString(400, u'b'));
    EXPECT_EQ(TitleCleaner::clean(QString(401, u'c')), QString(400, u'c'));

    // Characters are user-perceived: an accented letter written with a combining mark is one.
    QString composed;
    for (int i = 0; i < 450; ++i)
        composed += QStringLiteral("e\u0301");
    const QString cut = TitleCleaner::clean(composed);
    EXPECT_EQ(cut.size(), 800);
    EXPECT_EQ(text::characterCount(cut), 400);

    // A character outside the basic plane is never split in half.
    QString emoji;
    for (int i = 0; i < 401; ++i)
        emoji += QStringLiteral("x\U0001F600");
    EXPECT_EQ(text::characterCount(TitleCleaner::clean(emoji)), 400);
    EXPECT_FALSE(TitleCleaner::clean(emoji).back().isHighSurrogate());
}

TEST(TitleCleaner, HostileTitlesAreBoundedBeforeAnythingElse)
{
    // A page's title of 64 KB: words each buried under a hundred combining marks.
    QString hostile;
    for (int word = 0; hostile.size() < 32768; ++word) {
        hostile += QStringLiteral("w%1 ").arg(word);
        for (int m = 0; m < 100; ++m)
            hostile += QChar(m % 2 ? 0x0301 : 0x0316);
    }
    const QString bounded = TitleCleaner::bounded(hostile);
    EXPECT_LE(bounded.size(), TitleCleaner::maxRawUnits);
    // At most 30 marks in a row survive, the words all do.
    qsizetype run = 0, longest = 0;
    for (QChar c : bounded) {
        run = QChar::combiningClass(c.unicode()) != 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_EQ(longest, TitleCleaner::maxCombiningRun);
    EXPECT_TRUE(bounded.startsWith(QStringLiteral("w0 ")));
    EXPECT_TRUE(bounded.contains(QStringLiteral("w20 ")));
    // What is cleaned and recorded is bounded too.
    EXPECT_LE(TitleCleaner::clean(hostile).size(), TitleCleaner::maxRawUnits);
    EXPECT_EQ(TitleCleaner::clean(hostile), TitleCleaner::clean(bounded));

    // Ordinary titles come back as they are; a pair of surrogates is never cut in half.
    const QString plain = QStringLiteral("R\u00e9sum\u00e9 \u2014 Cafe\u0301 \U0001F600");
    EXPECT_EQ(TitleCleaner::bounded(plain), plain);
    QString emoji;
    while (emoji.size() < TitleCleaner::maxRawUnits + 10)
        emoji += QStringLiteral("x\U0001F600");
    const QString cut = TitleCleaner::bounded(emoji.mid(1));
    EXPECT_LE(cut.size(), TitleCleaner::maxRawUnits);
    EXPECT_FALSE(cut.back().isHighSurrogate());
    // The Tibetan vowel signs that decompose into marks count as marks.
    EXPECT_EQ(TitleCleaner::bounded(QStringLiteral("a") + QString(50, QChar(0x0F73))).size(), 31);
}

TEST(TitleCleaner, RemovingAppNameFromLongTitlesWithManyBlanks)
{
    // Thousands of blanks and accents before the name: the name still goes, nothing else does.
    QString words;
    for (int i = 0; i < 2000; ++i)
        words += QStringLiteral("caf\u00e9 ");
    const QString title = words + QStringLiteral("end \u2014 Cafe\u0301 Player");
    EXPECT_EQ(TitleCleaner::removingAppName(title, QStringLiteral("Caf\u00e9 Player")), words + QStringLiteral("end"));
    EXPECT_EQ(TitleCleaner::removingAppName(title, QStringLiteral("Player")), title);
}

TEST(TitleCleaner, RemovingAppName)
{
    struct {
        const char *title;
        const char *app;
        const char *expected;
    } const cases[] = {
        {"main.c \xE2\x80\x94 Code", "Code", "main.c"},
        {"notes \xE2\x80\x94 Visual Studio Code", "Code", "notes"},
        {"x \xE2\x80\x93 Visual Studio Code - Insiders", "Code - Insiders", "x"},
        {"zsh - iTerm", "iTerm2", "zsh"},
        {"Code", "Code", "Code"},
        {" \xE2\x80\x94 Code", "Code", " \xE2\x80\x94 Code"},
        {"a | Code", "Code", "a"},
        {"a \xE2\x80\x94 Code \xE2\x80\x94 Code", "Code", "a \xE2\x80\x94 Code"},
        {"a \xE2\x80\x94 Code", "code", "a \xE2\x80\x94 Code"},
        {"aCode", "Code", "aCode"},
        {"a -Code", "Code", "a -Code"},
        {"Inbox - Mail", "", "Inbox - Mail"},
        {"~/src : bash \xE2\x80\x94 Konsole", "Konsole", "~/src : bash"},
        // Canonically equal names match whatever their composition.
        {"Plan - Cafe\xCC\x81", "Caf\xC3\xA9", "Plan"},
        {"Pla\xCC\x81n - Caf\xC3\xA9", "Cafe\xCC\x81", "Pla\xCC\x81n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TitleCleaner::removingAppName(QString::fromUtf8(c.title), QString::fromUtf8(c.app)),
                  QString::fromUtf8(c.expected))
            << c.title << " / " << c.app;
    }
}

TEST(TextHelpers, TrimsOnlySpacesAndTabs)
{
    EXPECT_EQ(text::trimmedBlanks(u" \t a b \u00A0"), QStringLiteral("a b"));
    EXPECT_EQ(text::trimmedBlanks(u"\nx\n"), QStringLiteral("\nx\n"));
    EXPECT_EQ(text::trimmedBlanks(u"   "), QString());
}

TEST(TitleCleaner, AnApplicationNameIsBoundedAsTitlesAre)
{
    // Without the bound, a 32K run of marks in a desktop entry's name takes seconds to normalize.
    const QString name = QStringLiteral("Cafe") + QString(32768, QChar(0x301));
    const QString bounded = TitleCleaner::bounded(name);
    EXPECT_EQ(TitleCleaner::removingAppName(QStringLiteral("menu \u2014 ") + bounded, name), QStringLiteral("menu"));
    EXPECT_EQ(TitleCleaner::removingAppName(QStringLiteral("menu"), name), QStringLiteral("menu"));
}
