#include "ExportFixture.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <ctime>

namespace pellmora::test {

namespace {

// Runs before main(), so the first reader of the zone or the locale already sees these.
const bool fixedZoneAndLocale = [] {
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
}();

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;

orvanta::OptimizerConfig onConfig()
{
    orvanta::OptimizerRules rules;
    rules.tiers["com.example.tdh"] = orvanta::AppTier::canWait;
    rules.tiers["org.mozilla.firefox"] = orvanta::AppTier::checkPeriodically;
    return orvanta::OptimizerConfig(true, orvanta::OptimizerTuning(), rules);
}

const char *const frontApps[] = {"org.mozilla.firefox", "code-insiders", "com.example.\"tdh\",app", nullptr};

SystemMinute sampleMinute(const QDateTime &at, int i, bool optimizerOn)
{
    SystemMinute m;
    m.minute = at;
    m.cpu = 0.10 + 0.01 * (i % 7);
    m.cpuPeak = m.cpu + 0.2;
    m.cpuPerformance = m.cpu * 1.2;
    m.cpuEfficiency = m.cpu * 0.5;
    m.memoryUsed = 8 * GiB + uint64_t(i) * 37 * MiB;
    m.memoryTotal = 16 * GiB;
    m.compressed = 512 * MiB + uint64_t(i) * MiB;
    m.swapUsed = uint64_t(i % 5) * 256 * MiB;
    m.swapIn = i % 10 == 0 ? 300 * MiB : uint64_t(i) * 1000;
    m.swapOut = uint64_t(i) * 2048;
    m.pressure = i % 13 == 0 ? 4 : i % 4 == 0 ? 2 : 1;
    m.thermal = i % 17 == 0 ? 2 : i % 3 == 0 ? 1 : 0;
    m.lagMilliseconds = i % 11 == 0 ? 640 : i * 7;
    if (const char *front = frontApps[i % 4])
        m.frontApp = QString::fromUtf8(front);
    if (optimizerOn) {
        m.ramRead = 2e9 + i * 1e6;
        m.ramWrite = 1e9 + i * 5e5;
        m.ramPeak = 6e9 + i * 1e7;
    }
    m.ssdRead = i % 2 ? 5e6 + i * 1e4 : 0;
    m.ssdWrite = i % 3 ? 2e6 : 0;
    m.ssdPeak = 4e7 + i * 1e5;
    m.ssdWaitMicroseconds = i % 3 ? 120 + i : 0;
    m.activeSeconds = i % 8 == 7 ? 0 : 50;
    m.idleSeconds = i % 8 == 7 ? 0 : 10;
    m.awaySeconds = i % 8 == 7 ? 60 : 0;
    m.switches = i % 4;
    m.appsOpen = i % 9 == 0 ? 0 : 8 + i % 5;
    m.processes = 400 + i;
    if (optimizerOn) {
        m.battery = 80 - i / 2;
        m.onAC = i >= 20;
        m.lowPower = i == 25;
        m.frozenApps = 1.5;
        m.efficientApps = 0.25;
        m.frozenMemory = 300 * MiB;
    }
    if (i % 6 != 0)
        m.temperature = 45 + i * 0.37;
    m.config = optimizerOn ? onConfig() : orvanta::OptimizerConfig::off();
    return m;
}

std::vector<AppMinute> sampleApps(const QDateTime &at, int i)
{
    AppMinute firefox;
    firefox.minute = at;
    firefox.appID = QStringLiteral("org.mozilla.firefox");
    firefox.name = QStringLiteral("Firefox");
    firefox.cpu = 0.35 + 0.01 * (i % 5);
    firefox.cpuPeak = 1.25;
    firefox.pcoreShare = 0.8;
    firefox.memory = 1536 * MiB + uint64_t(i) * MiB;
    firefox.memoryPeak = firefox.memory + 64 * MiB;
    firefox.resident = firefox.memory - 100 * MiB;
    firefox.pageins = uint64_t(i) * 3;
    firefox.frontSeconds = i % 4 == 0 ? 20.5 : 0;
    firefox.processes = 9;
    firefox.diskRead = uint64_t(i) * MiB;
    firefox.diskWritten = 2 * MiB;
    firefox.energyMillijoules = 12000;
    firefox.wakeups = 300;

    AppMinute code;
    code.minute = at;
    code.appID = QStringLiteral("code-insiders");
    code.name = QStringLiteral("Code | Insiders `beta`");
    code.cpu = 0.05;
    code.cpuPeak = 0.4;
    code.memory = 900 * MiB;
    code.memoryPeak = 950 * MiB;
    code.resident = 1000 * MiB;
    code.frontSeconds = i % 4 == 1 ? 59.5 : 0;
    code.state = 1;
    code.processes = 12;
    code.energyMillijoules = 2999;
    code.wakeups = 20;

    AppMinute tdh;
    tdh.minute = at;
    tdh.appID = QStringLiteral("com.example.tdh");
    tdh.name = QStringLiteral("Tom, Dick and \"Harry\"");
    tdh.memory = 150 * MiB;
    tdh.memoryPeak = 150 * MiB;
    tdh.resident = 20 * MiB;
    tdh.state = i % 3 == 0 ? 2 : 0;
    tdh.processes = 1;
    return {firefox, code, tdh};
}

SystemSecond sampleSecond(const QDateTime &at, int i)
{
    SystemSecond s;
    s.at = at;
    s.cpu = 0.2 + 0.005 * (i % 40);
    s.cpuPerformance = 0.25;
    s.cpuEfficiency = 0.1;
    s.memoryUsed = 8 * GiB + uint64_t(i) * MiB;
    s.compressed = 600 * MiB;
    s.swapUsed = 256 * MiB;
    s.pressure = i % 30 == 0 ? 4 : i % 7 == 0 ? 2 : 1;
    s.thermal = i % 50 == 0 ? 1 : 0;
    s.ramRead = 1e9 + i * 1e7;
    s.ramWrite = 5e8 + (i % 13) * 3e7;
    s.ssdRead = (i % 17) * 1e6;
    s.ssdWrite = (i % 5) * 2.5e6;
    s.swapInRate = i % 30 == 0 ? 1048576 : 0;
    s.swapOutRate = 0;
    s.lagMilliseconds = i % 15 == 0 ? 250 + i : i % 20;
    s.idleSeconds = i % 60;
    s.state = i % 37 == 0 ? 5 : i % 4;
    if (i % 9 != 0)
        s.frontApp = QString::fromUtf8(frontApps[i % 3]);
    return s;
}

} // namespace

QDateTime local(const char *isoWithoutOffset)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(isoWithoutOffset), Qt::ISODateWithMs);
    t.setTimeZone(QTimeZone("Europe/Berlin"));
    return t;
}

