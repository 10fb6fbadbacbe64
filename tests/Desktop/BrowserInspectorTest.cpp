#include "DesktopTestSupport.h"

#include "Tracking/SystemInspectors.h"

#include <gtest/gtest.h>

using namespace pellmora;
using Outcome = ScriptRunner::Outcome;

namespace {

const QString US(QChar(0x1f));
const QString RS(QChar(0x1e));
const QString GS(QChar(0x1d));

struct Harness {
    std::shared_ptr<FakeScriptRunner> runner = std::make_shared<FakeScriptRunner>();
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    BrowserInspector inspector{runner, {}, [this] { return now; }};

    void answer(const QString &bundle, Outcome outcome) { runner->answers[bundle] << outcome; }
};

Outcome text(const QString &t)
{
    return Outcome{t, 0};
}

} // namespace

TEST(BrowserTables, HoldTheKnownBrowsersAndShareNoIdentifier)
{
    EXPECT_EQ(BrowserInspector::scriptable().size(), 14);
    EXPECT_EQ(BrowserInspector::scriptable().value("company.thebrowser.Browser"), BrowserInspector::Engine::arc);
    EXPECT_EQ(BrowserInspector::scriptable().value("com.apple.Safari"), BrowserInspector::Engine::safari);
    EXPECT_EQ(BrowserInspector::scriptable().value("com.brave.Browser"), BrowserInspector::Engine::chromium);
    for (const char *id : {"org.mozilla.firefox", "org.gnome.Epiphany", "app.zen-browser.zen", "com.openai.atlas"})
        EXPECT_TRUE(BrowserInspector::titleOnly().contains(id)) << id;
    for (const QString &id : BrowserInspector::titleOnly())
        EXPECT_FALSE(BrowserInspector::scriptable().contains(id)) << id.toStdString();
    // Every Linux browser reaches one of the tables through the alias table.
    for (const char *linuxId : {"firefox", "chromium", "google-chrome", "brave-browser", "vivaldi-stable",
                                "microsoft-edge", "opera", "org.gnome.Epiphany"})
        EXPECT_TRUE(BrowserInspector::isBrowser(AppIdentityResolver::alias(linuxId))) << linuxId;
}

TEST(BrowserScripts, ActiveTabSourcesAreExact)
{
    EXPECT_EQ(BrowserInspector::activeTabSource("com.google.Chrome", BrowserInspector::Engine::chromium),
              "with timeout of 2 seconds\n"
              "    tell application id \"com.google.Chrome\"\n"
              "        if (count of windows) is 0 then return \"\"\n"
              "        set w to front window\n"
              "set m to \"normal\"\n"
              "try\n"
              "    set m to (mode of w) as text\n"
              "end try\n"
              "set t to active tab of w\n"
              "return (URL of t) & (character id 31) & (title of t) & (character id 31) & m\n"
              "    end tell\n"
              "end timeout");
    const QString arc = BrowserInspector::activeTabSource("company.thebrowser.Browser", BrowserInspector::Engine::arc);
    EXPECT_TRUE(arc.contains("\n    if incognito of w then set m to \"incognito\"\n"));
    EXPECT_EQ(BrowserInspector::activeTabSource("com.apple.Safari", BrowserInspector::Engine::safari),
              "with timeout of 2 seconds\n"
              "    tell application id \"com.apple.Safari\"\n"
              "        if (count of windows) is 0 then return \"\"\n"
              "        set t to current tab of front window\n"
              "return (URL of t) & (character id 31) & (name of t) & (character id 31) & \"normal\"\n"
              "    end tell\n"
              "end timeout");
}

TEST(BrowserScripts, WindowSourcesHaveTheirPiecesInPlace)
{
    const QStringList chromium =
        BrowserInspector::windowsSource("com.vivaldi.Vivaldi", BrowserInspector::Engine::chromium).split('\n');
    ASSERT_EQ(chromium.size(), 27);
    EXPECT_EQ(chromium[0], "with timeout of 3 seconds");
    EXPECT_EQ(chromium[1], "    tell application id \"com.vivaldi.Vivaldi\"");
    EXPECT_EQ(chromium[11], QString(20, ' ') + "set m to (mode of w) as text");
    EXPECT_EQ(chromium[13], QString(16, ' ') + "set t to active tab of w");
    EXPECT_EQ(chromium[16], QString(16, ' ') + "set allTitles to (title of every tab of w) as text");
    EXPECT_TRUE(chromium[18].endsWith("& fs & (title of t) & fs & allURLs & fs & allTitles"));
    EXPECT_EQ(chromium[26], "end timeout");
    const QStringList safari =
        BrowserInspector::windowsSource("com.apple.Safari", BrowserInspector::Engine::safari).split('\n');
    ASSERT_EQ(safari.size(), 27);
    EXPECT_EQ(safari[11], QString(20, ' ')); // no mode in Safari
    EXPECT_EQ(safari[13], QString(16, ' ') + "set t to current tab of w");
    EXPECT_TRUE(safari[18].contains("(name of t)"));
    const QStringList arc =
        BrowserInspector::windowsSource("company.thebrowser.Browser", BrowserInspector::Engine::arc).split('\n');
    EXPECT_EQ(arc[11], QString(20, ' ') + "if incognito of w then set m to \"incognito\"");
}

