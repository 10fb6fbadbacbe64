#include "support/NotifierHost.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"
#include "App/AppDelegate.h"
#include "App/AppModel.h"
#include "App/TrayItems.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "System/SystemMonitor.h"
#include "Platform/AppIdentity.h"
#include "Platform/DBusMenu.h"
#include "Platform/SessionEvents.h"
#include "Platform/StatusNotifierItem.h"
#include "Platform/Workspace.h"
#include "Platform/WindowSystem.h"
#include "Storage/Database.h"
#include "Tracking/ActivityMonitor.h"
#include "Tracking/CaptureSources.h"
#include "Tracking/SystemInspectors.h"
#include "UI/Tray/TrayPopup.h"

#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

struct Loop {
    TrackingState state = TrackingState::tracking;
};

AppModel::Dependencies fakeModel(Loop &loop)
{
    AppModel::Dependencies d;
    d.capture.trackingState = [&loop] { return loop.state; };
    d.capture.pausedUntil = [] { return std::optional<Timestamp>(); };
    d.capture.live = [] { return std::optional<LiveActivity>(); };
    d.capture.liveAlongside = [] { return QList<LiveActivity>(); };
    d.capture.nothingInFront = [] { return false; };
    d.capture.pause = [](std::optional<Timestamp>) {};
    d.capture.accessibilityTrusted = [] { return true; };
    d.capture.now = [] { return Timestamp::fromSecondsSince1970(1'800'000'000); };
    return d;
}

class NoSessions : public SessionSource {
public:
    QList<ActivitySession> sessions(Timestamp, Timestamp) override { return {}; }
};

// Settings of its own and a model over a loop the test sets.
struct TrayFixture {
    test::TempFolder folder;
    Settings settings { folder.file(QStringLiteral("Pellmora.conf")) };
    Loop loop;
    AppModel model { withoutSessions(fakeModel(loop)) };

    TrayFixture() { settings.registerDefaults(AppSettings::defaults()); }
    static AppModel::Dependencies withoutSessions(AppModel::Dependencies d)
    {
        d.sessions = std::make_shared<NoSessions>();
        return d;
    }
};

} // namespace

TEST(ActivityTrayItem, TooltipFollowsTheStateAndTheSettings)
{
    TrayFixture f;
    Settings &settings = f.settings;
    Loop &loop = f.loop;
    AppModel &model = f.model;
    ActivityTrayItem item(model, settings);

    EXPECT_EQ(item.icon()->toolTip(), QStringLiteral("Pellmora\nActive: your time is being recorded\nToday: 0m"));
    EXPECT_FALSE(item.icon()->icon().isNull());

    loop.state = TrackingState::away;
    model.pollStatus();
    EXPECT_EQ(item.icon()->toolTip(), QStringLiteral("Pellmora\nAway: nothing is being recorded\nToday: 0m"));

    settings.setValue(QString::fromLatin1(SettingsKey::showTimeInMenuBar), false);
    EXPECT_EQ(item.icon()->toolTip(), QStringLiteral("Pellmora\nAway: nothing is being recorded"));
    settings.setValue(QString::fromLatin1(SettingsKey::showActivityLight), false);
    EXPECT_EQ(item.icon()->toolTip(), QStringLiteral("Pellmora"));

    // Opening the panel marks it visible, polls and shows the model's state.
    loop.state = TrackingState::idle;
    item.togglePanel();
    EXPECT_TRUE(test::waitUntil([&] { return model.isMenuPanelVisible(); }));
    EXPECT_EQ(model.trackingState(), TrackingState::idle);
    EXPECT_TRUE(item.view()->texts().contains(QStringLiteral("Idle")));
    item.togglePanel();
    EXPECT_TRUE(test::waitUntil([&] { return !model.isMenuPanelVisible(); }));
}

// The panel opened by a click after an idle spell reads the idle time afresh: the click is input,
// though the capture loop's last tick still said idle. A long idle time read afresh stays idle,
// and what the loop says next counts again.
TEST(ActivityTrayItem, ThePanelOpenedAfterIdleReadsTheInputAfresh)
{
    TrayFixture f;
    ActivityTrayItem item(f.model, f.settings);
    auto windows = std::make_shared<FakeWindowSystem>();
    WindowSystem::install(windows);
    struct Uninstall {
        ~Uninstall() { WindowSystem::install(nullptr); }
    } uninstall;
    auto banner = [&] {
        for (const QString &text : item.view()->texts())
            if (text.startsWith(QStringLiteral("Red: ")) || text.startsWith(QStringLiteral("Green: ")))
                return text.section(u':', 0, 0);
        return QString();
    };
    auto reopen = [&] {
        if (item.popup()->isVisible())
            item.togglePanel();
        EXPECT_TRUE(test::waitUntil([&] { return !f.model.isMenuPanelVisible(); }));
        item.togglePanel();
        EXPECT_TRUE(test::waitUntil([&] { return f.model.isMenuPanelVisible(); }));
    };

    f.loop.state = TrackingState::idle;
    f.model.pollStatus();
    struct Case {
        std::optional<double> idle;
        QString banner;
    };
    const Case cases[] = {
        { 0.3, QStringLiteral("Green") },         // the click that opened it
        { 3 * 60.0 + 5, QStringLiteral("Red") },  // no input since the loop went idle
        { std::nullopt, QStringLiteral("Red") },  // the window system cannot tell
    };
    for (const Case &c : cases) {
        windows->idle = c.idle;
        reopen();
        EXPECT_EQ(banner(), c.banner) << (c.idle ? *c.idle : -1);
    }

    // Opened green; the loop's next state is what the panel says from then on.
    windows->idle = 0.3;
    reopen();
    ASSERT_EQ(banner(), QStringLiteral("Green"));
    f.loop.state = TrackingState::away;
    f.model.pollStatus();
    EXPECT_TRUE(item.view()->texts().contains(
        QStringLiteral("Red: the screen is locked or the computer is asleep. Nothing is being recorded.")));
    item.togglePanel();
}

namespace {

// The desktop's capture sources over a workspace the test sets, with the user at the keyboard,
// the dashboard's title for Pellmora's window and no sound or video.
class AtTheKeyboard : public DesktopCaptureSources {
public:
    AtTheKeyboard(Workspace &workspace, SessionEvents &session)
        : DesktopCaptureSources(workspace, session, std::make_unique<BrowserInspector>(), silence())
    {
    }
    double secondsSinceLastInput() override { return 1; }
    TitleReading focusedWindowTitle(pid_t pid) override
    {
        return pid == ::getpid() ? std::optional<QString>(QStringLiteral("Overview · Today — Pellmora")) : std::nullopt;
    }

private:
    static Media silence()
    {
        Media media;
        media.appsPlayingAudio = [] { return QSet<QString>(); };
        media.appsShowingVideo = [] { return QSet<QString>(); };
        media.isMediaURL = [](const QString &) { return false; };
        return media;
    }
};

} // namespace

// The activity panel over the capture loop of a desktop: Pellmora's own window in front with
// nothing before it is Pellmora in use, and the desktop alone in front is said as such, not as a
// want of input. The open panel counts as one of Pellmora's passing windows.
TEST(ActivityTrayItem, ThePanelSaysWhatIsInFront)
{
    test::TempFolder folder;
    Settings settings(folder.file(QStringLiteral("Pellmora.conf")));
    settings.registerDefaults(AppSettings::defaults());
    Database database(folder.file(QStringLiteral("activity.sqlite")));
    FakeWorkspace workspace;
    FakeSessionEvents session;
    ActivityMonitor::Options options;
    options.timer = false;
    options.settings = &settings;
    ActivityMonitor monitor(database, std::make_shared<AtTheKeyboard>(workspace, session), nullptr, options);
    // One look of the loop, done before the model reads it.
    auto look = [&] {
        monitor.pause(std::nullopt);
        monitor.sessions(Timestamp::now() - 60.0, Timestamp::now() + 60.0);
    };
    AppModel::Dependencies d;
    d.capture.trackingState = [&] { return monitor.trackingState(); };
    d.capture.pausedUntil = [&] { return monitor.pausedUntil(); };
    d.capture.live = [&] { return monitor.live(); };
    d.capture.liveAlongside = [&] { return monitor.liveAlongside(); };
    d.capture.nothingInFront = [&] { return monitor.nothingInFront(); };
    d.capture.pause = [](std::optional<Timestamp>) {};
    d.capture.accessibilityTrusted = [] { return true; };
    d.capture.saving = [] { return SavingState::saving; };
    d.sessions = std::make_shared<NoSessions>();
    AppModel model(d);
    ActivityTrayItem item(model, settings);

    // The dashboard in front, nothing before it.
    RunningApp pellmora;
    pellmora.id = AppIdentityResolver::ownId();
    pellmora.name = QStringLiteral("Pellmora");
    pellmora.pid = ::getpid();
    workspace.set(pellmora, { pellmora });
    look();
    EXPECT_FALSE(OwnPanels::anyOpen());
    item.togglePanel();
    ASSERT_TRUE(test::waitUntil([&] { return model.isMenuPanelVisible(); }));
    EXPECT_TRUE(OwnPanels::anyOpen());
    QStringList texts = item.view()->texts();
    for (const char *expected : { "Active", "Green: you're at the computer and using Pellmora. Your time is being recorded.",
                                  "Now · Pellmora", "Overview · Today" })
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << " in " << texts.join(u'|').toStdString();
    item.togglePanel();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isMenuPanelVisible(); }));
    EXPECT_FALSE(OwnPanels::anyOpen());

    // The desktop alone in front.
    workspace.set(std::nullopt, { pellmora });
    look();
    item.togglePanel();
    ASSERT_TRUE(test::waitUntil([&] { return model.isMenuPanelVisible(); }));
    texts = item.view()->texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Red: no window is in front, only the desktop, so nothing is being recorded. "
                                              "Click a window and it turns green again.")))
        << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.join(u'|').contains(QStringLiteral("keyboard"))) << texts.join(u'|').toStdString();
    item.togglePanel();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isMenuPanelVisible(); }));
    monitor.stop();
}

