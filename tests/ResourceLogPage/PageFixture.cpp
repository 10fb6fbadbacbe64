#include "PageFixture.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "UI/Performance/PerformanceServices.h"

#include "OrvantaCore/Config.h"

#include <QLocale>
#include <QTimeZone>

#include <ctime>

namespace pellmora::test {

namespace {

// Runs before main(), so the first reader of the zone or the locale already sees these.
const bool fixedZoneAndLocale = [] {
    qputenv("TZ", "UTC");
    ::tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
}();

orvanta::OptimizerConfig setupA()
{
    orvanta::OptimizerRules rules;
    rules.tiers["org.mozilla.firefox"] = orvanta::AppTier::canWait;
    return orvanta::OptimizerConfig(true, orvanta::OptimizerTuning(), rules);
}

SystemMinute minute(const QDateTime &at, int i)
{
    const bool on = i >= 90;
    SystemMinute m;
    m.minute = at;
    m.cpu = 0.2;
    m.cpuPeak = 0.5;
    m.cpuPerformance = 0.3 + 0.001 * i;
    m.cpuEfficiency = 0.1;
    m.memoryUsed = 8 * GiB + uint64_t(i) * 10 * MiB;
    m.memoryTotal = 16 * GiB;
    m.swapUsed = 512 * MiB;
    m.swapIn = 1 * MiB;
    m.swapOut = 1 * MiB;
    m.pressure = i % 4 == 0 ? 2 : 1;
    m.lagMilliseconds = i % 30 == 0 ? 700 : 20;
    m.activeSeconds = 40;
    m.idleSeconds = 10;
    m.awaySeconds = 10;
    m.switches = 2;
    if (on) {
        m.ramRead = 4e9;
        m.ramWrite = 2e9;
        m.ramPeak = 9e9;
        m.ssdRead = 3e8;
        m.ssdWrite = 1e8;
        m.ssdPeak = 8e8;
        m.frozenApps = 1;
    }
    m.config = on ? setupA() : orvanta::OptimizerConfig::off();
    return m;
}

std::vector<AppMinute> apps(const QDateTime &at, int i)
{
    AppMinute firefox;
    firefox.minute = at;
    firefox.appID = QStringLiteral("org.mozilla.firefox");
    firefox.name = QStringLiteral("Firefox");
    firefox.cpu = 0.35;
    firefox.memory = 2 * GiB;
    firefox.memoryPeak = 3 * GiB;
    firefox.resident = 2 * GiB - 256 * MiB;
    firefox.pageins = 100;
    firefox.frontSeconds = 30;
    firefox.diskRead = 1 * MiB;
    firefox.state = i >= 170 ? 2 : 0;

    AppMinute editor;
    editor.minute = at;
    editor.appID = QStringLiteral("org.gnome.TextEditor");
    editor.name = QStringLiteral("Text Editor");
    editor.cpu = 1.24;
    editor.memory = 512 * MiB;
    editor.memoryPeak = 600 * MiB;
    editor.resident = 512 * MiB;
    editor.energyMillijoules = 30000; // 0.5 W

    AppMinute shell;
    shell.minute = at;
    shell.appID = QStringLiteral("org.example.shell");
    shell.name = QStringLiteral("<b>Shell</b>");
    shell.memory = 64 * MiB;
    shell.memoryPeak = 64 * MiB;
    shell.resident = 64 * MiB;
    return {firefox, editor, shell};
}

SystemSecond second(const QDateTime &at, int i)
{
    SystemSecond s;
    s.at = at;
    s.cpu = i == 5 ? 0.125 : 0.3;
    s.ramRead = 1e9;
    s.ramWrite = 5e8;
    s.ssdRead = i == 7 ? 1e9 : 1e6;
    s.ssdWrite = i == 7 ? 2e8 : 0;
    s.swapInRate = 0;
    s.lagMilliseconds = i == 5 ? 2340 : i == 6 ? 150 : 10;
    if (i != 5)
        s.frontApp = QStringLiteral("org.mozilla.firefox");
    if (i == 9)
        s.ramRead = 1.5e10;
    return s;
}

} // namespace

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

QDateTime seedDay()
{
    return utc("2026-03-10T00:00:00Z");
}

ResourceRange dayRange(const QDateTime &day)
{
    return {day, day.addDays(1)};
}

ResourceRange weekRange()
{
    return {utc("2026-03-09T00:00:00Z"), utc("2026-03-16T00:00:00Z")};
}

ResourceRange monthRange()
{
    return {utc("2026-03-01T00:00:00Z"), utc("2026-04-01T00:00:00Z")};
}

void fillDay(ResourceStore &store, const QDateTime &day)
{
    const QDateTime start = day.addSecs(9 * 3600);
    for (int i = 0; i < 180; ++i)
        store.write(minute(start.addSecs(60 * i), i), apps(start.addSecs(60 * i), i));
    std::vector<SystemSecond> rows;
    const QDateTime from = day.addSecs(11 * 3600);
    for (int i = 0; i < 120; ++i)
        rows.push_back(second(from.addSecs(i), i));
    store.write(rows);

    const EventApp firefox {QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")};
    for (int i = 0; i < 7; ++i)
        store.add(ResourceEventKind::slowdown, std::nullopt, QStringLiteral("The computer stalled for 0.7 s."),
                  std::nullopt, start.addSecs(600 * i + 30));
    store.add(ResourceEventKind::pressure, std::nullopt, QStringLiteral("Memory pressure rose to High."), 2 * GiB,
              start.addSecs(1200));
    store.add(ResourceEventKind::runaway, firefox, QString(), std::nullopt, start.addSecs(1300));
    store.add(ResourceEventKind::configChanged, std::nullopt, QStringLiteral("Setup changed."), std::nullopt,
              start.addSecs(5400));
    store.add(ResourceEventKind::appOpened, firefox, QString(), std::nullopt, start.addSecs(5));
    store.add(ResourceEventKind::activity, std::nullopt, QStringLiteral("Away: the screen locked."), std::nullopt,
              start.addSecs(7000));
    store.add(ResourceEventKind::power, std::nullopt, QStringLiteral("Unplugged."), std::nullopt, start.addSecs(7100));
}

void fillMonth(ResourceStore &store)
{
    for (int d = 0; d < 31; ++d)
        fillDay(store, utc("2026-03-01T00:00:00Z").addDays(d));
}

void PageTest::SetUp()
{
    ASSERT_TRUE(folder.isValid());
    QString error;
    store = ResourceStore::open(storePath(), &error);
    ASSERT_TRUE(store) << error.toStdString();
    now = utc("2026-03-20T12:00:00Z");
    Settings::shared().setValue(QString::fromLatin1(SettingsKey::resourceLogEnabled), true);
    Settings::shared().setValue(QString::fromLatin1(SettingsKey::optimizerEnabled), false);
}

void PageTest::TearDown()
{
    pool.waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    if (store)
        store->flush();
}

ResourceLogView::Environment PageTest::environment(bool withStore)
{
    ResourceLogView::Environment env;
    ResourceStore *s = withStore ? store.get() : nullptr;
    env.store = [s] { return s; };
    env.storePath = [this] { return storePath(); };
    env.session = &session;
    env.now = [this] { return now; };
    env.openSettings = [this] { ++openSettingsCalls; };
    env.pool = &pool;
    env.alert = [this](QWidget *, const QString &message) { alerts << message; };
    env.reveal = [this](const QString &path) { revealed << path; };
    env.activity = [](const ResourceRange &) { return ActivitySessions {}; };
    env.cores = [] { return CoreCounts {4, 4}; };
    return env;
}

std::unique_ptr<ResourceLogView> PageTest::page(const ResourceRange &range, bool withStore)
{
    store->flush();
    auto view = std::make_unique<ResourceLogView>(environment(withStore));
    view->resize(1100, 900);
    view->setRange(range, QStringLiteral("Today"));
    view->show();
    if (withStore) {
        EXPECT_TRUE(waitUntil([&] { return view->data().has_value() && !view->isLoading(); }));
    }
    return view;
}

} // namespace pellmora::test
