#include "SettingsFixture.h"

#include "UI/Settings/GeneralSettings.h"
#include "UI/Settings/SettingsHelp.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

namespace pellmora::test {
namespace {

using SettingsViewTest = SettingsFixture;

TEST(SettingsTab, RawValuesMatchExactlyAndEveryTabHasALabelAndASymbol)
{
    const QStringList raws { "general", "categories", "projects", "optimization", "permissions", "data", "about" };
    for (size_t i = 0; i < allSettingsTabs.size(); ++i) {
        EXPECT_EQ(rawValue(allSettingsTabs[i]), raws[qsizetype(i)]);
        EXPECT_EQ(settingsTabFromRaw(raws[qsizetype(i)]), allSettingsTabs[i]);
        EXPECT_FALSE(SettingsView::label(allSettingsTabs[i]).isEmpty());
        EXPECT_TRUE(Symbol::contains(SettingsView::symbol(allSettingsTabs[i]))) << raws[qsizetype(i)].toStdString();
    }
    for (const char *other : { "General", "", " general", "settings" })
        EXPECT_FALSE(settingsTabFromRaw(QString::fromLatin1(other)).has_value()) << other;
}

TEST_F(SettingsViewTest, OpensOnTheStoredTabAndOnGeneralForATextThatIsNoTab)
{
    const struct {
        const char *stored;
        SettingsTab shown;
    } cases[] = { { nullptr, SettingsTab::general },
                  { "about", SettingsTab::about },
                  { "General", SettingsTab::general },
                  { "Optimization", SettingsTab::general },
                  { "data", SettingsTab::data } };
    for (const auto &c : cases) {
        if (c.stored)
            settings->setValue(QStringLiteral("settingsTab"), QString::fromLatin1(c.stored));
        else
            settings->remove(QStringLiteral("settingsTab"));
        SettingsView view(services);
        EXPECT_EQ(view.tab(), c.shown) << (c.stored ? c.stored : "(none)");
        EXPECT_EQ(view.tabWidget()->currentWidget(), view.page(c.shown));
        EXPECT_EQ(view.tabWidget()->tabText(int(c.shown)), SettingsView::label(c.shown));
        EXPECT_EQ(view.windowTitle(), QStringLiteral("Pellmora Settings — ") + SettingsView::label(c.shown));
    }
}

TEST_F(SettingsViewTest, KeepsOneSizeOnEveryTabThatFitsTheScreensFreeArea)
{
    SettingsView view(services);
    view.show();
    const QSize first = view.size();
    const QSize room = view.screen()->availableGeometry().size();
    EXPECT_GE(first.width(), 680);
    EXPECT_LE(first.height(), 600);
    // Frame included, it stays on the screen (the offscreen screen is 800 pixels high or less).
    EXPECT_LE(first.height() + 48, std::max(room.height(), SettingsView::minimumSize.height() + 48));
    for (SettingsTab tab : allSettingsTabs) {
        view.setTab(tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.size(), first) << rawValue(tab).toStdString();
    }
    view.close();
}

TEST_F(SettingsViewTest, TheTabRowHoldsEveryLabelWholeWithTenAndElevenPointDesktopFonts)
{
    const QFont original = QApplication::font();
    for (int points : { 10, 11 }) {
        QFont font = original;
        font.setPointSize(points);
        QApplication::setFont(font);
        SettingsView view(services);
        view.show();
        QCoreApplication::processEvents();
        QTabBar *bar = view.tabWidget()->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            const int text = bar->fontMetrics().horizontalAdvance(bar->tabText(i));
            EXPECT_GE(bar->tabRect(i).width(), text + bar->iconSize().width() + 8) << points << " pt, tab " << i;
            EXPECT_LE(bar->tabRect(i).right(), view.width()) << points << " pt, tab " << i;
        }
        view.close();
    }
    QApplication::setFont(original);
}

TEST_F(SettingsViewTest, AStoredTabSwitchesTheOpenWindowAndPickingATabStoresIt)
{
    SettingsView view(services);
    view.show();
    settings->setValue(QStringLiteral("settingsTab"), QStringLiteral("optimization"));
    ASSERT_TRUE(waitUntil([&] { return view.tab() == SettingsTab::optimization; }));
    EXPECT_TRUE(view.page(SettingsTab::optimization)->isVisible());

    view.tabWidget()->setCurrentIndex(int(SettingsTab::data)); // as a click on the tab does
    EXPECT_EQ(settings->string(QStringLiteral("settingsTab")), QStringLiteral("data"));
    SettingsView reopened(services);
    EXPECT_EQ(reopened.tab(), SettingsTab::data);

    // A text that is no tab, written while open, shows General.
    settings->setValue(QStringLiteral("settingsTab"), QStringLiteral("nonsense"));
    ASSERT_TRUE(waitUntil([&] { return view.tab() == SettingsTab::general; }));
    view.close();
}

TEST_F(SettingsViewTest, ControlWClosesTheWindow)
{
    auto *view = new SettingsView(services);
    view->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<SettingsView> guard(view);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    view->activateWindow();
    QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return guard.isNull() || !guard->isVisible(); }));
    QCoreApplication::processEvents();
    if (guard)
        delete guard.data();
}