TEST(SystemTrayItem, PresentWhileTheSettingIsOnAndLabelledByTheStyle)
{
    TrayFixture f;
    Settings &settings = f.settings;
    AppModel &model = f.model;
    SystemMonitor monitor(
        [](bool) {
            SystemSnapshot s;
            s.cpu = 0.42;
            s.thermalState = ThermalState::critical;
            return s;
        },
        &settings);
    SystemTrayItem item(monitor, model, settings);

    item.updatePresence();
    EXPECT_TRUE(item.icon()->isVisible());
    EXPECT_EQ(item.icon()->toolTip(), QString::fromUtf8("Pellmora System Monitor\nCPU 0%"));
    monitor.refresh();
    EXPECT_TRUE(test::waitUntil([&] { return monitor.snapshot().has_value(); }));
    EXPECT_EQ(item.icon()->toolTip(),
              QString::fromUtf8("Pellmora System Monitor\nCPU 42%\nToo hot: the computer is slowing itself down"));

    settings.setValue(QString::fromLatin1(SettingsKey::showSystemMonitor), false);
    EXPECT_FALSE(item.icon()->isVisible());
    settings.setValue(QString::fromLatin1(SettingsKey::showSystemMonitor), true);
    EXPECT_TRUE(item.icon()->isVisible());
}

