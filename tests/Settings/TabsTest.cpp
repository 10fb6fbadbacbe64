#include "SettingsFixture.h"

#include "Core/AppInfo.h"
#include "UI/Kit/Components.h"
#include "UI/Settings/AboutSettings.h"
#include "UI/Settings/CategoryRowDelegate.h"
#include "UI/Settings/CategorySettings.h"
#include "UI/Settings/PermissionsSettings.h"
#include "UI/Settings/ProjectSettings.h"
#include "UI/Kit/ProjectRulesEditor.h"
#include "UI/Kit/TextLabel.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QHelpEvent>
#include <QToolTip>

namespace pellmora::test {
namespace {

// --- Categories

class CategorySettingsTest : public SettingsFixture {
protected:
    void loadInto(CategorySettings &tab)
    {
        QSignalSpy loaded(&tab, &CategorySettings::loaded);
        tab.load();
        ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
    }
    QStringList shownIds(CategorySettings &tab)
    {
        QStringList ids;
        for (int r = 0; r < tab.filterModel()->rowCount(); ++r)
            ids << tab.filterModel()->index(r, 0).data(CategoryListModel::IdRole).toString();
        return ids;
    }
    int sourceRowOf(CategorySettings &tab, const QString &id)
    {
        for (int r = 0; r < tab.model()->rowCount(); ++r)
            if (tab.model()->row(r).id == id)
                return r;
        return -1;
    }
};

TEST_F(CategorySettingsTest, ListsAppsAndSitesLongestFirstAndFiltersByNameOrId)
{
    record(QStringLiteral("org.gnome.Evolution"), 1000, 1600, QStringLiteral("Inbox"));
    record(QStringLiteral("com.example.Post"), 2000, 4000, QStringLiteral("Letters"));
    record(QStringLiteral("org.mozilla.firefox"), 5000, 5900, QStringLiteral("Docs"),
           QStringLiteral("https://www.mail.example.org/a"));
    database->insert(ActivitySample { QStringLiteral("org.x.Mailspring"), QStringLiteral("Mailspring"),
                                      QStringLiteral("t"), std::nullopt, std::nullopt, std::nullopt,
                                      SessionKind::focus },
                     Timestamp::fromSecondsSince1970(6000), Timestamp::fromSecondsSince1970(6100));
    CategorySettings tab(services);
    EXPECT_EQ(tab.model()->rowCount(), 0);
    loadInto(tab);
    EXPECT_EQ(shownIds(tab), (QStringList { "com.example.Post", "org.mozilla.firefox", "org.gnome.Evolution",
                                            "org.x.Mailspring" }));
    EXPECT_FALSE(tab.addRow()->isVisibleTo(&tab));

    // " mail " matches Mailspring by name and Evolution by nothing; Post matches by neither.
    tab.filterField()->setText(QStringLiteral(" MAIL\t"));
    EXPECT_EQ(shownIds(tab), (QStringList { "org.x.Mailspring" }));
    tab.filterField()->setText(QStringLiteral("gnome"));
    EXPECT_EQ(shownIds(tab), (QStringList { "org.gnome.Evolution" }));
    tab.filterField()->clear();
    EXPECT_EQ(shownIds(tab).size(), 4);

    tab.websitesButton()->click();
    EXPECT_EQ(tab.kind(), CategoryKind::websites);
    EXPECT_EQ(shownIds(tab), (QStringList { "mail.example.org" }));
    EXPECT_TRUE(tab.addRow()->isVisibleTo(&tab));
}

TEST_F(CategorySettingsTest, AnEmptyHistoryListsNothingAndStillOffersToAddASite)
{
    CategorySettings tab(services);
    loadInto(tab);
    EXPECT_EQ(tab.model()->rowCount(), 0);
    tab.setKind(CategoryKind::websites);
    EXPECT_EQ(tab.model()->rowCount(), 0);
    EXPECT_TRUE(tab.addRow()->isVisibleTo(&tab));
}

TEST_F(CategorySettingsTest, PickingAndResettingACategoryStoresTheOverride)
{
    record(QStringLiteral("com.microsoft.VSCode"), 1000, 1600);
    record(QStringLiteral("org.unknown.Thing"), 2000, 2100);
    CategorySettings tab(services);
    loadInto(tab);
    const int code = sourceRowOf(tab, QStringLiteral("com.microsoft.VSCode"));
    const int thing = sourceRowOf(tab, QStringLiteral("org.unknown.Thing"));
    const QModelIndex codeIndex = tab.model()->index(code);
    EXPECT_EQ(ActivityCategory(codeIndex.data(CategoryListModel::CategoryRole).toInt()), ActivityCategory::development);
    EXPECT_FALSE(codeIndex.data(CategoryListModel::OverriddenRole).toBool());
    EXPECT_EQ(ActivityCategory(tab.model()->index(thing).data(CategoryListModel::CategoryRole).toInt()),
              ActivityCategory::other);

    // Through the row's menu, as the user picks.
    QMenu *menu = tab.categoryMenu(tab.filterModel()->mapFromSource(codeIndex).row());
    ASSERT_NE(menu, nullptr);
    QAction *social = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("Social Media"))
            social = a;
    ASSERT_NE(social, nullptr);
    social->trigger();
    delete menu;
    EXPECT_EQ(settings->value(QStringLiteral("appCategoryOverrides")).toMap().value(QStringLiteral("com.microsoft.VSCode")),
              QStringLiteral("social"));
    EXPECT_TRUE(tab.model()->index(code).data(CategoryListModel::OverriddenRole).toBool());

