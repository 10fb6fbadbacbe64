// A new user's first week with the built program, on a real X desktop: the tray panels, every
// dashboard section and settings tab, another day, a filter, the CSV export imported into a
// second home, the optimizer freezing a background X program, the resource log's export folder,
// a pause, and SIGTERM. Each step is checked in the database, the files, the process states and
// the window list, and leaves a screenshot in the test's output folder
// (build/journey-screens/<run>, or $PELLMORA_SCREENS/<run> when set).
#include "support/RunningProgram.h"

#include "Core/Models.h"
#include "Platform/X11Connection.h"
#include "Storage/Database.h"
#include "Storage/ResourceRecords.h"
#include "Storage/ResourceStore.h"

#include <OrvantaCore/Decisions.h>
#include <OrvantaCore/Json.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QColor>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

struct JourneyRun {
    const char *name;
    const char *locale;
    double scale;
    const char *screen;
};

const JourneyRun runs[] = {
    {"English", "en_US.UTF-8", 1.0, "1280x800x24"},
    {"German", "de_DE.UTF-8", 1.0, "1280x800x24"},
    {"Scale2", "en_US.UTF-8", 2.0, "2560x1600x24"},
};

void PrintTo(const JourneyRun &run, std::ostream *os)
{
    *os << run.name;
}

constexpr int stepTimeoutMs = 20000;

bool waitFor(const std::function<bool()> &pred, int timeoutMs = stepTimeoutMs)
{
    return XvfbSession::waitFor(pred, timeoutMs);
}

// A pause for the program to draw what a step changed before the screenshot; never a check.
void settle(int ms = 400)
{
    QThread::msleep(ms);
}

QString dashboardSuffix()
{
    return QStringLiteral("— Pellmora");
}

// Yesterday's history of a user who worked before installing: a few sessions to look at.
void seedActivity(const QString &file)
{
    Database db(file);
    const QDateTime yesterday = QDateTime(QDate::currentDate().addDays(-1), QTime(9, 0));
    struct Seed {
        const char *id;
        const char *name;
        const char *title;
        const char *domain;
        int startMinute;
        int minutes;
    };
    const Seed seeds[] = {
        {"org.mozilla.firefox", "Firefox", "Pull requests", "github.com", 0, 50},
        {"com.microsoft.VSCode", "Visual Studio Code", "main.cpp — pellmora", nullptr, 50, 95},
        {"org.mozilla.firefox", "Firefox", "Qt Documentation", "doc.qt.io", 145, 25},
        {"org.gnome.Evolution", "Evolution", "Inbox", nullptr, 170, 20},
        {"org.mozilla.firefox", "Firefox", "A talk on data layouts - YouTube", "youtube.com", 190, 30},
        {"com.microsoft.VSCode", "Visual Studio Code", "Database.cpp — pellmora", nullptr, 220, 70},
    };
    for (const Seed &s : seeds) {
        ActivitySample sample;
        sample.bundleID = QString::fromUtf8(s.id);
        sample.appName = QString::fromUtf8(s.name);
        sample.title = QString::fromUtf8(s.title);
        if (s.domain) {
            sample.domain = QString::fromUtf8(s.domain);
            sample.url = QStringLiteral("https://") + *sample.domain + QStringLiteral("/");
        }
        const Timestamp start = Timestamp::fromDateTime(yesterday.addSecs(qint64(s.startMinute) * 60));
        db.insert(sample, start, start + s.minutes * 60.0);
    }
}

// A month of resource log minutes (one every five minutes of the working day) with a few
// applications, so the log's day and month views have something to show.
void seedResources(const QString &file)
{
    std::unique_ptr<ResourceStore> store = ResourceStore::open(file);
    ASSERT_TRUE(store);
    constexpr uint64_t GiB = 1ull << 30, MiB = 1ull << 20;
    const QDate today = QDate::currentDate();
    const char *const apps[][2] = {{"org.mozilla.firefox", "Firefox"}, {"com.microsoft.VSCode", "Visual Studio Code"},
                                   {"org.gnome.Evolution", "Evolution"}};
    int i = 0;
    const QDateTime latest = QDateTime::currentDateTime().addSecs(-120);
    for (int day = 30; day >= 0; --day) {
        for (int minute = 8 * 60; minute < 18 * 60; minute += 5, ++i) {
            const QDateTime at(today.addDays(-day), QTime(minute / 60, minute % 60));
            if (at > latest)
                break;
            const double wave = 0.5 + 0.5 * std::sin(i / 9.0);
            SystemMinute m;
            m.minute = at;
            m.cpu = 0.08 + 0.30 * wave;
            m.cpuPeak = m.cpu + 0.25;
            m.cpuPerformance = m.cpu;
            m.memoryUsed = 6 * GiB + uint64_t(wave * 4 * double(GiB));
            m.memoryTotal = 16 * GiB;
            m.swapUsed = uint64_t(i % 7) * 64 * MiB;
            m.pressure = i % 97 == 0 ? 2 : 1;
            m.lagMilliseconds = i % 53 == 0 ? 450 : 5;
            m.ssdRead = 3e6 * wave;
            m.ssdWrite = 1e6 * wave;
            m.activeSeconds = 50;
            m.idleSeconds = 10;
            m.appsOpen = 6;
            m.processes = 310 + i % 40;
            m.temperature = 44 + 12 * wave;
            m.frontApp = QString::fromUtf8(apps[i % 3][0]);
            std::vector<AppMinute> appMinutes;
            for (int a = 0; a < 3; ++a) {
                AppMinute am;
                am.minute = at;
                am.appID = QString::fromUtf8(apps[a][0]);
                am.name = QString::fromUtf8(apps[a][1]);
                am.cpu = m.cpu / (a + 2);
                am.cpuPeak = am.cpu * 2;
                am.memory = uint64_t((a + 1) * 400) * MiB;
                am.memoryPeak = am.memory + 100 * MiB;
                am.resident = am.memory;
                am.frontSeconds = a == i % 3 ? 50 : 0;
                am.processes = 3 + a;
                appMinutes.push_back(am);
            }
            store->write(m, appMinutes);
        }
    }
    store->flush();
}

