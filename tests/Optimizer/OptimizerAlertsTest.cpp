#include "OptimizerHarness.h"

#include "Core/Settings.h"
#include "Optimizer/OptimizerAlerts.h"
#include "support/PrivateBus.h"
#include "Platform/AppEvents.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

AppProcesses appNamed(const QString &name, std::optional<QString> bundleID, double cores = 0, uint64_t footprint = 0,
                      uint64_t resident = 0)
{
    AppProcesses a;
    a.id = bundleID.value_or(QStringLiteral("/usr/bin/") + name);
    a.name = name;
    a.bundleID = std::move(bundleID);
    a.cpuCores = cores;
    a.footprint = footprint;
    a.resident = resident;
    return a;
}

class AlertsTest : public ::testing::Test {
protected:
    void SetUp() override { start = h.now; }

    LiveResources sample(int second, MemoryPressure pressure, std::vector<AppProcesses> apps = {}, bool hasCPU = true)
    {
        LiveResources live;
        live.at = start.addSecs(second);
        live.pressure = pressure;
        live.apps = std::move(apps);
        live.hasCPU = hasCPU;
        return live;
    }
    std::vector<QString> keys() const
    {
        std::vector<QString> out;
        for (const Posted &p : h.notifier.posted)
            out.push_back(p.key);
        return out;
    }

    OptimizerHarness h;
    QDateTime start;
};

} // namespace

TEST_F(AlertsTest, MemoryAlertAfterAMinuteOfPressureAtMostEveryHalfHour)
{
    const struct {
        int second;
        MemoryPressure pressure;
        size_t posted;
    } steps[] = {
        {0, MemoryPressure::warning, 0},   {59, MemoryPressure::critical, 0}, {60, MemoryPressure::warning, 1},
        {120, MemoryPressure::warning, 1}, {130, MemoryPressure::normal, 1},  {140, MemoryPressure::warning, 1},
        {200, MemoryPressure::warning, 1}, {1859, MemoryPressure::warning, 1}, {1860, MemoryPressure::warning, 2},
    };
    for (const auto &step : steps) {
        h.alerts->check(sample(step.second, step.pressure), std::nullopt);
        EXPECT_EQ(h.notifier.posted.size(), step.posted) << "at " << step.second;
    }
    ASSERT_FALSE(h.notifier.posted.empty());
    EXPECT_EQ(h.notifier.posted[0].key, QStringLiteral("memory"));
    EXPECT_EQ(h.notifier.posted[0].title, QStringLiteral("Memory is under pressure"));
    EXPECT_TRUE(h.events().empty()) << "memory alerts are not logged";
}