    // The built-in category chosen again still counts as the user's own.
    tab.setCategory(ActivityCategory::development, code);
    EXPECT_TRUE(tab.model()->index(code).data(CategoryListModel::OverriddenRole).toBool());

    tab.setCategory(std::nullopt, code);
    EXPECT_FALSE(tab.model()->index(code).data(CategoryListModel::OverriddenRole).toBool());
    EXPECT_FALSE(settings->value(QStringLiteral("appCategoryOverrides")).toMap().contains(QStringLiteral("com.microsoft.VSCode")));
    EXPECT_EQ(ActivityCategory(tab.model()->index(code).data(CategoryListModel::CategoryRole).toInt()),
              ActivityCategory::development);
}

TEST_F(CategorySettingsTest, ClickingThePickerOpensTheMenuAndTheResetButtonResets)
{
    record(QStringLiteral("org.unknown.Thing"), 2000, 2100);
    CategorySettings tab(services);
    tab.resize(680, 560);
    tab.show();
    ASSERT_TRUE(waitUntil([&] { return tab.model()->rowCount() == 1; }));
    tab.setCategory(ActivityCategory::learning, 0);
    const QRect row = tab.list()->visualRect(tab.filterModel()->index(0, 0));
    QTest::mouseClick(tab.list()->viewport(), Qt::LeftButton, {}, CategoryRowDelegate::resetRect(row).center());
    EXPECT_FALSE(tab.model()->index(0).data(CategoryListModel::OverriddenRole).toBool());
    EXPECT_TRUE(categorizer->snapshot().appOverrides.isEmpty());
}

TEST_F(CategorySettingsTest, TheResetArrowSaysResetToDefaultAndARowItsWholeName)
{
    record(QStringLiteral("org.unknown.Thing"), 2000, 2100);
    CategorySettings tab(services);
    tab.resize(680, 560);
    tab.show();
    ASSERT_TRUE(waitUntil([&] { return tab.model()->rowCount() == 1; }));
    tab.setCategory(ActivityCategory::learning, 0);
    const QRect row = tab.list()->visualRect(tab.filterModel()->index(0, 0));
    const auto tipAt = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, tab.list()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(tab.list()->viewport(), &help);
        const QString text = QToolTip::text();
        QToolTip::hideText();
        return text;
    };
    EXPECT_EQ(tipAt(CategoryRowDelegate::resetRect(row).center()), QStringLiteral("Reset to default"));
    EXPECT_TRUE(tipAt(QPoint(row.left() + 60, row.center().y())).startsWith(QStringLiteral("org.unknown.Thing")));
}