// --- General

using GeneralSettingsTest = SettingsFixture;

TEST_F(GeneralSettingsTest, ShowsTheStoredSettingsAndEachSwitchWritesItsOwn)
{
    settings->setValue(QStringLiteral("showActivityLight"), false);
    GeneralSettings tab(services);
    EXPECT_TRUE(tab.showTimeSwitch()->isChecked());
    EXPECT_FALSE(tab.showLightSwitch()->isChecked());
    EXPECT_FALSE(tab.thumbnailsSwitch()->isChecked());
    EXPECT_EQ(tab.idlePicker()->currentText(), QStringLiteral("3 minutes without input"));
    EXPECT_TRUE(tab.systemMenuGroup()->button(int(SystemMenuStyle::iconAndPercent))->isChecked());

    const struct {
        QCheckBox *box;
        const char *key;
    } switches[] = { { tab.showTimeSwitch(), "showTimeInMenuBar" },
                     { tab.showLightSwitch(), "showActivityLight" },
                     { tab.thumbnailsSwitch(), "showYouTubeThumbnails" } };
    for (const auto &s : switches) {
        const bool before = settings->boolean(QString::fromLatin1(s.key));
        s.box->click();
        EXPECT_EQ(settings->boolean(QString::fromLatin1(s.key)), !before) << s.key;
    }
    tab.idlePicker()->setCurrentIndex(4);
    Q_EMIT tab.idlePicker()->activated(4);
    EXPECT_EQ(settings->integer(QStringLiteral("idleMinutes")), 10);

    // A change made elsewhere shows at once.
    settings->setValue(QStringLiteral("showTimeInMenuBar"), true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab.showTimeSwitch()->isChecked());
}

TEST(GeneralSettings, IdleChoicesReadWithThePluralOnlyAboveOne)
{
    EXPECT_EQ(GeneralSettings::idleLabel(1), QStringLiteral("1 minute without input"));
    for (int m : { 2, 3, 5, 10, 15 })
        EXPECT_EQ(GeneralSettings::idleLabel(m), QString::number(m) + QStringLiteral(" minutes without input"));
    EXPECT_EQ(GeneralSettings::styleLabel(SystemMenuStyle::iconAndPercent), QStringLiteral("Icon and CPU %"));
    EXPECT_EQ(GeneralSettings::styleLabel(SystemMenuStyle::hidden), QStringLiteral("Hidden"));
}

TEST_F(GeneralSettingsTest, HiddenSwitchesTheSystemItemOffAndAStyleBringsItBack)
{
    settings->setValue(QStringLiteral("systemMenuStyle"), QStringLiteral("percent"));
    GeneralSettings tab(services);
    EXPECT_TRUE(tab.systemMenuGroup()->button(int(SystemMenuStyle::percent))->isChecked());

    tab.systemMenuGroup()->button(int(SystemMenuStyle::hidden))->click();
    EXPECT_FALSE(settings->boolean(QStringLiteral("showSystemMonitor")));
    EXPECT_EQ(settings->string(QStringLiteral("systemMenuStyle")), QStringLiteral("percent"));

    tab.systemMenuGroup()->button(int(SystemMenuStyle::icon))->click();
    EXPECT_TRUE(settings->boolean(QStringLiteral("showSystemMonitor")));
    EXPECT_EQ(settings->string(QStringLiteral("systemMenuStyle")), QStringLiteral("icon"));

    // Switched off elsewhere: the picker shows Hidden whatever style is stored.
    settings->setValue(QStringLiteral("showSystemMonitor"), false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab.systemMenuGroup()->button(int(SystemMenuStyle::hidden))->isChecked());
    EXPECT_EQ(GeneralSettings::systemMenuChoice(*settings), SystemMenuStyle::hidden);
}