QByteArray journeyConfig()
{
    // Apps go unused for three seconds before the optimizer may freeze them, so the journey
    // need not wait minutes; the tier itself is set by hand in the settings window.
    orvanta::OptimizerTuning tuning;
    tuning.idleMinutes = 0.05;
    tuning.focusIdleMinutes = 0.05;
    QByteArray tuningJson = QByteArray::fromStdString(orvanta::encode(tuning));
    QByteArray config = "[General]\nhasOnboarded=true\ndashboardSection=overview\nsettingsTab=general\n"
                        "resourceDetail=1\n";
    config += "optimizerTuning=\"" + tuningJson.replace('\\', "\\\\").replace('"', "\\\"") + "\"\n";
    return config;
}

// The settings window's title on a tab.
QString settingsTitle(const QString &tab)
{
    return QStringLiteral("Pellmora Settings — ") + tab;
}

class Journey : public ::testing::TestWithParam<JourneyRun> {
protected:
    void SetUp() override
    {
        const JourneyRun &run = GetParam();
        ProgramDesktop::Options options;
        options.screen = QString::fromLatin1(run.screen);
        options.scale = run.scale;
        options.config = journeyConfig();
        // Qt reads the locale from these itself; no glibc locale needs to be generated.
        const QString locale = QString::fromLatin1(run.locale);
        options.extraEnvironment.insert(QStringLiteral("LANG"), locale);
        options.extraEnvironment.insert(QStringLiteral("LC_ALL"), locale);
        options.extraEnvironment.insert(QStringLiteral("LANGUAGE"), locale.section(u'.', 0, 0));
        // scripts/screens takes the dark pictures on a desktop that prefers dark.
        if (qEnvironmentVariableIsSet("PELLMORA_SCREENS_DARK"))
            options.colorScheme = 1;
        m_desktop = std::make_unique<ProgramDesktop>(options);
        if (!m_desktop->isReady())
            GTEST_SKIP() << m_desktop->error().toStdString();

        // The two X programs of the journey start first: the optimizer leaves a program
        // alone for two minutes after its launch.
        m_logo = d().startClient(QStringLiteral("xlogo"), {QStringLiteral("-geometry"), QStringLiteral("200x200+80+120")});
        m_calc = d().startClient(QStringLiteral("xcalc"), {QStringLiteral("-geometry"), QStringLiteral("+320+120")});

        const QString root = qEnvironmentVariableIsSet("PELLMORA_SCREENS")
                                 ? qEnvironmentVariable("PELLMORA_SCREENS")
                                 : QStringLiteral(PELLMORA_BINARY_DIR "/journey-screens");
        m_shots = root + u'/' + QString::fromLatin1(run.name);
        QDir(m_shots).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_shots));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_desktop->dataFile()).path()));
        m_clock.start();
        seedActivity(m_desktop->dataFile());
        seedResources(m_desktop->resourceFile());
        std::fprintf(stderr, "journey %s: seeded in %.1f s\n", run.name, m_clock.elapsed() / 1000.0);
    }

    void TearDown() override
    {
        if (HasFailure() && m_desktop && m_desktop->isReady())
            shot(QStringLiteral("failed"));
    }

    ProgramDesktop &d() { return *m_desktop; }

    void shot(const QString &name)
    {
        settle();
        const qint64 at = m_clock.elapsed();
        EXPECT_TRUE(d().screenshot(QStringLiteral("%1/%2-%3.png").arg(m_shots).arg(++m_shot, 2, 10, QChar(u'0')).arg(name)))
            << name.toStdString();
        std::fprintf(stderr, "journey %s: %s at %.1f s (its picture took %.1f s)\n", GetParam().name, qPrintable(name),
                     at / 1000.0, (m_clock.elapsed() - at) / 1000.0);
    }

    // The program's sessions stored so far.
    QList<ActivitySession> sessions(const QString &file)
    {
        Database db(file);
        return db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 60.0);
    }
    bool hasSessionOf(const QString &appName)
    {
        for (const ActivitySession &s : sessions(d().dataFile()))
            if (s.appName == appName)
                return true;
        return false;
    }
    qint64 sessionCount(const QString &file)
    {
        Database db(file);
        return db.sessionCount().value_or(-1);
    }

    // Opens a tray item's panel (0 the activity item, 1 the system item) with a click.
    ProgramDesktop::Unmanaged openPanel(qint64 pid, int item)
    {
        QList<ProgramDesktop::Unmanaged> icons;
        if (!waitFor([&] { return (icons = d().trayIconsOf(pid)).size() > item; }))
            return {};
        // A click that opened nothing (once in a sanitizer build, just after a folder dialog
        // closed) is made once more, as a user would.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!d().clickAt(icons.at(item), 6, 6))
                return {};
            const ProgramDesktop::Unmanaged panel = steadyPanel(pid);
            if (panel.id != 0)
                return panel;
            describeWindows(pid, "no panel opened");
            if ((icons = d().trayIconsOf(pid)).size() <= item)
                return {};
        }
        return {};
    }
    // The open panel once it has kept its place and size for a moment.
    ProgramDesktop::Unmanaged steadyPanel(qint64 pid)
    {
        ProgramDesktop::Unmanaged panel;
        // Clicks are placed from the panel's edges: wait until it has taken its final size, which
        // a slow machine (or a sanitizer build) reaches only after a first, smaller frame.
        waitFor([&] {
            ProgramDesktop::Unmanaged now;
            for (const ProgramDesktop::Unmanaged &w : d().visibleWindowsOf(pid))
                if (w.geometry.width() > 200 * d().scale())
                    now = w;
            const bool steady = now.id != 0 && now.id == panel.id && now.geometry == panel.geometry;
            panel = now;
            if (!steady)
                settle(150);
            return steady;
        });
        return panel;
    }
    // Clicks what opens a menu (or a picker's list) and waits for it to show, so the keys that
    // follow reach the menu however slowly it comes up.
    bool openMenu(qint64 pid, const std::function<bool()> &click)
    {
        const qsizetype before = d().visibleWindowsOf(pid).size();
        if (!click())
            return false;
        const bool shown = waitFor([&] { return d().visibleWindowsOf(pid).size() > before; });
        settle(150);
        if (!shown)
            describeWindows(pid, "no menu opened");
        return shown;
    }
    // What the desktop shows, for a failed step's message: the active window, the managed
    // windows, the program's own unmanaged ones (tray icons, panels, menus), whether it still runs
    // and how many sessions its home holds (the first home's unless told).
    std::string seen(qint64 pid, const QString &dataFile = {})
    {
        QStringList unmanaged;
        for (const ProgramDesktop::Unmanaged &w : d().visibleWindowsOf(pid))
            unmanaged << QStringLiteral("%1 at %2,%3 %4x%5")
                             .arg(w.id)
                             .arg(w.geometry.x())
                             .arg(w.geometry.y())
                             .arg(w.geometry.width())
                             .arg(w.geometry.height());
        const quint32 active = d().activeWindow();
        const char *state = !ProgramDesktop::isAlive(pid) ? "gone" : ProgramDesktop::isStopped(pid) ? "stopped" : "running";
        return QStringLiteral("\n  seen at %1 s: active %2 \"%3\"; windows: %4; the program's unmanaged windows: %5; "
                              "the program %6; %7 sessions stored")
            .arg(m_clock.elapsed() / 1000.0, 0, 'f', 1)
            .arg(active)
            .arg(d().title(active), d().windowTitles().join(QStringLiteral(" | ")), unmanaged.join(QStringLiteral(", ")),
                 QString::fromLatin1(state))
            .arg(sessionCount(dataFile.isEmpty() ? d().dataFile() : dataFile))
            .toStdString();
    }
    // The program's settings file as it is on disk, and whether its writer holds the file's lock:
    // what a wait for a stored setting saw.
    std::string storedSettings()
    {
        QFile file(d().configFile());
        const QFileInfo info(file);
        QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
        text.replace('\n', " | ");
        return QStringLiteral("\n  the settings file, written %1 s ago%2: %3")
            .arg(info.lastModified().msecsTo(QDateTime::currentDateTime()) / 1000.0, 0, 'f', 1)
            .arg(QFileInfo::exists(d().configFile() + QStringLiteral(".lock")) ? QStringLiteral(", its lock held")
                                                                               : QString())
            .arg(QString::fromUtf8(text))
            .toStdString();
    }
    // What a failed step saw, for the log.
    void describeWindows(qint64 pid, const char *what)
    {
        std::fprintf(stderr, "journey: %s%s\n", what, seen(pid).c_str());
    }
    bool panelShown(qint64 pid)
    {
        for (const ProgramDesktop::Unmanaged &w : d().visibleWindowsOf(pid))
            if (w.geometry.width() > 200 * d().scale())
                return true;
        return false;
    }
    bool panelGone(qint64 pid)
    {
        return waitFor([&] { return !panelShown(pid); });
    }

    // The stored session count once it has not changed for a second.
    qint64 stableSessionCount()
    {
        qint64 count = sessionCount(d().dataFile());
        for (int i = 0; i < 20; ++i) {
            settle(1000);
            const qint64 now = sessionCount(d().dataFile());
            if (now == count)
                break;
            count = now;
        }
        return count;
    }

    quint32 dashboard(qint64 pid)
    {
        return d().windowOf(pid, [](const QString &t) { return t.endsWith(dashboardSuffix()); });
    }
    quint32 settingsWindow(qint64 pid, const QString &tab)
    {
        return d().windowOf(pid, [&](const QString &t) { return t == settingsTitle(tab); });
    }

    // Types a path into an open file dialog (its title starts so) and accepts it; true once the
    // dialog is gone.
    bool answerDialog(const QString &title, const QString &path)
    {
        const auto matches = [&](const QString &t) { return t.startsWith(title); };
        // Typed only once the dialog has the focus: on a loaded machine it comes up before it
        // takes it, and keys sent earlier go to the window behind.
        if (!waitFor([&] {
                const quint32 dialog = d().windowTitled(matches);
                return dialog != 0 && d().activeWindow() == dialog;
            }))
            return false;
        settle(300);
        d().key(QStringLiteral("ctrl+a"));
        d().type(path);
        settle(300);
        // The first Return may only take the completer's suggestion. Another goes only to the
        // dialog still in front: one that reached the window behind it would press its button.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const quint32 dialog = d().windowTitled(matches);
            if (dialog == 0)
                return true;
            if (d().activeWindow() != dialog)
                break;
            d().key(QStringLiteral("Return"));
            if (waitFor([&] { return d().windowTitled(matches) == 0; }, 3000))
                return true;
        }
        return waitFor([&] { return d().windowTitled(matches) == 0; });
    }

    std::unique_ptr<ProgramDesktop> m_desktop;
    QString m_shots;
    int m_shot = 0;
    QElapsedTimer m_clock;
    XvfbSession::Client m_logo, m_calc;
};