TEST(BrowserAnswers, ActiveTabAnswers)
{
    struct Case {
        QString answer;
        std::optional<BrowserTab> tab;
    };
    const Case cases[] = {
        {"https://a.example/x" + US + "Page" + US + "normal", BrowserTab{"https://a.example/x", "Page", false}},
        {"https://a.example/x" + US + "Secret" + US + "incognito", BrowserTab{"https://a.example/x", "Secret", true}},
        {"https://a.example/x" + US + "Two fields", BrowserTab{"https://a.example/x", "Two fields", false}},
        {"https://a.example/x" + US + "" + US + "normal", BrowserTab{"https://a.example/x", "", false}},
        {"https://a.example/x" + US + "T" + US + "Incognito", BrowserTab{"https://a.example/x", "T", false}},
        {"" + US + "No address" + US + "normal", std::nullopt},
        {"just one field", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BrowserInspector::parseActiveTab(c.answer), c.tab) << c.answer.toStdString();
}

TEST(BrowserAnswers, WindowRecords)
{
    const QString first = QStringList{" 10 ", "20\t", "1450", "900", "normal", "https://a/1", "One",
                                      "https://a/1" + GS + "https://a/2" + GS + "https://a/3", "One" + GS + "Two"}
                              .join(US);
    const QString second = QStringList{"0", "0", "0", "0", "incognito", "https://p/", "Private", "https://p/", "Private",
                                       "extra field"}
                               .join(US);
    const QString broken = QStringList{"1", "2", "3", "4", "normal", "https://x/", "X", "https://x/"}.join(US);
    const QString odd = QStringList{"abc", "1e400", "", "nan", "normal", "", "", "", ""}.join(US);
    const QList<BrowserWindow> windows = BrowserInspector::parseWindows(first + RS + broken + RS + second + RS + odd);
    ASSERT_EQ(windows.size(), 3);

    EXPECT_EQ(windows[0].bounds, QRectF(10, 20, 1440, 880));
    EXPECT_FALSE(windows[0].isPrivate);
    EXPECT_EQ(windows[0].activeTab, (BrowserTab{"https://a/1", "One", false}));
    ASSERT_EQ(windows[0].tabs.size(), 2); // as many as the shorter list
    EXPECT_EQ(windows[0].tabs[1], (BrowserTab{"https://a/2", "Two", false}));

    EXPECT_TRUE(windows[1].isPrivate);
    EXPECT_EQ(windows[1].bounds, QRectF(0, 0, 0, 0));
    EXPECT_TRUE(windows[1].activeTab.isPrivate);
    ASSERT_EQ(windows[1].tabs.size(), 1);
    EXPECT_TRUE(windows[1].tabs[0].isPrivate);

    EXPECT_EQ(windows[2].bounds, QRectF(0, 0, 0, 0)); // unreadable numbers count as 0
    ASSERT_EQ(windows[2].tabs.size(), 1);             // an empty field is one empty item
    EXPECT_EQ(windows[2].tabs[0], (BrowserTab{"", "", false}));

    EXPECT_TRUE(BrowserInspector::parseWindows(broken).isEmpty());
}

TEST(BrowserInspectorRuns, CompilesOnceAndAsksOnlyScriptableBrowsers)
{
    Harness h;
    h.answer("com.google.Chrome", text("https://a/" + US + "A" + US + "normal"));
    h.answer("com.google.Chrome", text("https://b/" + US + "B" + US + "incognito"));
    EXPECT_EQ(h.inspector.activeTab("com.google.Chrome"), (BrowserTab{"https://a/", "A", false}));
    EXPECT_EQ(h.inspector.activeTab("com.google.Chrome"), (BrowserTab{"https://b/", "B", true}));
    EXPECT_EQ(h.runner->compiled.size(), 1);
    EXPECT_FALSE(h.inspector.activeTab("org.mozilla.firefox"));
    EXPECT_FALSE(h.inspector.windows("org.mozilla.firefox"));
    EXPECT_FALSE(h.inspector.activeTab("org.gnome.Terminal"));
    EXPECT_EQ(h.runner->ran, (QList<QString>{"com.google.Chrome", "com.google.Chrome"}));

    // An empty answer (no windows) and an error give none.
    h.answer("com.apple.Safari", text(""));
    h.answer("com.apple.Safari", Outcome{std::nullopt, -1712});
    h.answer("com.apple.Safari", Outcome{std::nullopt, 0});
    EXPECT_FALSE(h.inspector.windows("com.apple.Safari"));
    EXPECT_FALSE(h.inspector.windows("com.apple.Safari"));
    EXPECT_FALSE(h.inspector.windows("com.apple.Safari"));
    EXPECT_EQ(h.runner->ran.count("com.apple.Safari"), 3); // a time-out sets no back-off
}

TEST(BrowserInspectorRuns, FailedCompileIsNotCachedAndIsRetried)
{
    Harness h;
    h.runner->compiles = false;
    EXPECT_FALSE(h.inspector.activeTab("com.brave.Browser"));
    EXPECT_FALSE(h.inspector.script("com.brave.Browser", BrowserInspector::Engine::chromium));
    h.runner->compiles = true;
    h.answer("com.brave.Browser", text("https://x/" + US + "X"));
    EXPECT_TRUE(h.inspector.activeTab("com.brave.Browser"));
    EXPECT_EQ(h.runner->compiled.size(), 3);
}

TEST(BrowserInspectorRuns, RefusalBacksOffForThirtySecondsPerBrowser)
{
    Harness h;
    h.answer("com.google.Chrome", Outcome{std::nullopt, ScriptRunner::notAuthorized});
    EXPECT_FALSE(h.inspector.activeTab("com.google.Chrome"));
    h.now += std::chrono::seconds(29);
    EXPECT_FALSE(h.inspector.activeTab("com.google.Chrome"));
    EXPECT_FALSE(h.inspector.windows("com.google.Chrome")); // shared by both scripts
    EXPECT_EQ(h.runner->ran.size(), 1);

    h.answer("com.vivaldi.Vivaldi", text("https://v/" + US + "V"));
    EXPECT_TRUE(h.inspector.activeTab("com.vivaldi.Vivaldi")); // others unaffected

    h.now += std::chrono::seconds(1);
    h.answer("com.google.Chrome", text("https://c/" + US + "C"));
    EXPECT_EQ(h.inspector.activeTab("com.google.Chrome"), (BrowserTab{"https://c/", "C", false}));
}

TEST(BrowserInspectorRuns, AnUndecidedBrowserIsNotReadButPrivateWindowsStayPrivate)
{
    bool isPrivate = false;
    QStringList asked;
    BrowserInspector inspector(std::make_shared<LinuxScriptRunner>(), [&](const QString &id) {
        asked << id;
        return isPrivate;
    });
    EXPECT_FALSE(inspector.activeTab("com.google.Chrome"));
    EXPECT_FALSE(inspector.windows("com.google.Chrome"));
    EXPECT_FALSE(inspector.activeTab("org.mozilla.firefox"));
    isPrivate = true;
    EXPECT_EQ(inspector.activeTab("com.google.Chrome"), (BrowserTab{"", "", true}));
    EXPECT_EQ(inspector.activeTab("org.mozilla.firefox"), (BrowserTab{"", "", true}));
    EXPECT_FALSE(inspector.activeTab("org.gnome.Terminal")); // not a browser: never asked
    EXPECT_FALSE(asked.contains("org.gnome.Terminal"));
}

TEST(BrowserTitles, PrivateWindowsAreToldByTitleOrClass)
{
    const std::pair<const char *, bool> titles[] = {
        {"Inbox - Google Chrome (Incognito)", true},
        {"New Incognito Tab - Chromium", true},
        {"Page — Mozilla Firefox Private Browsing", true},
        {"Page - Personal - Microsoft Edge [InPrivate]", true},
        {"Page - Brave (Private)", true},
        {"Page - Opera (Private)", true},
        {"Page - Google Chrome", false},
        {"Privateer review - Firefox", false},
        {"", false},
    };
    for (const auto &[title, expected] : titles)
        EXPECT_EQ(BrowserInspector::isPrivateWindow(title, {}), expected) << title;
    EXPECT_TRUE(BrowserInspector::isPrivateWindow("Web", WindowHints{.wmInstance = "epiphany-incognito"}));
}

TEST(BrowserTitles, StripsATrailingBrowserName)
{
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"Docs - Google Chrome", "Google Chrome", "Docs"},
        {"Inbox - Mail - Google Chrome - Work", "Google Chrome", "Inbox - Mail"},
        {"Release notes \u2013 Safari", "Safari", "Release notes"},
        {"X - Firefox", "Firefox", "X"},
        {"X - Firefox Nightly", "Firefox", "X - Firefox Nightly"},
        {"A - Firefox is great - B", "Firefox", "A - Firefox is great - B"},
        {"A - Firefox - B", "Firefox", "A"},
        {"A - Firefox, again", "Firefox", "A - Firefox, again"},
        {"Page \u2014 Mozilla Firefox", "Firefox Web Browser", "Page"},
        {"Page - Microsoft\u200b Edge", "Microsoft Edge", "Page"},
        {"Notes - My Browser", "My Browser", "Notes"},
        {"Start - LibreWolf", "LibreWolf", "Start"},
        {"No browser here", "Firefox", "No browser here"},
        {"", "Firefox", ""},
    };
    for (const auto &[title, app, expected] : cases)
        EXPECT_EQ(BrowserInspector::stripBrowserName(title, app), expected) << title;
}