TEST(TrayItems, BothItemsUseTheirOwnStatusNotifierItemsWhenAWatcherRuns)
{
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::NotifierWatcher watcher(bus.connect(QStringLiteral("watcher")));
    ASSERT_TRUE(watcher.start());
    Tray::setNotifierBusAddress(bus.address());
    TrayFixture f;
    f.settings.setValue(QString::fromLatin1(SettingsKey::showSystemMonitor), true);
    ActivityTrayItem activity(f.model, f.settings);
    SystemTrayItem system(SystemMonitor::shared(), f.model, f.settings);
    Tray::setNotifierBusAddress(QString());
    activity.show();
    system.updatePresence();
    ASSERT_TRUE(test::waitUntil([&] {
        return activity.notifierItem()->isRegistered() && system.notifierItem()->isRegistered();
    }));
    // Our items stand in for the XEmbed icons, under two names.
    EXPECT_FALSE(activity.icon()->isVisible());
    EXPECT_FALSE(system.icon()->isVisible());
    EXPECT_NE(activity.notifierItem()->id(), system.notifierItem()->id());
    EXPECT_NE(activity.notifierItem()->title(), system.notifierItem()->title());
    EXPECT_EQ(system.notifierItem()->status(), QStringLiteral("Active"));

    // Square pictures at every size hosts ask for.
    const SniPixmaps pictures = activity.notifierItem()->pixmaps();
    ASSERT_EQ(pictures.size(), int(std::size(Tray::notifierSizes)));
    for (int i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].width, Tray::notifierSizes[i]);
        EXPECT_EQ(pictures[i].height, Tray::notifierSizes[i]);
    }
    EXPECT_EQ(activity.notifierItem()->toolTip().title, QStringLiteral("Pellmora"));
    // A host not known to show labels gets the time in the picture, and no label to show twice.
    EXPECT_EQ(activity.notifierItem()->label(), QString());
    EXPECT_EQ(StatusNotifierItem::toImage(pictures[1]),
              MenuBarLabel::compactImage(activity.labelState(), Tray::notifierSizes[1], Tray::labelColor()).convertToFormat(
                  StatusNotifierItem::toImage(pictures[1]).format()));

    // A click on the item opens the panel beside the point the host gave, inside the screen.
    const QRect screen = TrayPopup::availableArea(QRect(QPoint(10, 10), QSize(1, 1)));
    const QPoint click(screen.right() - 20, screen.top() + 3);
    EXPECT_TRUE(watcher.call(activity.notifierItem()->serviceName(), QStringLiteral("Activate"), click.x(), click.y()));
    ASSERT_TRUE(test::waitUntil([&] { return activity.popup()->isVisible(); }));
    const QRect panel = activity.popup()->panelGeometry();
    EXPECT_TRUE(screen.contains(panel)) << panel.x() << "," << panel.y() << " " << panel.width() << "x" << panel.height();
    EXPECT_GE(panel.top(), click.y());
    EXPECT_LE(panel.top() - click.y(), 8);
    activity.popup()->hide();

    // Right-click opens the panel too.
    EXPECT_TRUE(watcher.call(system.notifierItem()->serviceName(), QStringLiteral("ContextMenu"), click.x(), screen.bottom() - 3));
    ASSERT_TRUE(test::waitUntil([&] { return system.popup()->isVisible(); }));
    EXPECT_TRUE(screen.contains(system.popup()->panelGeometry()));
    EXPECT_LE(system.popup()->panelGeometry().bottom(), screen.bottom() - 3);
    system.popup()->hide();

    // Hiding the system item makes it Passive, which hosts leave out.
    f.settings.setValue(QString::fromLatin1(SettingsKey::showSystemMonitor), false);
    EXPECT_EQ(system.notifierItem()->status(), QStringLiteral("Passive"));
}