TEST_F(GeneralSettingsTest, LaunchAtLoginShowsTheRealStateAfterEveryChange)
{
    bool enabled = true;
    bool refuse = false;
    int calls = 0;
    services.launchAtLoginEnabled = [&] { return enabled; };
    services.setLaunchAtLogin = [&](bool on) {
        ++calls;
        if (refuse)
            return false;
        enabled = on;
        return true;
    };
    GeneralSettings tab(services);
    tab.show();
    EXPECT_TRUE(tab.launchAtLoginSwitch()->isChecked());
    EXPECT_EQ(calls, 0); // showing the tab registers nothing

    tab.launchAtLoginSwitch()->click();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(tab.launchAtLoginSwitch()->isChecked());

    refuse = true; // the desktop refuses: the switch goes back to what is really set
    tab.launchAtLoginSwitch()->click();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(tab.launchAtLoginSwitch()->isChecked());
}

TEST_F(GeneralSettingsTest, LaunchAtLoginAgainstARealAutostartEntry)
{
    const QString entry = folder.file(QStringLiteral("autostart/pellmora.desktop"));
    services.launchAtLoginEnabled = [&] { return QFileInfo(entry).isFile(); };
    services.setLaunchAtLogin = [&](bool on) {
        if (!on)
            return QFile::remove(entry);
        QDir().mkpath(QFileInfo(entry).absolutePath());
        QFile f(entry);
        return f.open(QIODevice::WriteOnly) && f.write("[Desktop Entry]\n") > 0;
    };
    GeneralSettings tab(services);
    tab.show();
    EXPECT_FALSE(tab.launchAtLoginSwitch()->isChecked());
    tab.launchAtLoginSwitch()->click();
    EXPECT_TRUE(QFileInfo(entry).isFile());
    EXPECT_TRUE(tab.launchAtLoginSwitch()->isChecked());
    tab.launchAtLoginSwitch()->click();
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(tab.launchAtLoginSwitch()->isChecked());

    // A folder in the entry's place makes the write fail: the switch stays off.
    ASSERT_TRUE(QDir().mkpath(entry));
    tab.launchAtLoginSwitch()->click();
    EXPECT_FALSE(tab.launchAtLoginSwitch()->isChecked());
}

// --- Help components

TEST(SettingsHelp, TheQuestionMarkShowsAndHidesTheExplanationOfADisabledRowToo)
{
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *first = new SettingRow(QStringLiteral("Freeze after"), QStringLiteral("How long an app waits."),
                                 new QCheckBox, Style::font(TextStyle::Body), true);
    auto *second = new SettingRow(QStringLiteral("Alerts"), QStringLiteral("When to tell you."), new QCheckBox);
    auto *header = new HelpHeader(QStringLiteral("Schedules"), QStringLiteral("Times of day, in Your Own Words."));
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(header);
    host.show();

    EXPECT_FALSE(first->control()->isEnabled());
    EXPECT_TRUE(first->helpButton()->isEnabled());
    EXPECT_FALSE(first->helpText()->isVisible());
    EXPECT_EQ(first->helpButton()->toolTip(), QStringLiteral("What is this?"));
    EXPECT_EQ(first->helpButton()->accessibleName(), QStringLiteral("What is this?"));

    first->helpButton()->click();
    EXPECT_TRUE(first->helpText()->isVisible());
    EXPECT_EQ(first->helpButton()->toolTip(), QStringLiteral("Hide the explanation"));
    EXPECT_EQ(first->helpButton()->symbolName(), QStringLiteral("questionmark.circle.fill"));
    second->helpButton()->click();
    EXPECT_TRUE(first->helpText()->isVisible());
    EXPECT_TRUE(second->helpText()->isVisible());
    first->helpButton()->click();
    EXPECT_FALSE(first->helpText()->isVisible());
    EXPECT_TRUE(second->helpText()->isVisible());

    header->helpButton()->click();
    EXPECT_TRUE(header->helpText()->isVisible());
    EXPECT_EQ(header->helpText()->text(), QStringLiteral("Times of day, in Your Own Words."));
    EXPECT_EQ(first->helpText()->text(), QStringLiteral("How long an app waits."));
}

// The General tab's words on the light name every reason it is red: away, no window in front,
// locked or asleep, paused, and time not being saved.
TEST_F(GeneralSettingsTest, TheLightsSentenceNamesEveryReasonForRed)
{
    GeneralSettings tab(services);
    QString sentence;
    for (TextLabel *label : tab.findChildren<TextLabel *>())
        if (label->text().startsWith(QStringLiteral("Green: ")))
            sentence = label->text();
    ASSERT_FALSE(sentence.isEmpty());
    for (const char *reason : {"Red:", "away", "no window is in front", "locked or asleep", "tracking is paused",
                               "not being saved"})
        EXPECT_TRUE(sentence.contains(QString::fromUtf8(reason))) << reason << " missing from: " << qPrintable(sentence);
}

} // namespace
} // namespace pellmora::test