TEST(CategoryListModel, WebsitesLookUpEachLevelOverrideFirstThenBuiltIn)
{
    Categorizer::Snapshot snapshot;
    snapshot.domainOverrides.insert(QStringLiteral("example.org"), ActivityCategory::learning);
    snapshot.domainOverrides.insert(QStringLiteral("youtube.com"), ActivityCategory::work);
    const auto w = CategoryKind::websites;
    // The parent's override shows, but the row is not overridden itself.
    EXPECT_EQ(CategoryListModel::category(snapshot, w, QStringLiteral("docs.example.org")), ActivityCategory::learning);
    EXPECT_FALSE(CategoryListModel::isOverridden(snapshot, w, QStringLiteral("docs.example.org")));
    EXPECT_TRUE(CategoryListModel::isOverridden(snapshot, w, QStringLiteral("example.org")));
    EXPECT_EQ(CategoryListModel::category(snapshot, w, QStringLiteral("nothing.invalid")), ActivityCategory::other);
    // A built-in entry of a more specific level wins over a parent's override.
    const Categorizer::CategoryMap &builtIn = Categorizer::defaultDomains();
    for (auto it = builtIn.begin(); it != builtIn.end(); ++it) {
        if (it.key().count(u'.') < 2)
            continue;
        const QString parent = Categorizer::hierarchy(it.key()).constLast();
        Categorizer::Snapshot s;
        s.domainOverrides.insert(parent, it.value() == ActivityCategory::other ? ActivityCategory::work
                                                                               : ActivityCategory::other);
        EXPECT_EQ(CategoryListModel::category(s, w, it.key()), it.value()) << it.key().toStdString();
        break;
    }
}