TEST(TrayPopup, PlacementStaysOnTheScreenForTraysOnEveryEdge)
{
    const QRect available(0, 0, 1600, 900);
    const QSize size(340, 620);
    struct Case {
        const char *edge;
        QRect icon;
    };
    const Case cases[] = {{"top", QRect(1500, 0, 22, 22)},     {"bottom", QRect(1500, 878, 22, 22)},
                          {"left", QRect(0, 440, 22, 22)},      {"right", QRect(1578, 440, 22, 22)},
                          {"top-left", QRect(0, 0, 22, 22)},    {"bottom-right", QRect(1578, 878, 22, 22)}};
    for (const Case &c : cases) {
        const QRect placed(TrayPopup::placement(size, c.icon, available), size);
        EXPECT_TRUE(available.contains(placed)) << c.edge;
        EXPECT_FALSE(placed.intersects(c.icon)) << c.edge;
    }
    // Beside an icon of a vertical panel, level with it where room allows.
    const QRect left(TrayPopup::placement(size, QRect(0, 440, 22, 22), available), size);
    EXPECT_EQ(left.left(), 22 + 4);
    // A panel taller than the screen keeps its top on screen.
    EXPECT_EQ(TrayPopup::placement(QSize(340, 1200), QRect(1500, 878, 22, 22), available).y(), 0);
}