TEST_F(AlertsTest, MemoryBodyNamesTheLargestAppsAndBrowsers)
{
    const uint64_t gib = 1ull << 30;
    const uint64_t squeeze = 536870912;
    struct Case {
        std::vector<AppProcesses> apps;
        QString body;
    };
    const Case cases[] = {
        {{appNamed(QStringLiteral("Mail"), QStringLiteral("com.example.Mail"), 0, gib, gib)},
         QStringLiteral("Mail holds 1 GB. Closing windows and tabs you aren't using helps most.")},
        {{appNamed(QStringLiteral("Game"), std::nullopt, 0, 2 * gib, 2 * gib - squeeze),
          appNamed(QStringLiteral("Mail"), QStringLiteral("com.example.Mail"), 0, 2 * gib, 2 * gib - squeeze - 1),
          appNamed(QStringLiteral("Notes"), std::nullopt, 0, 1, 1)},
         QStringLiteral("Game holds 2 GB; Mail holds 2 GB (512 MB of it squeezed out of RAM). Closing windows and tabs "
                        "you aren't using helps most.")},
        {{appNamed(QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), 0, gib, gib),
          appNamed(QStringLiteral("Mail"), QStringLiteral("com.example.Mail"), 0, gib, gib),
          appNamed(QStringLiteral("Chrome"), QStringLiteral("com.google.Chrome"), 0, gib, gib),
          appNamed(QStringLiteral("Brave"), QStringLiteral("com.brave.Browser"), 0, gib, gib)},
         QStringLiteral("Firefox holds 1 GB; Mail holds 1 GB. Firefox and Chrome are both open — quitting one frees the most.")},
        {{}, QStringLiteral("Closing windows and tabs you aren't using helps most.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OptimizerAlerts::memoryBody(c.apps), c.body);
}

TEST_F(AlertsTest, RunawayAlertForABusyBackgroundAppAfterFiveMinutes)
{
    const QString mailID = QStringLiteral("com.example.Mail");
    const auto busy = [&](double cores) { return appNamed(QStringLiteral("Mail"), mailID, cores); };
    const auto idleBuild = appNamed(QStringLiteral("cc1plus"), std::nullopt, 0.89);
    const struct {
        int second;
        double cores;
        std::optional<QString> front;
        size_t posted;
    } steps[] = {
        {0, 0.9, std::nullopt, 0},
        {299, 0.95, std::nullopt, 0},
        {300, 1.5, std::nullopt, 1},
        {600, 1.5, std::nullopt, 1},
        {700, 0.5, std::nullopt, 1},    // a dip restarts the five minutes
        {800, 1.0, std::nullopt, 1},
        {1099, 1.0, std::nullopt, 1},
        {1100, 1.0, mailID, 1},          // in front: not counted, and restarts
        {1200, 1.0, std::nullopt, 1},
        {3899, 1.0, std::nullopt, 1},
        {3900, 1.0, std::nullopt, 2},    // an hour after the first
    };
    for (const auto &step : steps) {
        h.alerts->check(sample(step.second, MemoryPressure::normal, {busy(step.cores), idleBuild}), step.front);
        EXPECT_EQ(h.notifier.posted.size(), step.posted) << "at " << step.second;
    }
    ASSERT_FALSE(h.notifier.posted.empty());
    EXPECT_EQ(h.notifier.posted[0].key, QStringLiteral("runaway-com.example.Mail"));
    EXPECT_EQ(h.notifier.posted[0].title, QStringLiteral("Mail is working hard in the background"));
    EXPECT_EQ(h.notifier.posted[0].body, QStringLiteral("Mail has kept 1.5 cores busy for 5 minutes while you weren't using it."));
    const auto events = h.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, ResourceEventKind::runaway);
    EXPECT_EQ(events[0].appID, mailID);
    EXPECT_EQ(events[0].detail, h.notifier.posted[0].body);
}

TEST_F(AlertsTest, ThisProgramSamplesWithoutCpuAndSwitchedOffAlertsNeverAlert)
{
    const auto own = appNamed(QStringLiteral("Pellmora"), QStringLiteral("pellmora"), 3);
    const auto loose = appNamed(QStringLiteral("worker"), std::nullopt, 2);
    for (int second : {0, 300, 600})
        h.alerts->check(sample(second, MemoryPressure::normal, {own}), std::nullopt);
    EXPECT_TRUE(h.notifier.posted.empty());

    h.settings.setValue(QString::fromLatin1(SettingsKey::optimizerRunawayAlerts), false);
    h.settings.setValue(QString::fromLatin1(SettingsKey::optimizerMemoryAlerts), false);
    for (int second : {0, 300, 600})
        h.alerts->check(sample(second, MemoryPressure::critical, {loose}), std::nullopt);
    EXPECT_TRUE(h.notifier.posted.empty());

    h.settings.setValue(QString::fromLatin1(SettingsKey::optimizerRunawayAlerts), true);
    for (int second : {700, 1000, 1300})
        h.alerts->check(sample(second, MemoryPressure::normal, {loose}, false), std::nullopt);
    EXPECT_TRUE(h.notifier.posted.empty());
    // Without a frontmost identifier, an entry without one counts as in front.
    for (int second : {1400, 1700})
        h.alerts->check(sample(second, MemoryPressure::normal, {loose}), std::nullopt);
    EXPECT_TRUE(h.notifier.posted.empty());
    // With one, a process without an application alerts under its own key.
    for (int second : {1800, 2100})
        h.alerts->check(sample(second, MemoryPressure::normal, {loose}), QStringLiteral("com.example.Editor"));
    EXPECT_EQ(keys(), std::vector<QString> {QStringLiteral("runaway-/usr/bin/worker")});
}

TEST_F(AlertsTest, OptimizerHandsSamplesToTheAlertsOnlyWhileOn)
{
    h.make();
    for (int second : {0, 60})
        h.optimizer->didSample(sample(second, MemoryPressure::critical));
    EXPECT_TRUE(h.notifier.posted.empty());
    h.optimizer->setEnabled(true);
    h.seeWatchers();
    for (int second : {120, 180})
        h.optimizer->didSample(sample(second, MemoryPressure::critical));
    EXPECT_EQ(keys(), std::vector<QString> {QStringLiteral("memory")});
}

namespace {

// Just enough of a notification server.
class FakeServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList capabilities;
    QList<QVariantList> calls;
    uint next = 40;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        calls << QVariantList {app, replaces, icon, summary, body, actions, hints, timeout};
        return replaces ? replaces : ++next;
    }
};

} // namespace