TEST_F(CategorySettingsTest, AddingAWebsiteStoresItsHostAndPutsItOnTop)
{
    EXPECT_EQ(CategorySettings::domainToAdd(QStringLiteral("  Docs.Example.COM/path/x  ")), QStringLiteral("docs.example.com"));
    EXPECT_EQ(CategorySettings::domainToAdd(QStringLiteral("https://www.news.example/a?b")), QStringLiteral("news.example"));
    EXPECT_EQ(CategorySettings::domainToAdd(QStringLiteral("www.news.example")), QStringLiteral("news.example"));
    EXPECT_EQ(CategorySettings::domainToAdd(QStringLiteral(" \t ")), std::nullopt);
    EXPECT_EQ(CategorySettings::domainToAdd(QStringLiteral("ftp://files.example")), QStringLiteral("ftp://files.example"));

    record(QStringLiteral("org.mozilla.firefox"), 1000, 2000, QStringLiteral("x"), QStringLiteral("https://listed.example/"));
    CategorySettings tab(services);
    loadInto(tab);
    tab.setKind(CategoryKind::websites);
    EXPECT_FALSE(tab.addButton()->isEnabled());
    tab.domainField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(tab.addButton()->isEnabled());
    QTest::keyClick(tab.domainField(), Qt::Key_Return);
    EXPECT_TRUE(categorizer->snapshot().domainOverrides.isEmpty());

    tab.newCategoryPicker()->setCurrentIndex(int(ActivityCategory::entertainment));
    tab.domainField()->setText(QStringLiteral("New.Example/page"));
    EXPECT_TRUE(tab.addButton()->isEnabled());
    QTest::keyClick(tab.domainField(), Qt::Key_Return);
    EXPECT_EQ(tab.model()->row(0).id, QStringLiteral("new.example"));
    EXPECT_EQ(tab.model()->index(0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("new.example, 0s, Entertainment"));
    EXPECT_EQ(settings->value(QStringLiteral("domainCategoryOverrides")).toMap().value(QStringLiteral("new.example")),
              QStringLiteral("entertainment"));
    EXPECT_TRUE(tab.domainField()->text().isEmpty());
    EXPECT_EQ(tab.newCategoryPicker()->currentIndex(), int(ActivityCategory::entertainment));

    // One already listed gets no second row, only the new category.
    tab.domainField()->setText(QStringLiteral("listed.example"));
    tab.addButton()->click();
    EXPECT_EQ(tab.model()->rowCount(), 2);
    EXPECT_EQ(ActivityCategory(tab.model()->index(1).data(CategoryListModel::CategoryRole).toInt()),
              ActivityCategory::entertainment);
}

// --- Permissions

TEST_F(SettingsFixture, PermissionsShowEachBrowsersStateWithTheActionThatHelps)
{
    QList<BrowserPermission> browsers;
    bool granted = true;
    int polls = 0, refreshes = 0, openedPanes = 0;
    QList<QString> asked;
    services.accessibilityGranted = [&] { return granted; };
    services.browserPermissions = [&] { return browsers; };
    services.pollStatus = [&] { ++polls; };
    services.refreshBrowserPermissions = [&] { ++refreshes; };
    services.openPrivacyPane = [&](const QString &) { ++openedPanes; };
    services.requestBrowserAccess = [&](const BrowserApp &b) { asked << b.bundleID; };

    PermissionsSettings tab(services);
    tab.show();
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(tab.accessibilityState()->isVisible());
    EXPECT_FALSE(tab.grantButton()->isVisible());
    EXPECT_EQ(tab.accessibilitySymbol()->name(), QStringLiteral("checkmark.shield.fill"));
    const auto texts = [&] {
        QStringList out;
        for (TextLabel *l : tab.browserList()->findChildren<TextLabel *>())
            out << l->text();
        return out;
    };
    EXPECT_EQ(texts(), (QStringList { "No supported browsers found (Chrome, Chromium, Brave, Edge, Vivaldi, Opera)." }));
    tab.refreshButton()->click();
    EXPECT_EQ(refreshes, 2);

    // Allowed browsers (granted, closed, files not found) can be turned off; the others allowed.
    using P = BrowserAccessProblem;
    browsers = { { { QStringLiteral("com.brave.Browser"), QStringLiteral("Brave") }, AutomationStatus::granted, P::none, true },
                 { { QStringLiteral("com.google.Chrome"), QStringLiteral("Chrome") }, AutomationStatus::denied, P::notFound, true },
                 { { QStringLiteral("org.chromium.Chromium"), QStringLiteral("<b>Chromium</b>") },
                   AutomationStatus::notRunning, P::none, true },
                 { { QStringLiteral("com.vivaldi.Vivaldi"), QStringLiteral("Vivaldi") }, AutomationStatus::notDetermined },
                 { { QStringLiteral("com.microsoft.edgemac"), QStringLiteral("Edge") }, AutomationStatus::denied, P::declined } };
    Q_EMIT services.browserPermissionsChanged();
    EXPECT_EQ(texts(), (QStringList { "Brave", "Allowed", "Chrome", "Denied: its session files were not found",
                                      "<b>Chromium</b>", "Open the browser to check", "Vivaldi", "Not yet allowed", "Edge",
                                      "Turned off" }));
    const auto row = [&](const char *id) { return tab.browserList()->findChild<QWidget *>(QString::fromLatin1(id)); };
    const auto buttonsOf = [&](const char *id) {
        QStringList out;
        for (QPushButton *b : row(id)->findChildren<QPushButton *>())
            out << b->text();
        return out;
    };
    EXPECT_EQ(buttonsOf("com.brave.Browser"), QStringList { "Turn Off" });
    EXPECT_EQ(buttonsOf("com.google.Chrome"), QStringList { "Turn Off" });
    EXPECT_EQ(buttonsOf("org.chromium.Chromium"), QStringList { "Turn Off" });
    EXPECT_EQ(buttonsOf("com.vivaldi.Vivaldi"), QStringList { "Allow" });
    EXPECT_EQ(buttonsOf("com.microsoft.edgemac"), QStringList { "Allow" });
    row("com.vivaldi.Vivaldi")->findChild<QPushButton *>()->click();
    row("com.microsoft.edgemac")->findChild<QPushButton *>()->click();
    EXPECT_EQ(asked, (QStringList { "com.vivaldi.Vivaldi", "com.microsoft.edgemac" }));
    // "Turn Off" takes the consent back in the settings and reads the states again.
    const int before = refreshes;
    row("com.brave.Browser")->findChild<QPushButton *>()->click();
    EXPECT_EQ(BrowserConsent::decision(*services.settings, QStringLiteral("com.brave.Browser")), false);
    EXPECT_EQ(refreshes, before + 1);
    EXPECT_EQ(openedPanes, 0);

    granted = false;
    Q_EMIT services.accessibilityChanged();
    EXPECT_FALSE(tab.accessibilityState()->isVisible());
    EXPECT_TRUE(tab.grantButton()->isVisible());
    EXPECT_EQ(tab.accessibilitySymbol()->name(), QStringLiteral("exclamationmark.shield.fill"));
    EXPECT_EQ(PermissionsSettings::statusText(AutomationStatus::notDetermined), QStringLiteral("Not yet allowed"));
    EXPECT_EQ(PermissionsSettings::statusText(AutomationStatus::unknown), QStringLiteral("Unknown"));
}

// The GNOME extension switched off: the tab says what that means and offers to turn it on.
TEST_F(SettingsFixture, PermissionsSayTheGnomeExtensionIsOff)
{
    AccessibilityRoute route = AccessibilityRoute::gnomeExtensionOff;
    bool granted = false;
    int requests = 0;
    services.accessibilityGranted = [&] { return granted; };
    services.accessibilityRoute = [&] { return route; };
    services.requestAccessibility = [&] {
        ++requests;
        route = AccessibilityRoute::granted;
        granted = true;
    };
    PermissionsSettings tab(services);
    tab.resize(640, 520);
    tab.show();
    EXPECT_TRUE(tab.grantButton()->isVisible());
    EXPECT_EQ(tab.grantButton()->text(), QStringLiteral("Turn On Extension"));
    EXPECT_FALSE(tab.accessibilityState()->isVisible());
    QStringList texts;
    for (TextLabel *l : tab.findChildren<TextLabel *>())
        if (l->isVisible())
            texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Pellmora's GNOME Shell extension is switched off: no window is seen and your "
                                              "time is not recorded until it is on again.")))
        << texts.join(u'|').toStdString();
    const QString shots = qEnvironmentVariable("PELLMORA_SCREENS");
    if (!shots.isEmpty() && QDir().mkpath(shots))
        grabInPoints(&tab).save(shots + QStringLiteral("/permissions-gnome-off.png"));

    tab.grantButton()->click();
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(tab.grantButton()->isVisible());
    EXPECT_TRUE(tab.accessibilityState()->isVisible());
}