namespace {

// A host's calls on an item's menu object.
struct MenuHost {
    QDBusConnection connection;
    QString service;

    QDBusMessage call(const QString &method, const QVariantList &arguments) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                                              QStringLiteral("com.canonical.dbusmenu"), method);
        message.setArguments(arguments);
        return connection.call(message, QDBus::BlockWithGui, 3000);
    }

    DBusMenuLayoutItem layout() const
    {
        const QDBusMessage reply = call(QStringLiteral("GetLayout"), { 0, -1, QStringList() });
        DBusMenuLayoutItem root;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
            qvariant_cast<QDBusArgument>(reply.arguments().at(1)) >> root;
        return root;
    }

    bool click(int id) const
    {
        return call(QStringLiteral("Event"), { id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())),
                                               0u })
                   .type()
            == QDBusMessage::ReplyMessage;
    }
};

QStringList labels(const DBusMenuLayoutItem &item)
{
    QStringList out;
    for (const DBusMenuLayoutItem &child : item.children)
        out << (child.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                    ? QStringLiteral("-")
                    : child.properties.value(QStringLiteral("label")).toString());
    return out;
}

const DBusMenuLayoutItem *find(const DBusMenuLayoutItem &item, const QString &label)
{
    for (const DBusMenuLayoutItem &child : item.children) {
        if (child.properties.value(QStringLiteral("label")).toString() == label)
            return &child;
        if (const DBusMenuLayoutItem *inner = find(child, label))
            return inner;
    }
    return nullptr;
}

} // namespace