ResourceRange sampleRange()
{
    return {local("2025-03-01T00:00:00"), local("2025-03-02T00:00:00")};
}

void fillSample(ResourceStore &store)
{
    const QDateTime morning = local("2025-03-01T09:00:00");
    for (int i = 0; i < 40; ++i)
        store.write(sampleMinute(morning.addSecs(60 * i), i, false), sampleApps(morning.addSecs(60 * i), i));
    const QDateTime afternoon = local("2025-03-01T14:00:00");
    for (int i = 0; i < 35; ++i)
        store.write(sampleMinute(afternoon.addSecs(60 * i), i, true), sampleApps(afternoon.addSecs(60 * i), i));

    std::vector<SystemSecond> seconds;
    const QDateTime from = local("2025-03-01T09:10:00");
    for (int i = 0; i < 120; ++i)
        seconds.push_back(sampleSecond(from.addSecs(i), i));
    store.write(seconds);

    const EventApp firefox {QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")};
    const EventApp tdh {QStringLiteral("com.example.tdh"), QStringLiteral("Tom, Dick and \"Harry\"")};
    auto add = [&store](ResourceEventKind kind, const std::optional<EventApp> &app, const char *detail,
                   std::optional<uint64_t> bytes, const char *at) {
        store.add(kind, app, QString::fromUtf8(detail), bytes, local(at));
    };
    add(ResourceEventKind::macWoke, std::nullopt, "Computer woke up.", std::nullopt, "2025-03-01T08:59:30");
    add(ResourceEventKind::appOpened, firefox, "Firefox opened.", std::nullopt, "2025-03-01T09:00:10");
    add(ResourceEventKind::slowdown, std::nullopt, "The computer stalled for 0.6 s.", std::nullopt,
        "2025-03-01T09:11:00");
    add(ResourceEventKind::pressure, std::nullopt, "Memory pressure rose to High.", 2 * GiB, "2025-03-01T09:12:00");
    add(ResourceEventKind::activity, std::nullopt, "Away: the screen locked.", std::nullopt, "2025-03-01T09:39:00");
    add(ResourceEventKind::macSlept, std::nullopt, "Computer went to sleep.", std::nullopt, "2025-03-01T09:40:00");
    add(ResourceEventKind::optimizerOn, std::nullopt, "Optimization switched on.", std::nullopt, "2025-03-01T13:59:00");
    add(ResourceEventKind::freeze, tdh, "Frozen after 10 minutes in the background.", 150 * MiB,
        "2025-03-01T14:10:00");
    add(ResourceEventKind::efficient, firefox, "Moved to the efficiency cores at 35% of a core.", std::nullopt,
        "2025-03-01T14:12:00");
    add(ResourceEventKind::thaw, tdh, "Resumed: you opened it.", std::nullopt, "2025-03-01T14:20:00");
    add(ResourceEventKind::slowdown, std::nullopt, "Line one\nline two | `code` <b>#3</b>", std::nullopt,
        "2025-03-01T14:22:00");
    add(ResourceEventKind::power, std::nullopt, "On power again.", std::nullopt, "2025-03-01T14:20:30");
    store.flush();
}

ActivitySessions sampleSessions()
{
    auto session = [](const char *start, const char *end, const char *id, const char *name, ActivityCategory category,
                       SessionKind kind, std::optional<QString> domain, std::optional<QString> project) {
        ClassifiedSession s;
        s.start = Timestamp::fromDateTime(local(start));
        s.end = Timestamp::fromDateTime(local(end));
        s.bundleID = QString::fromUtf8(id);
        s.appName = QString::fromUtf8(name);
        s.title = QStringLiteral("secret window title");
        s.url = QStringLiteral("https://example.com/private?token=1");
        s.domain = std::move(domain);
        s.project = std::move(project);
        s.category = category;
        s.kind = kind;
        return s;
    };
    ActivitySessions out;
    out.focus.push_back(session("2025-03-01T09:00:00.600", "2025-03-01T09:00:02.000", "org.mozilla.firefox",
        "Firefox", ActivityCategory::learning, SessionKind::focus, QStringLiteral("example.com"), std::nullopt));
    out.focus.push_back(session("2025-03-01T09:05:00", "2025-03-01T09:30:00", "code-insiders",
        "Code, Insiders", ActivityCategory::development, SessionKind::focus, std::nullopt, QStringLiteral("pellmora")));
    out.alongside.push_back(session("2025-03-01T09:00:00.600", "2025-03-01T09:20:00", "org.example.music",
        "Music \"Player\"", ActivityCategory::entertainment, SessionKind::listening, std::nullopt, std::nullopt));
    out.alongside.push_back(session("2025-03-01T08:59:00", "2025-03-01T09:02:00", "org.mozilla.firefox",
        "Firefox", ActivityCategory::entertainment, SessionKind::watching, QStringLiteral("youtube.com"),
        std::nullopt));
    return out;
}

ResourceExporter::Context fixedContext()
{
    const TempFolder settingsFolder;
    Settings settings(settingsFolder.file(QStringLiteral("Pellmora.conf")));
    settings.registerDefaults(AppSettings::defaults());
    settings.setValue(QString::fromLatin1(SettingsKey::optimizerTuning),
        QByteArray(R"({"checkEveryMinutes":15,"efficiencyThreshold":0.1,"focusIdleMinutes":5,"idleMinutes":10,)"
                   R"("mode":"balanced","useEfficiencyCores":true,"wakeSeconds":45})"));
    settings.setValue(QString::fromLatin1(SettingsKey::optimizerRules),
        QByteArray(R"({"neverTouch":["com.example.`tick`"],"overrides":[],"schedules":[],)"
                   R"("tiers":{"com.example.tdh":"canWait","org.mozilla.firefox":"checkPeriodically"}})"));
    settings.setValue(QString::fromLatin1(SettingsKey::resourceDetail), 5);

    ResourceExporter::Context c;
    c.mac = {QStringLiteral("Test CPU | 12-core"), 16, 4, 8, QStringLiteral("Debian GNU/Linux 12")};
    // A hybrid computer that counts energy and wake-ups per app and reads its memory controller, so
    // every column has figures.
    c.mac.appEnergy = true;
    c.mac.appWakeups = true;
    c.mac.ramTraffic = true;
    c.settings = ResourceExporter::settingsDictionary(settings);
    c.optimizerEnabled = true;
    c.version = QStringLiteral("1.2.3");
    c.ramTopSpeed = 51.2e9;
    c.speedTest = SSDSpeedTest::Result {3.1e9, 2.05e9, local("2025-02-20T18:30:00")};
    c.now = local("2025-03-02T10:15:00");
    c.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    c.zone = QTimeZone("Europe/Berlin");
    c.isoZone = QTimeZone("Europe/Berlin");
    return c;
}

void ExportTest::SetUp()
{
    QString error;
    store = ResourceStore::open(storePath(), &error);
    ASSERT_TRUE(store) << error.toStdString();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void expectGolden(const QString &name, const QByteArray &actual)
{
    const QString path = QStringLiteral(PELLMORA_TEST_DATA "/golden/") + name;
    if (qEnvironmentVariableIntValue("PELLMORA_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QStringLiteral(PELLMORA_TEST_DATA "/golden"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(actual);
        return;
    }
    const QByteArray expected = readFile(path);
    ASSERT_FALSE(expected.isEmpty()) << "no expected file " << path.toStdString();
    if (expected == actual)
        return;
    // Point at the first differing line.
    const QList<QByteArray> a = expected.split('\n');
    const QList<QByteArray> b = actual.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QByteArray x = i < a.size() ? a[i] : QByteArray("<end>");
        const QByteArray y = i < b.size() ? b[i] : QByteArray("<end>");
        if (x != y) {
            ADD_FAILURE() << name.toStdString() << " line " << i + 1 << "\n expected: " << x.toStdString()
                          << "\n actual:   " << y.toStdString();
            return;
        }
    }
}

} // namespace pellmora::test