TEST(DBusNotifier, PostsReplacesEscapesAndOpensTheDashboardOnAClickFromTheServer)
{
    PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon could not start";
    FakeServer server;
    server.capabilities = {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
    QDBusConnection service = bus.connect(QStringLiteral("notification-server"));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    QDBusConnection stranger = bus.connect(QStringLiteral("stranger"));

    DBusNotifier notifier(client);
    ASSERT_TRUE(waitUntil([&] { return notifier.knowsCapabilities(); }));
    QStringList clicked;
    notifier.onClick = [&](const QString &key) { clicked << key; };
    notifier.post(QStringLiteral("runaway-a"), QStringLiteral("<b>A</b> is working hard in the background"),
                  QStringLiteral("Tom & <Jerry> has kept 1 core busy."));
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 1; }));
    const QVariantList first = server.calls[0];
    EXPECT_EQ(first[1].toUInt(), 0u);
    EXPECT_EQ(first[3].toString(), QStringLiteral("<b>A</b> is working hard in the background")) << "titles are plain";
    EXPECT_EQ(first[4].toString(), QStringLiteral("Tom &amp; &lt;Jerry&gt; has kept 1 core busy."));
    EXPECT_TRUE(first[5].toStringList().contains(QStringLiteral("default")));
    EXPECT_TRUE(first[6].toMap().value(QStringLiteral("suppress-sound")).toBool());

    // Once the id came back, a post under the same key replaces the notification.
    ASSERT_TRUE(waitUntil([&] { return notifier.idFor(QStringLiteral("runaway-a")) == 41u; }));
    notifier.post(QStringLiteral("runaway-a"), QStringLiteral("t"), QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 2; }));
    EXPECT_EQ(server.calls[1][1].toUInt(), 41u);

    const auto emitFrom = [](QDBusConnection &from, const QString &name, const QVariantList &args) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(args);
        from.send(signal);
    };
    // A click sent by anyone but the server, or on a notification not ours, is ignored.
    emitFrom(stranger, QStringLiteral("ActionInvoked"), {41u, QStringLiteral("default")});
    emitFrom(service, QStringLiteral("ActionInvoked"), {7u, QStringLiteral("default")});
    emitFrom(service, QStringLiteral("ActionInvoked"), {41u, QStringLiteral("other")});
    emitFrom(service, QStringLiteral("ActionInvoked"), {41u, QStringLiteral("default")});
    ASSERT_TRUE(waitUntil([&] { return !clicked.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked, QStringList {QStringLiteral("runaway-a")});

    // Without body markup the body goes as it is.
    server.capabilities = {QStringLiteral("body")};
    DBusNotifier plain(client);
    ASSERT_TRUE(waitUntil([&] { return plain.knowsCapabilities(); }));
    plain.post(QStringLiteral("memory"), QStringLiteral("Memory is under pressure"), QStringLiteral("A & B"));
    const int before = int(server.calls.size());
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() > before; }));
    EXPECT_EQ(server.calls.last()[4].toString(), QStringLiteral("A & B"));
    service.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

TEST(OptimizerAlertsClick, OpensTheDashboard)
{
    FakeNotifier notifier;
    OptimizerAlerts alerts({nullptr, [] { return static_cast<ResourceStore *>(nullptr); }, &notifier, QStringLiteral("pellmora"), {}});
    QSignalSpy spy(&AppEvents::shared(), &AppEvents::openDashboard);
    ASSERT_TRUE(notifier.onClick);
    notifier.onClick(QStringLiteral("memory"));
    EXPECT_EQ(spy.count(), 1);
}

#include "OptimizerAlertsTest.moc"