TEST(TrayItems, EachItemsMenuAnswersAHostAndDoesWhatItsPanelDoes)
{
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::NotifierWatcher watcher(bus.connect(QStringLiteral("watcher")));
    ASSERT_TRUE(watcher.start());
    Tray::setNotifierBusAddress(bus.address());
    TrayFixture f;
    QList<std::optional<Timestamp>> pauses;
    AppModel::Dependencies deps = TrayFixture::withoutSessions(fakeModel(f.loop));
    deps.capture.pause = [&pauses](std::optional<Timestamp> until) { pauses << until; };
    AppModel model(std::move(deps));
    f.settings.setValue(QString::fromLatin1(SettingsKey::showSystemMonitor), true);
    ActivityTrayItem activity(model, f.settings);
    SystemTrayItem system(SystemMonitor::shared(), model, f.settings);
    Tray::setNotifierBusAddress(QString());
    activity.show();
    system.updatePresence();
    ASSERT_TRUE(test::waitUntil([&] {
        return activity.notifierItem()->isRegistered() && system.notifierItem()->isRegistered();
    }));
    const QString activityService = activity.notifierItem()->serviceName();
    EXPECT_EQ(qvariant_cast<QDBusObjectPath>(watcher.property(activityService, QStringLiteral("Menu"))).path(),
              QStringLiteral("/MenuBar"));

    MenuHost activityMenu { watcher.connection(), activityService };
    DBusMenuLayoutItem root = activityMenu.layout();
    EXPECT_EQ(labels(root), QStringList({ "Dashboard", "-", "Pause Tracking", "-", "Settings", "Quit Pellmora" }));
    const DBusMenuLayoutItem *pause = find(root, QStringLiteral("Pause Tracking"));
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    EXPECT_EQ(labels(*pause),
              QStringList({ "15 minutes", "30 minutes", "1 hour", "Until tomorrow", "Until I resume" }));

    // A choice pauses as the panel's pause menu does: 15 minutes from now.
    const DBusMenuLayoutItem *quarter = find(root, QStringLiteral("15 minutes"));
    ASSERT_NE(quarter, nullptr);
    EXPECT_TRUE(activityMenu.click(quarter->id));
    ASSERT_TRUE(test::waitUntil([&] { return !pauses.isEmpty(); }));
    ASSERT_TRUE(pauses.first().has_value());
    EXPECT_DOUBLE_EQ(pauses.first()->secondsSince1970(), 1'800'000'900.0);

    // Paused, the host is told the menu changed and it offers Resume.
    f.loop.state = TrackingState::paused;
    model.pollStatus();
    const QDBusMessage shown = activityMenu.call(QStringLiteral("AboutToShow"), { 0 });
    ASSERT_EQ(shown.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(shown.arguments().value(0).toBool());
    const QStringList paused = labels(activityMenu.layout());
    ASSERT_EQ(paused.size(), 6);
    EXPECT_TRUE(paused.at(2).startsWith(QStringLiteral("Resume"))) << paused.at(2).toStdString();
    // Nothing changed since: no update needed.
    EXPECT_FALSE(activityMenu.call(QStringLiteral("AboutToShow"), { 0 }).arguments().value(0).toBool());
    // An unknown entry is refused, not run.
    const QDBusMessage group = activityMenu.call(
        QStringLiteral("EventGroup"),
        { QVariant::fromValue(DBusMenuEventList { { 999, QStringLiteral("clicked"), QDBusVariant(0), 0 } }) });
    ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage) << group.errorMessage().toStdString();
    QList<int> errors;
    qvariant_cast<QDBusArgument>(group.arguments().value(0)) >> errors;
    EXPECT_EQ(errors, QList<int>({ 999 }));

    // A middle click toggles the pause: paused, it resumes; tracking, it pauses until resumed.
    pauses.clear();
    EXPECT_TRUE(watcher.call(activityService, QStringLiteral("SecondaryActivate"), 0, 0));
    ASSERT_TRUE(test::waitUntil([&] { return !pauses.isEmpty(); }));
    EXPECT_FALSE(pauses.first().has_value());
    f.loop.state = TrackingState::tracking;
    model.pollStatus();
    pauses.clear();
    EXPECT_TRUE(watcher.call(activityService, QStringLiteral("SecondaryActivate"), 0, 0));
    ASSERT_TRUE(test::waitUntil([&] { return !pauses.isEmpty(); }));
    ASSERT_TRUE(pauses.first().has_value());
    EXPECT_GT(pauses.first()->secondsSince1970(), 1'800'000'000.0 + 365 * 86400.0);

    // The system item's menu: its panel's buttons.
    MenuHost systemMenu { watcher.connection(), system.notifierItem()->serviceName() };
    root = systemMenu.layout();
    EXPECT_EQ(labels(root), QStringList({ "System Monitor", "Performance", "-", "Settings", "Quit Pellmora" }));
    const DBusMenuLayoutItem *performance = find(root, QStringLiteral("Performance"));
    ASSERT_NE(performance, nullptr);
    EXPECT_TRUE(systemMenu.click(performance->id));
    ASSERT_TRUE(test::waitUntil([&] { return model.requestedSection().value_or(QString()) == QLatin1String("performance"); }));
}

TEST(ActivityTrayItem, TheFirstRunRuleDecidesAtTheEventLoopsFirstTurn)
{
    const bool launchedByUser = AppDelegate::launchedByUser;
    struct Case {
        const char *what;
        bool byUser;
        bool onboarded;
        bool opens;
    };
    for (const Case &c : {Case {"a start by the user", true, true, true}, Case {"a login before onboarding", false, false, true},
                          Case {"a login of an onboarded user", false, true, false}}) {
        SCOPED_TRACE(c.what);
        TrayFixture f;
        f.settings.setValue(QString::fromLatin1(SettingsKey::hasOnboarded), c.onboarded);
        AppDelegate::launchedByUser = c.byUser;
        ActivityTrayItem item(f.model, f.settings);
        int opened = 0;
        item.scheduleFirstRun([&] { ++opened; });
        EXPECT_EQ(opened, 0) << "decided before launching has finished";
        // One turn of the event loop, with no waiting: no timer stands between the launch and
        // the dashboard.
        QCoreApplication::processEvents();
        EXPECT_EQ(opened, c.opens ? 1 : 0);
        EXPECT_TRUE(f.settings.boolean(QString::fromLatin1(SettingsKey::hasOnboarded)));
        QTest::qWait(50);
        EXPECT_EQ(opened, c.opens ? 1 : 0) << "opened once";
    }
    AppDelegate::launchedByUser = launchedByUser;
}