const QStringList settingsTabs {"General", "Categories", "Projects", "Optimization", "Permissions", "Data", "About"};
const QStringList settingsRaw {"general", "categories", "projects", "optimization", "permissions", "data", "about"};
const QStringList sections {"Overview", "Timeline", "Apps", "Websites", "YouTube", "Projects", "Performance", "Resource Log"};

} // namespace

TEST_P(Journey, AFirstWeek)
{
    // --- Start at login: the tray items, no window.
    QProcess *program = d().launch();
    ASSERT_TRUE(program);
    const qint64 pid = program->processId();
    ASSERT_TRUE(waitFor([&] { return d().nameOwned(); })) << "the program never took its bus name" << seen(pid);
    ASSERT_TRUE(waitFor([&] { return d().trayIconsOf(pid).size() == 2; })) << "two tray icons" << seen(pid);
    EXPECT_EQ(dashboard(pid), 0u);

    // --- Two X programs used in turn.
    const XvfbSession::Client &logo = m_logo;
    const XvfbSession::Client &calc = m_calc;
    ASSERT_NE(logo.window, 0u);
    ASSERT_NE(calc.window, 0u);
    ASSERT_TRUE(d().activate(logo.window));
    ASSERT_TRUE(waitFor([&] { return hasSessionOf(QStringLiteral("xlogo")); })) << "xlogo's time was not recorded" << seen(pid);
    ASSERT_TRUE(d().activate(calc.window));
    ASSERT_TRUE(waitFor([&] { return hasSessionOf(QStringLiteral("xcalc")); })) << "xcalc's time was not recorded" << seen(pid);
    shot(QStringLiteral("two-programs"));

    // --- The activity panel, then the system panel; Escape closes each.
    ProgramDesktop::Unmanaged panel = openPanel(pid, 0);
    ASSERT_NE(panel.id, 0u) << "the activity panel did not open" << seen(pid);
    shot(QStringLiteral("activity-panel"));
    d().key(QStringLiteral("Escape"));
    ASSERT_TRUE(panelGone(pid)) << "a panel stayed open" << seen(pid);
    panel = openPanel(pid, 1);
    ASSERT_NE(panel.id, 0u) << "the system panel did not open" << seen(pid);
    shot(QStringLiteral("system-panel"));
    d().key(QStringLiteral("Escape"));
    ASSERT_TRUE(panelGone(pid)) << "a panel stayed open" << seen(pid);

    // --- The dashboard from the activity panel's button, on the saved section.
    panel = openPanel(pid, 0);
    ASSERT_NE(panel.id, 0u) << "no panel opened" << seen(pid);
    ASSERT_TRUE(d().clickAt(panel, 50, -59));
    quint32 window = 0;
    ASSERT_TRUE(waitFor([&] { return (window = dashboard(pid)) != 0; })) << "the dashboard did not open" << seen(pid);
    ASSERT_TRUE(panelGone(pid)) << "a panel stayed open" << seen(pid);
    EXPECT_TRUE(d().title(window).startsWith(QStringLiteral("Overview · ")));
    ASSERT_TRUE(waitFor([&] { return d().activeWindow() == window; })) << seen(pid);

    // --- Every section, from the sidebar: a click on the first, then the arrow key.
    ASSERT_TRUE(d().click(window, 60, 45));
    for (int i = 0; i < sections.size(); ++i) {
        if (i > 0)
            d().key(QStringLiteral("Down"));
        // A dated section says its period; the live performance section has none.
        const QString prefix = sections.at(i) + QStringLiteral(" · ");
        const QString live = sections.at(i) + u' ' + dashboardSuffix();
        EXPECT_TRUE(waitFor([&] { return d().title(window).startsWith(prefix) || d().title(window) == live; }))
            << "section " << sections.at(i).toStdString() << ", title " << d().title(window).toStdString() << seen(pid);
        shot(QStringLiteral("section-%1").arg(sections.at(i).toLower().replace(u' ', u'-')));
    }
    // Stored when the event loop next runs, and written with a flush to disk, which a loaded
    // machine may hold up for seconds.
    EXPECT_TRUE(waitFor([&] { return d().setting(QStringLiteral("dashboardSection")).toString() == QStringLiteral("resourceLog"); }))
        << d().setting(QStringLiteral("dashboardSection")).toString().toStdString() << seen(pid);

    // --- The resource log over a month of seeded minutes.
    const QString dayTitle = d().title(window);
    ASSERT_TRUE(d().click(window, -72, 22)); // "Month"
    EXPECT_TRUE(waitFor([&] { return d().title(window) != dayTitle; })) << "the month did not open" << seen(pid);
    shot(QStringLiteral("resource-log-month"));
    ASSERT_TRUE(d().click(window, -196, 22)); // "Day"
    EXPECT_TRUE(waitFor([&] { return d().title(window) == dayTitle; })) << seen(pid);

    // --- Another day and back, on the overview.
    ASSERT_TRUE(d().click(window, 60, 45));
    ASSERT_TRUE(waitFor([&] { return d().title(window).startsWith(QStringLiteral("Overview · ")); })) << seen(pid);
    const QString today = d().title(window);
    d().key(QStringLiteral("ctrl+bracketleft"));
    EXPECT_TRUE(waitFor([&] { return d().title(window) != today; })) << "the day before did not open" << seen(pid);
    shot(QStringLiteral("yesterday"));
    d().key(QStringLiteral("ctrl+bracketright"));
    EXPECT_TRUE(waitFor([&] { return d().title(window) == today; })) << d().title(window).toStdString() << seen(pid);

    // --- The apps, filtered.
    ASSERT_TRUE(d().click(window, 60, 101));
    ASSERT_TRUE(waitFor([&] { return d().title(window).startsWith(QStringLiteral("Apps · ")); })) << seen(pid);
    // Below the banner that offers to track Chromium's tabs: a click above it, on the banner,
    // left the keyboard in the sidebar, where the "o" typed next went to Overview.
    ASSERT_TRUE(d().click(window, 330, 114)); // the first application
    ASSERT_TRUE(d().click(window, -135, 440)); // the filter of its windows
    d().type(QStringLiteral("o"));
    shot(QStringLiteral("apps-filtered"));
    // What was typed filtered the page; it did not take the window elsewhere.
    EXPECT_TRUE(d().title(window).startsWith(QStringLiteral("Apps · "))) << "typing went to the sidebar" << seen(pid);
    d().key(QStringLiteral("ctrl+a"));
    d().key(QStringLiteral("BackSpace"));

    // --- Settings from the panel's gear, every tab.
    panel = openPanel(pid, 0);
    ASSERT_NE(panel.id, 0u) << "no panel opened" << seen(pid);
    ASSERT_TRUE(d().clickAt(panel, -67, -59));
    quint32 settings = 0;
    ASSERT_TRUE(waitFor([&] { return (settings = settingsWindow(pid, QStringLiteral("General"))) != 0; }))
        << "the settings window did not open" << seen(pid);
    ASSERT_TRUE(waitFor([&] { return d().activeWindow() == settings; })) << seen(pid);
    shot(QStringLiteral("settings-general"));
    for (int i = 1; i < settingsTabs.size(); ++i) {
        d().key(QStringLiteral("ctrl+Tab"));
        EXPECT_TRUE(waitFor([&] { return d().title(settings) == settingsTitle(settingsTabs.at(i)); }))
            << "tab " << settingsTabs.at(i).toStdString() << seen(pid);
        EXPECT_TRUE(waitFor([&] { return d().setting(QStringLiteral("settingsTab")).toString() == settingsRaw.at(i); }))
            << "tab " << settingsRaw.at(i).toStdString() << ", stored "
            << d().setting(QStringLiteral("settingsTab")).toString().toStdString() << storedSettings() << seen(pid);
        shot(QStringLiteral("settings-%1").arg(settingsRaw.at(i)));
        if (settingsRaw.at(i) == QStringLiteral("categories")) {
            // The applications filtered by name.
            ASSERT_TRUE(d().click(settings, 559, 65));
            d().type(QStringLiteral("x"));
            shot(QStringLiteral("categories-filtered"));
            EXPECT_EQ(d().title(settings), settingsTitle(settingsTabs.at(i))) << "typing left the tab" << seen(pid);
            d().key(QStringLiteral("ctrl+a"));
            d().key(QStringLiteral("BackSpace"));
        }
    }

    // --- The history exported to CSV from the Data tab.
    d().key(QStringLiteral("ctrl+shift+Tab"));
    ASSERT_TRUE(waitFor([&] { return d().title(settings) == settingsTitle(QStringLiteral("Data")); })) << seen(pid);
    QTemporaryDir out(QDir::tempPath() + QStringLiteral("/pellmora-journey-XXXXXX"));
    const QString csv = out.filePath(QStringLiteral("history.csv"));
    const qint64 recorded = sessionCount(d().dataFile());
    ASSERT_TRUE(d().click(settings, 78, 301)); // "Export CSV…"
    ASSERT_TRUE(answerDialog(QStringLiteral("Export Activity"), csv)) << "the save dialog did not take the name" << seen(pid);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(csv).size() > 0; })) << "no CSV written" << seen(pid);
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csvFile.readAll().split('\n');
    EXPECT_GE(lines.size() - 2, recorded) << "a header and a line a session";
    EXPECT_TRUE(lines.join('\n').contains("github.com"));
    shot(QStringLiteral("exported"));
    d().key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(waitFor([&] { return settingsWindow(pid, QStringLiteral("Data")) == 0; })) << seen(pid);

    // --- Imported into a second home by a second copy of the program (no bus: its own lock file).
    QTemporaryDir secondHome(QDir::tempPath() + QStringLiteral("/pellmora-home2-XXXXXX"));
    ASSERT_TRUE(ProgramDesktop::prepareHome(secondHome.path(),
                                            "[General]\nhasOnboarded=true\nsettingsTab=data\nshowSystemMonitor=false\n"));
    // The same history the first home began with, so its Data tab is laid out the same.
    const QString secondData = secondHome.filePath(QStringLiteral("data/Pellmora/activity.sqlite"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(secondData).path()));
    seedActivity(secondData);
    QProcessEnvironment secondEnv = d().environmentFor(secondHome.path());
    // An address that leads nowhere: with none, the D-Bus library would start a bus of its own for
    // the display, which outlives the test.
    secondEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=") + secondHome.filePath(QStringLiteral("no-bus")));
    QProcess *second = d().launch({QStringLiteral("--login")}, secondEnv);
    ASSERT_TRUE(second);
    const qint64 secondPid = second->processId();
    panel = openPanel(secondPid, 0);
    ASSERT_NE(panel.id, 0u) << "the second copy's panel did not open" << seen(secondPid, secondData);
    ASSERT_TRUE(d().clickAt(panel, -67, -59));
    quint32 secondSettings = 0;
    ASSERT_TRUE(waitFor([&] { return (secondSettings = settingsWindow(secondPid, QStringLiteral("Data"))) != 0; }))
        << seen(secondPid, secondData);
    ASSERT_TRUE(waitFor([&] { return d().activeWindow() == secondSettings; })) << seen(secondPid, secondData);
    ASSERT_TRUE(d().click(secondSettings, 78, 383)); // "Import CSV…"
    ASSERT_TRUE(answerDialog(QStringLiteral("Choose one or more CSV files exported by Pellmora (or Quillmoor)"), csv))
        << seen(secondPid, secondData);
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(secondData) && sessionCount(secondData) >= recorded; }))
        << "the second home holds " << (QFileInfo::exists(secondData) ? sessionCount(secondData) : 0) << " of "
        << recorded << " sessions" << seen(secondPid, secondData);
    shot(QStringLiteral("imported"));
    EXPECT_TRUE(ProgramDesktop::terminate(*second));

    // --- The resource log's whole export folder.
    ASSERT_TRUE(d().activate(window));
    ASSERT_TRUE(d().click(window, 60, 272)); // "Resource Log"
    ASSERT_TRUE(waitFor([&] { return d().title(window).startsWith(QStringLiteral("Resource Log · ")); })) << seen(pid);
    settle(800);
    ASSERT_TRUE(openMenu(pid, [&] { return d().click(window, -440, 22); })) << seen(pid); // "Export", in the toolbar
    d().key(QStringLiteral("Up"));
    d().key(QStringLiteral("Return"));
    const QString folder = out.filePath(QStringLiteral("log"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(answerDialog(QStringLiteral("Export Everything"), folder))
        << "the folder dialog; windows: " << d().windowTitles().join(QStringLiteral(" | ")).toStdString() << seen(pid);
    QString exported;
    EXPECT_TRUE(waitFor([&] {
        const QStringList made = QDir(folder).entryList({QStringLiteral("pellmora-*-to-*")}, QDir::Dirs);
        exported = made.value(0);
        return !exported.isEmpty() && QFileInfo::exists(folder + u'/' + exported + QStringLiteral("/README.txt"));
    }, 60000)) << "no export folder" << seen(pid);
    for (const char *name : {"report.md", "system-minutes.csv", "apps-minutes.csv", "data.json", "resources.sqlite"})
        EXPECT_TRUE(QFileInfo(folder + u'/' + exported + u'/' + QString::fromLatin1(name)).size() > 0) << name;
    // Done, the folder is shown in the file manager.
    const QString shownFolder = QUrl::fromLocalFile(folder + u'/' + exported).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(waitFor([&] { return d().shownInFileManager().contains(shownFolder); }))
        << "shown: " << d().shownInFileManager().join(QStringLiteral(", ")).toStdString() << seen(pid);
    shot(QStringLiteral("log-exported"));

    // --- Paused: switching programs records nothing; resumed: it records again.
    // While the user works the activity item's tooltip says that time is recorded; its first
    // line changes when recording pauses (in every language).
    const auto recordingLine = [&] { return d().trayToolTip(pid, QStringLiteral("pellmora-activity")).section(u'\n', 0, 0); };
    QString recording;
    ASSERT_TRUE(waitFor([&] { return !(recording = recordingLine()).isEmpty(); }))
        << "the activity item has no tooltip" << seen(pid);
    panel = openPanel(pid, 0);
    ASSERT_NE(panel.id, 0u) << "no panel opened" << seen(pid);
    // "Pause". When no menu shows (a panel that grew a row after it was measured, as a
    // sanitizer build fills it slowly, or one that lost its click), whatever is open is closed
    // and the panel opened and measured afresh.
    bool pauseMenu = openMenu(pid, [&] { return d().clickAt(panel, -103, -59); });
    for (int attempt = 0; !pauseMenu && attempt < 2; ++attempt) {
        for (int escape = 0; escape < 2 && panelShown(pid); ++escape) {
            d().key(QStringLiteral("Escape"));
            settle(300);
        }
        ASSERT_TRUE(panelGone(pid)) << "a panel stayed open" << seen(pid);
        panel = openPanel(pid, 0);
        ASSERT_NE(panel.id, 0u) << "no panel opened" << seen(pid);
        pauseMenu = openMenu(pid, [&] { return d().clickAt(panel, -103, -59); });
    }
    ASSERT_TRUE(pauseMenu) << seen(pid);
    d().key(QStringLiteral("Up")); // "Until I resume", the menu's last entry
    d().key(QStringLiteral("Return"));
    d().key(QStringLiteral("Escape"));
    ASSERT_TRUE(panelGone(pid)) << "a panel stayed open" << seen(pid);
    // However slowly a loaded machine takes the keys: the program has paused once its item says
    // so, and the open session it ended is written in the background: count once it is in.
    ASSERT_TRUE(waitFor([&] {
        const QString line = recordingLine();
        return !line.isEmpty() && line != recording;
    })) << "the program did not pause" << seen(pid);
    const qint64 beforePause = stableSessionCount();
    ASSERT_TRUE(d().activate(logo.window));
    ASSERT_TRUE(d().activate(calc.window));
    // Nothing to wait for: a paused program writes nothing, so give the capture loop a few of
    // its ticks to prove it.
    QThread::msleep(3000);
    EXPECT_EQ(sessionCount(d().dataFile()), beforePause) << "a paused program recorded";
    panel = openPanel(pid, 0);
    ASSERT_NE(panel.id, 0u) << "no panel opened" << seen(pid);
    shot(QStringLiteral("paused"));
    ASSERT_TRUE(d().clickAt(panel, -103, -59)); // "Resume"
    d().key(QStringLiteral("Escape"));
    ASSERT_TRUE(panelGone(pid)) << "a panel stayed open" << seen(pid);
    ASSERT_TRUE(d().activate(logo.window));
    EXPECT_TRUE(waitFor([&] { return sessionCount(d().dataFile()) > beforePause; }))
        << "nothing recorded after resuming" << seen(pid);
    shot(QStringLiteral("resumed"));

    // --- The optimizer: switched on, xcalc set to "Can wait" by hand.
    panel = openPanel(pid, 0);
    ASSERT_NE(panel.id, 0u) << "no panel opened" << seen(pid);
    ASSERT_TRUE(d().clickAt(panel, -67, -59));
    ASSERT_TRUE(waitFor([&] { return (settings = settingsWindow(pid, QStringLiteral("Data"))) != 0; })) << seen(pid);
    ASSERT_TRUE(waitFor([&] { return d().activeWindow() == settings; })) << seen(pid);
    d().key(QStringLiteral("ctrl+shift+Tab"));
    d().key(QStringLiteral("ctrl+shift+Tab"));
    ASSERT_TRUE(waitFor([&] { return d().title(settings) == settingsTitle(QStringLiteral("Optimization")); })) << seen(pid);
    settle();
    // Measured from the right edge: the window grows with the tab row at the desktop's font.
    ASSERT_TRUE(d().click(settings, -56, 70)); // "Optimize my computer"
    ASSERT_TRUE(waitFor([&] { return d().setting(QStringLiteral("optimizerEnabled")).toBool(); }))
        << "the switch did not turn on" << seen(pid);
    // xcalc's rule (Pellmora, xcalc, xlogo)
    ASSERT_TRUE(openMenu(pid, [&] { return d().click(settings, -146, 435); })) << seen(pid);
    d().key(QStringLiteral("End"));
    d().key(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor([&] {
        const QString rules = d().setting(QStringLiteral("optimizerRules")).toString();
        return rules.contains(QStringLiteral("xcalc")) && rules.contains(QStringLiteral("canWait"));
    })) << d().setting(QStringLiteral("optimizerRules")).toString().toStdString() << seen(pid);
    shot(QStringLiteral("optimizer-on"));
    d().key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(waitFor([&] { return settingsWindow(pid, QStringLiteral("Optimization")) == 0; })) << seen(pid);

    // xlogo in front: xcalc, in the background and unused, is frozen.
    ASSERT_TRUE(d().activate(logo.window));
    // A program launched less than two minutes ago is left alone; these started with the test.
    EXPECT_TRUE(waitFor([&] { return ProgramDesktop::isStopped(calc.pid); }, 90000)) << "xcalc was not frozen" << seen(pid);
    EXPECT_FALSE(ProgramDesktop::isStopped(logo.pid));
    EXPECT_TRUE(d().x().connection()->clientList().contains(calc.window));
    shot(QStringLiteral("xcalc-frozen"));
    // Brought to the front, it runs again.
    ASSERT_TRUE(d().activate(calc.window));
    EXPECT_TRUE(waitFor([&] { return !ProgramDesktop::isStopped(calc.pid); })) << "xcalc was not woken" << seen(pid);
    shot(QStringLiteral("xcalc-front"));

    // --- SIGTERM with xcalc frozen: the program exits with 0 and gives xcalc back.
    ASSERT_TRUE(d().activate(logo.window));
    EXPECT_TRUE(waitFor([&] { return ProgramDesktop::isStopped(calc.pid); }, 30000)) << "xcalc was not frozen again" << seen(pid);
    EXPECT_TRUE(ProgramDesktop::terminate(*program));
    EXPECT_TRUE(waitFor([&] { return !ProgramDesktop::isStopped(calc.pid); })) << "xcalc stayed frozen" << seen(pid);
    EXPECT_TRUE(ProgramDesktop::isAlive(calc.pid));
    // The X server and the bus see the program go only once they have read its hang-up.
    EXPECT_TRUE(waitFor([&] { return dashboard(pid) == 0u; })) << "the dashboard outlived the program" << seen(pid);
    EXPECT_TRUE(waitFor([&] { return !d().nameOwned(); })) << "the bus name outlived the program" << seen(pid);
    shot(QStringLiteral("quit"));
}

INSTANTIATE_TEST_SUITE_P(Runs, Journey, ::testing::ValuesIn(runs),
                         [](const ::testing::TestParamInfo<JourneyRun> &info) { return std::string(info.param.name); });

// Qt's own theme on a plain X desktop has no dark palette: the windows follow the colour scheme
// the desktop's settings portal reports.
TEST(JourneyLook, TheDashboardFollowsTheDesktopsColourScheme)
{
    const struct {
        uint scheme;
        bool dark;
    } cases[] = {{1, true}, {2, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scheme);
        ProgramDesktop::Options options;
        options.colorScheme = c.scheme;
        ProgramDesktop desktop(options);
        if (!desktop.isReady())
            GTEST_SKIP() << desktop.error().toStdString();
        QProcess *program = desktop.launch();
        ASSERT_TRUE(program);
        ASSERT_TRUE(waitFor([&] { return desktop.nameOwned(); })) << "the program never took its bus name";
        QProcess *second = desktop.launch({}); // a second start opens the dashboard
        ASSERT_TRUE(second && second->waitForFinished(20000));
        quint32 window = 0;
        ASSERT_TRUE(waitFor([&] {
            return (window = desktop.windowOf(program->processId(),
                                               [](const QString &t) { return t.endsWith(dashboardSuffix()); })) != 0;
        })) << "the dashboard did not open; windows: " << desktop.windowTitles().join(QStringLiteral(" | ")).toStdString();
        settle(800);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("dashboard.png"));
        ASSERT_TRUE(desktop.screenshot(file, window));
        const QImage image(file);
        ASSERT_FALSE(image.isNull());
        // The mean lightness of the whole window: its backgrounds outweigh everything else.
        double sum = 0;
        int n = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4, ++n)
                sum += QColor(image.pixel(x, y)).lightnessF();
        const double lightness = sum / std::max(n, 1);
        if (c.dark)
            EXPECT_LT(lightness, 0.35);
        else
            EXPECT_GT(lightness, 0.65);
        EXPECT_TRUE(ProgramDesktop::terminate(*program));
    }
}