// --- About

TEST_F(SettingsFixture, AboutCopiesTheThreeDiagnosticLinesAndSaysCopied)
{
    AboutSettings tab(services);
    tab.resize(680, 560);
    tab.show();
    QCoreApplication::processEvents();
    // The support card is as wide as the privacy card, and neither it nor its button moves on "Copied".
    const QList<CardFrame *> cards = tab.findChildren<CardFrame *>();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->width(), cards[1]->width());
    const QRect before = tab.copyButton()->geometry();
    EXPECT_EQ(tab.copyButton()->text(), QStringLiteral("Copy System Info"));
    EXPECT_EQ(tab.versionLabel()->text(),
              QStringLiteral("Version ") + AppInfo::version() + QStringLiteral(" (") + AppInfo::build() + u')');
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    tab.copyButton()->click();
    tab.copyButton()->click();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, AppInfo::diagnostics());
    EXPECT_EQ(copied.count(u'\n'), 2);
    EXPECT_FALSE(copied.endsWith(u'\n'));
    EXPECT_TRUE(copied.endsWith(QStringLiteral(" GB RAM")));
    EXPECT_TRUE(tab.copied());
    EXPECT_EQ(tab.copyButton()->text(), QStringLiteral("Copied"));
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.copyButton()->geometry(), before);
    EXPECT_EQ(cards[0]->width(), cards[1]->width());

    const auto promises = AboutSettings::promises();
    ASSERT_EQ(promises.size(), 4);
    EXPECT_EQ(promises[3].text, QStringLiteral("Settings \u203A Data \u203A Uninstall deletes all your data and the app itself."));
    EXPECT_TRUE(promises[0].text.contains(QStringLiteral("~/")));
}

} // namespace
} // namespace pellmora::test

namespace pellmora::test {
namespace {

// --- Projects

TEST_F(SettingsFixture, TheProjectsTabEditsTheWindowsRuleStore)
{
    projectRules->setRules({ ProjectRule::create(QStringLiteral("acme"), QStringLiteral("Acme Website")) });
    ProjectSettings tab(services);
    ASSERT_EQ(tab.editor()->rules().size(), 1);
    tab.editor()->keywordField()->setText(QStringLiteral("  Beta "));
    tab.editor()->projectField()->setText(QStringLiteral(" Beta App "));
    tab.editor()->addButton()->click();
    const QList<ProjectRule> stored = projectRules->rules();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].keyword, QStringLiteral("Beta"));
    EXPECT_EQ(stored[1].project, QStringLiteral("Beta App"));
    EXPECT_TRUE(settings->contains(QStringLiteral("projectRules")));
}

} // namespace
} // namespace pellmora::test
