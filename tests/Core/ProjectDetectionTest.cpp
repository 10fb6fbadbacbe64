#include "Core/ProjectDetection.h"

#include "Platform/AppEvents.h"
#include "Platform/Settings.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace pellmora;

namespace {

std::optional<QString> optText(const char *s)
{
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

std::string show(const std::optional<QString> &s)
{
    return s ? ("\"" + s->toStdString() + "\"") : std::string("none");
}

constexpr const char *vscode = "com.microsoft.VSCode";
constexpr const char *xcode = "com.apple.dt.Xcode";
constexpr const char *terminal = "com.apple.Terminal";

} // namespace

TEST(ProjectDetector, Segments)
{
    const std::pair<const char *, QStringList> cases[] = {
        {"main.ts \xE2\x80\x94 shop \xE2\x80\x94 Code", {"main.ts", "shop", "Code"}},
        {"a - b \xE2\x80\x93 c", {"a - b", "c"}}, // the first kind that divides wins
        {"code-review", {"code-review"}},
        {"  lonely\t", {"lonely"}},
        {" \xE2\x80\x94 x \xE2\x80\x94  \xE2\x80\x94 y", {"x", "y"}},
        {"x \xE2\x80\x94 ", {"x \xE2\x80\x94"}}, // one part only: no split
        {"", {""}},
    };
    for (const auto &[title, parts] : cases)
        EXPECT_EQ(ProjectDetector::segments(QString::fromUtf8(title)), parts) << title;
}

TEST(ProjectDetector, Detect)
{
    struct {
        const char *bundleID;
        const char *appName;
        const char *title;
        const char *expected;
    } const cases[] = {
        // Editors of the VS Code family.
        {vscode, "Code", "main.ts \xE2\x80\x94 shop \xE2\x80\x94 Visual Studio Code", "shop"},
        {vscode, "Code", "main.ts \xE2\x80\x94 shop", "shop"},
        {vscode, "Code", "shop", "shop"},
        {vscode, "Code", "main.ts", nullptr},
        {vscode, "Code", "Welcome", nullptr},
        {vscode, "Code", "main.ts \xE2\x80\x94 shop (Workspace)", "shop"},
        {vscode, "Code", "shop.code-workspace", "shop"},
        {vscode, "Code", "app [SSH: devbox]", "app"},
        {vscode, "Code", "[Extension Development Host] main.ts \xE2\x80\x94 ext \xE2\x80\x94 Code", "ext"},
        {vscode, "Code", "Code", nullptr},
        {vscode, "Code", "README \xE2\x80\x94 Shop", "Shop"},
        {vscode, "Code", ".env", ".env"}, // a hidden file's dot is no extension
        {"com.example.unknown", "CURSOR", "index.js \xE2\x80\x94 blog \xE2\x80\x94 Cursor", "blog"},
        {"com.vscodium", "VSCodium", "notes.md \xE2\x80\x94 vault", "vault"},
        // Editors whose title starts with the project.
        {xcode, "Xcode", "shop \xE2\x80\x94 notes.txt", "shop"},
        {xcode, "Xcode", "  MyApp  ", "MyApp"},
        {xcode, "Xcode", "MyApp.xcodeproj", "MyApp"},
        {xcode, "Xcode", "Big.xcworkspace \xE2\x80\x94 Edited", "Big"},
        {"dev.zed.Zed", "Zed", "api \xE2\x80\x94 src/main.rs", "api"},
        {"com.google.android.studio", "Android Studio", "tracker \xE2\x80\x93 MainActivity.kt", "tracker"},
        {"com.panic.Nova", "Nova", "site", "site"},
        {"com.jetbrains.intellij", "IntelliJ IDEA", "backend \xE2\x80\x93 Service.java", "backend"},
        {"jetbrains-pycharm-ce", "PyCharm", "scraper \xE2\x80\x93 main.py", "scraper"},
        // Sublime Text.
        {"com.sublimetext.4", "Sublime Text", "notes.txt (shop) - Sublime Text", "shop"},
        {"com.sublimetext.4", "Sublime Text", "notes.txt - Sublime Text", nullptr},
        {"com.sublimetext.3", "Sublime Text", "a (b) (c)", "c"},
        {"com.sublimetext.4", "Sublime Text", "x) (y", nullptr},
        // Terminals: the last path wins, then "project — shell".
        {terminal, "Terminal", "host: ~/code/shop", "shop"},
        {terminal, "Terminal", "~/code/shop/", "shop"},
        {terminal, "Terminal", "/srv/one \xE2\x80\x94 vim /etc/two", "two"},
        {terminal, "Terminal", "~ \xE2\x80\x94 zsh", nullptr},
        {terminal, "Terminal", "~/", nullptr},
        {terminal, "Terminal", "web \xE2\x80\x94 -zsh \xE2\x80\x94 ~/", "web"},
        {terminal, "Terminal", "shop \xE2\x80\x94 zsh \xE2\x80\x94 80\xC3\x97" "24", "shop"},
        {terminal, "Terminal", "shop \xE2\x80\x94 vim", nullptr},
        {terminal, "Terminal", "api \xE2\x80\x94 ~ \xE2\x80\x94 bash", nullptr},
        {terminal, "Terminal", "api \xE2\x80\x93 fish", "api"},
        {terminal, "Terminal", "~/Downloads", nullptr},
        {terminal, "Terminal", "/", nullptr},
        {"com.googlecode.iterm2", "iTerm2", "(~/src/blog)", "blog"},
        {"com.mitchellh.ghostty", "Ghostty", "~/work/api|logs", "api"},
        {"org.gnome.Terminal", "Terminal", "me@box: ~/projects/tracker", "tracker"},
        {"org.kde.konsole", "Konsole", "shop - bash", "shop"},
        {"kitty", "kitty", "nvim ~/dots/config.lua", "config.lua"},
        // Anything else, and empty or blank titles.
        {"com.apple.Safari", "Safari", "~/code/shop", nullptr},
        {vscode, "Code", "", nullptr},
        {xcode, "Xcode", " \t ", nullptr},
    };
    for (const auto &c : cases) {
        const auto got = ProjectDetector::detect(QString::fromUtf8(c.bundleID), QString::fromUtf8(c.appName),
                                                 QString::fromUtf8(c.title));
        EXPECT_EQ(got, optText(c.expected)) << c.bundleID << " | " << c.title << " gave " << show(got);
    }
}

TEST(ProjectDetector, NameLengthLimit)
{
    const QString eighty(80, u'p');
    EXPECT_EQ(ProjectDetector::detect(xcode, "Xcode", eighty), eighty);
    EXPECT_EQ(ProjectDetector::detect(xcode, "Xcode", eighty + u'p'), std::nullopt);
    // Characters, not code units: 80 accented letters written with combining marks fit.
    QString accented;
    for (int i = 0; i < 80; ++i)
        accented += QStringLiteral("e\u0301");
    EXPECT_EQ(ProjectDetector::detect(xcode, "Xcode", accented), accented);
}

TEST(ProjectDetector, HomeFolderByLoginNameIsNoProject)
{
    const passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const QString login = QString::fromLocal8Bit(pw->pw_name);
    EXPECT_EQ(ProjectDetector::detect(terminal, "Terminal", QStringLiteral("me@box: /home/") + login),
              std::nullopt);
    EXPECT_EQ(ProjectDetector::detect(terminal, "Terminal", QStringLiteral("/home/") + login + QStringLiteral("/shop")),
              QStringLiteral("shop"));
}

// ---- Rules ---------------------------------------------------------------------------------

namespace {

ProjectRule rule(const char *keyword, const char *project)
{
    return ProjectRule::create(QString::fromUtf8(keyword), QString::fromUtf8(project));
}

} // namespace

TEST(ProjectRules, Resolve)
{
    struct {
        const char *what;
        QList<ProjectRule> rules;
        const char *title;
        const char *url;
        const char *detected;
        const char *expected;
    } const cases[] = {
        {"no rules keep detection", {}, "anything", nullptr, "shop", "shop"},
        {"no rules keep no project", {}, "anything", nullptr, nullptr, nullptr},
        {"title match", {rule("invoice", "Billing")}, "Invoice 42.pdf", nullptr, nullptr, "Billing"},
        {"empty project removes", {rule("shop", "")}, "shop", nullptr, "shop", nullptr},
        {"blank project removes", {rule("shop", "  \t")}, "shop", nullptr, "shop", nullptr},
        {"renames detection", {rule("shop", "Shop")}, "main.ts", "https://x.dev/", "shop-frontend", "Shop"},
        {"trimmed keyword and project", {rule("  shop\t", "  Shop  ")}, "the shop page", nullptr, nullptr, "Shop"},
        {"blank keyword never matches", {rule("  ", "X")}, "  ", "  ", "  ", "  "},
        {"title ignores diacritics", {rule("caf\xC3\xA9", "Cafe")}, "CAFE menu", nullptr, nullptr, "Cafe"},
        {"title ignores them both ways", {rule("CAFE", "Cafe")}, "le caf\xC3\xA9", nullptr, nullptr, "Cafe"},
        {"decomposed title", {rule("caf\xC3\xA9", "Cafe")}, "Cafe\xCC\x81", nullptr, nullptr, "Cafe"},
        {"address keeps diacritics", {rule("caf\xC3\xA9", "Cafe")}, "x", "https://cafe.example/", nullptr, nullptr},
        {"address ignores case", {rule("GitHub.com/acme", "Acme")}, "x", "https://github.com/ACME/api", nullptr, "Acme"},
        {"address accent must match", {rule("cafe", "Cafe")}, "x", "https://example.com/caf\xC3\xA9", nullptr, nullptr},
        {"address accent in either form", {rule("caf\xC3\xA9", "Cafe")}, "x", "https://e.com/CAFE\xCC\x81", nullptr, "Cafe"},
        {"detected keeps diacritics", {rule("resume", "CV")}, "x", nullptr, "R\xC3\xA9sum\xC3\xA9", "R\xC3\xA9sum\xC3\xA9"},
        {"detected ignores case", {rule("SHOP", "Store")}, "x", nullptr, "my-shop", "Store"},
        {"no address: title and detected only", {rule("acme", "Acme")}, "x", nullptr, "y", "y"},
        {"first matching rule wins", {rule("shop", "General"), rule("shop-api", "API")}, "shop-api", nullptr, nullptr, "General"},
        {"later rule when the first misses", {rule("zzz", "Z"), rule("api", "API")}, "shop-api", nullptr, nullptr, "API"},
        // Titles of Latin letters and punctuation fold a character at a time, others as a whole:
        // both ways give the same answers.
        {"accents and a dash", {rule("fenetre \xE2\x80\x94 resume", "CV")}, "FEN\xC3\x8ATRE \xE2\x80\x94 R\xC3\xA9sum\xC3\xA9", nullptr, nullptr, "CV"},
        {"a dash is not a hyphen", {rule("a - b", "X")}, "a \xE2\x80\x94 b", nullptr, nullptr, nullptr},
        {"letters of other scripts", {rule("\xCF\x83\xCE\xBF\xCF\x86", "Greek")}, "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", nullptr, nullptr, "Greek"},
        {"Latin beside another script", {rule("cafe", "Cafe")}, "Caf\xC3\xA9 \xCE\xA3", nullptr, nullptr, "Cafe"},
        {"sharp s", {rule("STRA\xC3\x9F" "E", "Street")}, "stra\xC3\x9F" "e 1", nullptr, nullptr, "Street"},
        {"space with a canonical equivalent", {rule("a\xE2\x80\x82" "b", "Space")}, "A\xE2\x80\x80" "B", nullptr, nullptr, "Space"},
        {"stacked marks", {rule("o", "O")}, "\xC7\xAD", nullptr, nullptr, "O"},
        {"a spacing mark stays", {rule("\xE0\xA4\x95", "Ka")}, "\xE0\xA4\x95\xE0\xA4\x83", nullptr, nullptr, "Ka"},
        {"emoji beside accents", {rule("resume", "CV")}, "\xF0\x9F\x93\x84 r\xC3\xA9sum\xC3\xA9", nullptr, nullptr, "CV"},
        // Texts are walked once for all keywords: where a keyword starts, fits, or repeats.
        {"one letter at the very end", {rule("z", "Z")}, "abcz", nullptr, nullptr, "Z"},
        {"one letter nowhere", {rule("z", "Z")}, "abc", "https://e.com/abc", nullptr, nullptr},
        {"keyword longer than the text", {rule("window 12", "W")}, "window 1", "https://window1/", nullptr, nullptr},
        {"found at its second start", {rule("window 7", "W")}, "window 1 and window 7", nullptr, nullptr, "W"},
        {"address at its second start", {rule("/b/c", "C")}, "x", "https://e.com/b/x/b/c", nullptr, "C"},
        {"address at its very end", {rule("q", "Q")}, "x", "https://e.com/Q", nullptr, "Q"},
        {"units alike in their low byte", {rule("\xD0\xB1" "1", "B")}, "11", "https://e.com/11", nullptr, nullptr},
        {"another script in an address", {rule("\xD0\xB1" "1", "B")}, "x", "https://e.com/\xD0\x91" "1", nullptr, "B"},
    };
    for (const auto &c : cases) {
        const auto got = ProjectRules::resolve(c.rules, QString::fromUtf8(c.title), optText(c.url), optText(c.detected));
        EXPECT_EQ(got, optText(c.expected)) << c.what << " gave " << show(got);
    }
}

TEST(ProjectRules, APreparedListKeepsTheOrderOfManyRules)
{
    // Seventy rules: matches are kept 64 to a word, and the first matching rule still wins
    // whichever field it matched.
    QList<ProjectRule> rules;
    for (int i = 0; i < 70; ++i)
        rules << rule(QStringLiteral("key%1:").arg(i).toUtf8().constData(), QStringLiteral("P%1").arg(i).toUtf8().constData());
    const ProjectRuleMatcher matcher(rules);
    struct {
        const char *title;
        const char *url;
        const char *detected;
        const char *expected;
    } const cases[] = {
        {"key66: and key67:", nullptr, nullptr, "P66"},
        {"key66:", "https://e.com/key3:", nullptr, "P3"},
        {"key69:", nullptr, "key64:", "P64"},
        {"none", "https://e.com/", "kept", "kept"},
        {"K\xC3\xA9Y65:", nullptr, nullptr, "P65"},
    };
    for (const auto &c : cases) {
        const auto got = matcher.resolve(QString::fromUtf8(c.title), optText(c.url), optText(c.detected));
        EXPECT_EQ(got, optText(c.expected)) << c.title << " gave " << show(got);
        EXPECT_EQ(got, ProjectRules::resolve(rules, QString::fromUtf8(c.title), optText(c.url), optText(c.detected)));
    }
}

TEST(ProjectRules, EncodedFormAndRoundTrip)
{
    const QUuid id = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    const QList<ProjectRule> rules{{id, QStringLiteral("café \"x\""), QString()}, rule("b", "B")};
    const QByteArray json = ProjectRules::encode(rules);
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array[0].toObject().value("id").toString(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(array[0].toObject().value("keyword").toString(), QStringLiteral("café \"x\""));
    EXPECT_EQ(array[0].toObject().value("project").toString(), QString());
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_EQ(ProjectRules::decode(json), rules);
}

TEST(ProjectRules, MalformedStoredListsDecodeAsNothing)
{
    const char *const bad[] = {
        "",
        "not json",
        "{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"keyword\":\"a\",\"project\":\"b\"}",
        "[{\"keyword\":\"a\",\"project\":\"b\"}]",
        "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"project\":\"b\"}]",
        "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"keyword\":\"a\"}]",
        "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"keyword\":1,\"project\":\"b\"}]",
        "[{\"id\":\"not-a-uuid\",\"keyword\":\"a\",\"project\":\"b\"}]",
        "[{\"id\":\"{0F8FAD5B-D9CB-469F-A165-70867728950E}\",\"keyword\":\"a\",\"project\":\"b\"}]",
        "[\"a\"]",
        "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"keyword\":\"a\",\"project\":\"b\"}, 3]",
    };
    for (const char *json : bad)
        EXPECT_EQ(ProjectRules::decode(json), std::nullopt) << json;

    const auto ok = ProjectRules::decode(
        "[{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"keyword\":\"a\",\"project\":\"b\",\"extra\":true}]");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->size(), 1);
    EXPECT_EQ(ok->at(0).keyword, QStringLiteral("a"));
    EXPECT_EQ(ProjectRules::decode("[]"), QList<ProjectRule>());
}

TEST(ProjectRules, StoredRulesPersistAndAnnounceChanges)
{
    test::TempFolder dir;
    Settings settings(dir.file("Pellmora.conf"));
    QSignalSpy changes(&AppEvents::shared(), &AppEvents::activityDataDidChange);

    const QList<ProjectRule> list{rule("acme", "Acme"), rule("old", "")};
    {
        ProjectRules rules(settings);
        EXPECT_TRUE(rules.rules().isEmpty());
        rules.setRules(list);
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(rules.rules(), list);
    }
    // Stored as JSON data, not text.
    const QVariant stored = settings.value("projectRules");
    EXPECT_EQ(stored.typeId(), QMetaType::QByteArray);
    settings.sync();

    Settings reopened(dir.file("Pellmora.conf"));
    ProjectRules again(reopened);
    EXPECT_EQ(again.rules(), list);
    again.setRules({});
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(reopened.value("projectRules").toByteArray(), QByteArray("[]"));
}

TEST(ProjectRules, UnreadableStoredRulesStartEmptyAndAreReplaced)
{
    const QVariant unreadable[] = {
        QByteArray("[{\"keyword\":\"a\"}]"),
        QByteArray("\xff\xfe"),
        QStringLiteral("garbage"),
        QVariantMap{{"a", "b"}},
        17,
    };
    for (const QVariant &value : unreadable) {
        test::TempFolder dir;
        Settings settings(dir.file("Pellmora.conf"));
        settings.setValue("projectRules", value);
        ProjectRules rules(settings);
        EXPECT_TRUE(rules.rules().isEmpty()) << value.toString().toStdString();
        const QList<ProjectRule> list{rule("k", "P")};
        rules.setRules(list);
        EXPECT_EQ(ProjectRules::decode(settings.value("projectRules").toByteArray()), list);
    }

    // A list written as text (a hand-edited settings file) still reads.
    test::TempFolder dir;
    Settings settings(dir.file("Pellmora.conf"));
    settings.setValue("projectRules",
                      QStringLiteral("[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"keyword\":\"a\",\"project\":\"b\"}]"));
    EXPECT_EQ(ProjectRules(settings).rules().size(), 1);
}
