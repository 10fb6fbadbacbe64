#include "Core/Categorizer.h"

#include "Core/TextTools.h"
#include "Platform/AppEvents.h"
#include "Platform/Settings.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace pellmora;
using C = ActivityCategory;

namespace {

std::optional<QString> optText(const char *s)
{
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

const char *name(ActivityCategory c)
{
    static thread_local std::string text;
    text = rawValue(c).toStdString();
    return text.c_str();
}

class CategorizerStore : public ::testing::Test {
protected:
    test::TempFolder dir;
    Settings settings{dir.file("Pellmora.conf")};
    QSignalSpy changes{&AppEvents::shared(), &AppEvents::activityDataDidChange};
};

} // namespace

TEST(Categorizer, DomainLevels)
{
    const std::pair<const char *, QStringList> cases[] = {
        {"a.b.c.d:8080", {"a.b.c.d:8080", "a.b.c.d", "b.c.d", "c.d"}},
        {"b.c.d", {"b.c.d", "c.d"}},
        {"c.d", {"c.d"}},
        {"localhost:3000", {"localhost:3000", "localhost"}},
        {"localhost", {"localhost"}},
        {"a..b.c", {"a..b.c", "b.c"}},
        {"x.y.z:1:2", {"x.y.z:1:2", "x.y.z", "y.z"}},
    };
    for (const auto &[domain, levels] : cases)
        EXPECT_EQ(Categorizer::hierarchy(QString::fromUtf8(domain)), levels) << domain;
}

TEST(Categorizer, CategoryPrecedence)
{
    Categorizer::Snapshot snapshot;
    snapshot.domainOverrides = {
        {"google.com", C::social},       // parent of built-in sub-domains
        {"github.com", C::other},        // same level as a built-in entry
        {"localhost", C::development},
        {"intranet.example", C::work},
    };
    snapshot.appOverrides = {
        {"org.mozilla.firefox", C::learning},
        {"com.spotify.client", C::work},
    };

    struct {
        const char *bundleID;
        const char *domain;
        ActivityCategory expected;
    } const cases[] = {
        // A listed sub-domain decides at its own level, before any parent.
        {"com.google.Chrome", "docs.google.com", C::work},
        {"com.google.Chrome", "mail.google.com", C::communication},
        {"com.google.Chrome", "music.youtube.com", C::entertainment},
        // An unlisted sub-domain takes the nearest listed parent.
        {"com.google.Chrome", "api.stackoverflow.com", C::development},
        {"com.google.Chrome", "en.m.wikipedia.org", C::learning},
        {"com.google.Chrome", "old.reddit.com", C::social},
        // The user's parent override loses to a built-in sub-domain, wins below it.
        {"com.google.Chrome", "news.google.com", C::social},
        {"com.google.Chrome", "google.com", C::social},
        // A user override at the same level beats the built-in entry; built-in children still win.
        {"com.google.Chrome", "github.com", C::other},
        {"com.google.Chrome", "api.github.com", C::other},
        {"com.google.Chrome", "gist.github.com", C::development},
        // Any domain match beats the application's override.
        {"org.mozilla.firefox", "netflix.com", C::entertainment},
        {"org.mozilla.firefox", "wiki.intranet.example", C::work},
        // A port: the full domain, then the host.
        {"org.mozilla.firefox", "localhost:5173", C::development},
        // Nothing at any level: the application decides.
        {"org.mozilla.firefox", "unknown.example", C::learning},
        {"org.mozilla.firefox", "", C::learning},
        {"org.mozilla.firefox", nullptr, C::learning},
        {"com.google.Chrome", "unknown.example", C::other},
        {"com.spotify.client", nullptr, C::work},
        {"com.apple.Music", nullptr, C::entertainment},
        {"com.jetbrains.fleet", nullptr, C::development},
        {"unknown.app", nullptr, C::other},
    };
    for (const auto &c : cases) {
        const auto got = snapshot.category(QString::fromUtf8(c.bundleID), optText(c.domain));
        EXPECT_EQ(got, c.expected) << c.bundleID << " / " << (c.domain ? c.domain : "none") << " gave "
                                   << name(got);
    }
}

TEST(Categorizer, DefaultCategoryOfApplications)
{
    const std::pair<const char *, std::optional<C>> cases[] = {
        {"com.apple.dt.Xcode", C::development},
        {"com.mongodb.compass", C::development},
        {"com.mitchellh.ghostty", C::development},
        {"com.microsoft.Word", C::work},
        {"com.anthropic.claudefordesktop", C::learning},
        {"ru.keepcoder.Telegram", C::communication},
        {"com.colliderli.iina", C::entertainment},
        // Prefix rules, case-sensitive.
        {"com.jetbrains.intellij", C::development},
        {"com.microsoft.VSCodeExploration", C::development},
        {"com.apple.dt.Instruments2", C::development},
        {"com.adobe.Photoshop", C::work},
        {"com.Adobe.Photoshop", std::nullopt},
        {"com.jetbrains", std::nullopt},
        // Linux desktop-entry ids.
        {"org.gnome.Terminal", C::development},
        {"org.kde.konsole", C::development},
        {"kitty", C::development},
        {"org.kde.kate", C::development},
        {"jetbrains-pycharm-ce", C::development},
        {"libreoffice-calc", C::work},
        {"org.gnome.Evince", C::work},
        {"org.gnome.Evolution", C::communication},
        {"mpv", C::entertainment},
        {"org.mozilla.firefox", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[id, expected] : cases)
        EXPECT_EQ(Categorizer::defaultCategory(QString::fromUtf8(id)), expected) << id;
}

TEST(Categorizer, BuiltInDomainsAreRecordedForms)
{
    // Every entry must be reachable: exactly what URLTools records for an address on that site.
    const auto &domains = Categorizer::defaultDomains();
    ASSERT_FALSE(domains.isEmpty());
    for (auto it = domains.begin(); it != domains.end(); ++it) {
        EXPECT_EQ(URLTools::domain(QStringLiteral("https://") + it.key() + QStringLiteral("/")), it.key())
            << it.key().toStdString();
        EXPECT_NE(it.value(), C::other) << it.key().toStdString();
    }
}

TEST_F(CategorizerStore, OverridesPersistAndAnnounceChanges)
{
    {
        Categorizer categorizer(settings);
        EXPECT_TRUE(categorizer.snapshot().appOverrides.isEmpty());

        categorizer.setCategoryForApp(C::entertainment, QStringLiteral("com.Example.App "));
        categorizer.setCategoryForDomain(C::social, QStringLiteral(" \tNews.Example.COM  "));
        categorizer.setCategoryForDomain(C::work, QStringLiteral("example.org"));
        categorizer.setCategoryForDomain(std::nullopt, QStringLiteral("EXAMPLE.org"));
        EXPECT_EQ(changes.count(), 4);

        const auto snapshot = categorizer.snapshot();
        EXPECT_EQ(snapshot.appOverrides, (Categorizer::CategoryMap{{"com.Example.App ", C::entertainment}}));
        EXPECT_EQ(snapshot.domainOverrides, (Categorizer::CategoryMap{{"news.example.com", C::social}}));
        EXPECT_EQ(categorizer.appOverride(QStringLiteral("com.Example.App ")), C::entertainment);
        EXPECT_EQ(categorizer.appOverride(QStringLiteral("com.example.app")), std::nullopt);
    }
    // Stored as a map of raw values.
    EXPECT_EQ(settings.value("appCategoryOverrides").toMap(),
              (QVariantMap{{"com.Example.App ", QStringLiteral("entertainment")}}));
    EXPECT_EQ(settings.value("domainCategoryOverrides").toMap(),
              (QVariantMap{{"news.example.com", QStringLiteral("social")}}));

    // A fresh categorizer on the same file (and after a reopen) reads them back.
    settings.sync();
    Settings reopened(dir.file("Pellmora.conf"));
    Categorizer again(reopened);
    EXPECT_EQ(again.snapshot().category(QStringLiteral("x"), QStringLiteral("a.news.example.com")), C::social);
    EXPECT_EQ(again.snapshot().category(QStringLiteral("com.Example.App "), std::nullopt), C::entertainment);
}

TEST_F(CategorizerStore, EmptyDomainChangesNothing)
{
    Categorizer categorizer(settings);
    categorizer.setCategoryForDomain(C::work, QStringLiteral(" \t  "));
    categorizer.setCategoryForDomain(C::work, QString());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(settings.contains("domainCategoryOverrides"));
}

TEST_F(CategorizerStore, RemovingAMissingOverrideStillWritesAndPosts)
{
    Categorizer categorizer(settings);
    categorizer.setCategoryForApp(std::nullopt, QStringLiteral("never.set"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(settings.contains("appCategoryOverrides"));
    EXPECT_TRUE(settings.value("appCategoryOverrides").toMap().isEmpty());
}

TEST_F(CategorizerStore, BadStoredValues)
{
    struct {
        const char *what;
        QVariant stored;
        Categorizer::CategoryMap expected;
    } const cases[] = {
        {"unknown raw values dropped", QVariantMap{{"a.com", "social"}, {"b.com", "Social"}, {"c.com", "games"}},
         {{"a.com", C::social}}},
        {"any non-text value voids the map", QVariantMap{{"a.com", "social"}, {"b.com", 3}}, {}},
        {"nested map voids the map", QVariantMap{{"a.com", QVariantMap{{"x", "work"}}}}, {}},
        {"a number", 42, {}},
        {"plain text", QStringLiteral("development"), {}},
        {"broken JSON text", QStringLiteral("{\"a.com\": \"work\""), {}},
        {"JSON array text", QStringLiteral("[\"work\"]"), {}},
        {"JSON object text", QStringLiteral("{\"a.com\": \"work\", \"b.com\": \"nope\"}"), {{"a.com", C::work}}},
        {"JSON object with a number", QStringLiteral("{\"a.com\": \"work\", \"b.com\": 1}"), {}},
        {"nothing stored", QVariant(), {}},
    };
    for (const auto &c : cases) {
        settings.remove("domainCategoryOverrides");
        if (c.stored.isValid())
            settings.setValue("domainCategoryOverrides", c.stored);
        settings.sync();
        Settings reread(dir.file("Pellmora.conf"));
        Categorizer categorizer(reread);
        EXPECT_EQ(categorizer.snapshot().domainOverrides, c.expected) << c.what;
    }
}

TEST_F(CategorizerStore, NextChangeRewritesDroppedEntriesAway)
{
    settings.setValue("appCategoryOverrides", QVariantMap{{"a", "work"}, {"b", "bogus"}});
    Categorizer categorizer(settings);
    categorizer.setCategoryForApp(C::learning, QStringLiteral("c"));
    EXPECT_EQ(settings.value("appCategoryOverrides").toMap(),
              (QVariantMap{{"a", QStringLiteral("work")}, {"c", QStringLiteral("learning")}}));
}

TEST_F(CategorizerStore, ReadersAndWritersOnSeveralThreads)
{
    Categorizer categorizer(settings);
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            categorizer.setCategoryForDomain(i % 2 ? C::work : C::social, QStringLiteral("site%1.com").arg(i % 10));
    });
    std::thread reader([&] {
        for (int i = 0; i < 2000; ++i) {
            const auto snapshot = categorizer.snapshot();
            ASSERT_LE(snapshot.domainOverrides.size(), 10);
        }
    });
    writer.join();
    reader.join();
    const auto snapshot = categorizer.snapshot();
    EXPECT_EQ(snapshot.domainOverrides.size(), 10);
    EXPECT_EQ(snapshot.domainOverrides.value("site1.com"), C::work);
    EXPECT_EQ(Categorizer::decodeOverrides(settings.value("domainCategoryOverrides")), snapshot.domainOverrides);
}
