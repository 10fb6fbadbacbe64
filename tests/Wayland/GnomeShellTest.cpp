// The built program on a real headless GNOME Shell (Wayland only, no X), run as an unprivileged
// user inside dbus-run-session with a private system bus of the test's own: Pellmora's extension
// installed and enabled in the test's home reports the native windows, and the program records them.
#include "support/OwnWindowRows.h"
#include "support/RunningProgram.h"
#include "support/SwaySession.h"
#include "support/TestSupport.h"

#include "Core/Models.h"
#include "Platform/GnomeShellExtension.h"
#include "Storage/Database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sqlite3.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

constexpr int startTimeoutMs = 60000;

bool waitFor(const std::function<bool()> &pred, int timeoutMs = 20000)
{
    return XvfbSession::waitFor(pred, timeoutMs);
}

// A bus of `type` ("system" open to every user) listening at `listen`, on which the test's
// session may own and send anything.
QByteArray gnomeTestBusConfig(const char *type, const QByteArray &listen, const char *more = "")
{
    const bool session = qstrcmp(type, "session") == 0;
    return QByteArray("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>")
        + type + "</type>" + more + "<listen>" + listen + "</listen><auth>EXTERNAL</auth>"
        + (session ? "<standard_session_servicedirs/>" : "") + "<policy context=\"default\">"
        + (session ? "" : "<allow user=\"*\"/>") + "<allow own=\"*\"/>"
          "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy></busconfig>\n";
}

// The titles of the sessions a running program has written so far, read without writing.
QStringList writtenTitles(const QString &file)
{
    QStringList titles;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT title FROM sessions", -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                titles << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return titles;
}

class GnomeShellSession {
public:
    // With `x11`, the shell runs XWayland for X programs (xDisplay()).
    explicit GnomeShellSession(bool x11 = false)
        : m_dir(QStringLiteral("/tmp/pellmora-gnome-XXXXXX"))
    {
        for (const char *tool : {"gnome-shell", "dbus-run-session", "dbus-daemon", "gsettings"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                m_error = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
                return;
            }
        const std::optional<TestUser> user = desktopTestUser(&m_error);
        if (!user || !m_dir.isValid())
            return;
        m_user = *user;
        m_processes.setUser(m_user);
        const QString dir = m_dir.path();
        QDir().mkpath(dir + QStringLiteral("/run"));
        QFile::setPermissions(dir + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(home());
        // The extension as Pellmora installs it for this shell's version, enabled before login.
        const int shell = GnomeShellExtension::shellVersion().value_or(43);
        const QString ext = home() + QStringLiteral("/.local/share/gnome-shell/extensions/") + QString::fromLatin1(GnomeShellExtension::uuid);
        writeTestFile(ext + QStringLiteral("/metadata.json"), GnomeShellExtension::metadata(shell));
        writeTestFile(ext + QStringLiteral("/extension.js"), GnomeShellExtension::script(shell));
        // A driver of the test's own: GNOME starts in the overview, where new windows get no
        // focus; it leaves the overview and focuses each new window as a click would.
        const QString driver = home() + QStringLiteral("/.local/share/gnome-shell/extensions/driver@pellmora.test");
        writeTestFile(driver + QStringLiteral("/metadata.json"),
                  "{\"uuid\": \"driver@pellmora.test\", \"name\": \"Test driver\", \"description\": \"Focuses new windows.\", "
                  "\"shell-version\": [\"" + QByteArray::number(shell) + "\"]}\n");
        const QByteArray driverBody =
            "let signals = [];\n"
            "function start() {\n"
            "    signals.push([Main.layoutManager, Main.layoutManager.connect('startup-complete', () => Main.overview.hide())]);\n"
            "    signals.push([global.display, global.display.connect('window-created', (display, window) => {\n"
            "        const id = window.connect('shown', () => { window.disconnect(id); Main.activateWindow(window); });\n"
            "    })]);\n"
            "    if (!Main.layoutManager._startingUp)\n"
            "        Main.overview.hide();\n"
            "}\n"
            "function stop() {\n"
            "    for (const [object, id] of signals)\n"
            "        object.disconnect(id);\n"
            "    signals = [];\n"
            "}\n";
        writeTestFile(driver + QStringLiteral("/extension.js"),
                  shell >= 45 ? "import * as Main from 'resource:///org/gnome/shell/ui/main.js';\n" + driverBody
                                    + "export default class { enable() { start(); } disable() { stop(); } }\n"
                              : "const Main = imports.ui.main;\n" + driverBody
                                    + "function init() {}\nfunction enable() { start(); }\nfunction disable() { stop(); }\n");
        writeTestFile(dir + QStringLiteral("/system.conf"),
                  gnomeTestBusConfig("system", "unix:path=" + dir.toUtf8() + "/system_bus_socket"));
        // The session bus listens in the session's folder: the stock configuration puts its
        // socket in /tmp, where a killed session leaves it.
        writeTestFile(dir + QStringLiteral("/session.conf"),
                  gnomeTestBusConfig("session", "unix:dir=" + dir.toUtf8(), "<keep_umask/>"));
        writeTestFile(dir + QStringLiteral("/session.sh"),
                  "#!/bin/sh\n"
                  "gsettings set org.gnome.shell enabled-extensions \"['" + QByteArray(GnomeShellExtension::uuid)
                      + "', 'driver@pellmora.test']\"\n"
                  "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"" + dir.toUtf8() + "/bus.tmp\" && mv \"" + dir.toUtf8() + "/bus.tmp\" \""
                  + dir.toUtf8() + "/bus\"\n"
                  "exec gnome-shell --headless --wayland --virtual-monitor 1280x800" + QByteArray(x11 ? "" : " --no-x11") + "\n");
        QFile::setPermissions(dir + QStringLiteral("/session.sh"), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (!handOverTo(dir, m_user)) {
            m_error = QStringLiteral("cannot give the session folder to its user");
            return;
        }
        QProcess *system = start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + dir + QStringLiteral("/system.conf"),
                                                                 QStringLiteral("--nofork")}, baseEnvironment(), dir + QStringLiteral("/system-bus.log"));
        if (!system || !waitFor([&] { return QFile::exists(dir + QStringLiteral("/system_bus_socket")); }, 10000)) {
            m_error = QStringLiteral("the private system bus did not start");
            return;
        }
        QProcessEnvironment env = baseEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir + QStringLiteral("/system_bus_socket"));
        m_session = start(QStringLiteral("dbus-run-session"), {QStringLiteral("--config-file=") + dir + QStringLiteral("/session.conf"),
                                                            QStringLiteral("--"), dir + QStringLiteral("/session.sh")}, env,
                          dir + QStringLiteral("/shell.log"));
        if (!m_session) {
            m_error = QStringLiteral("dbus-run-session did not start");
            return;
        }
        const bool up = waitFor(
            [&] { return readTestFile(dir + QStringLiteral("/shell.log")).contains("GNOME Shell started") && QFile::exists(dir + QStringLiteral("/bus")); },
            startTimeoutMs);
        if (!up) {
            m_error = QStringLiteral("GNOME Shell did not start: see %1/shell.log").arg(dir);
            m_dir.setAutoRemove(false);
            return;
        }
        m_bus = QString::fromUtf8(readTestFile(dir + QStringLiteral("/bus")).trimmed());
        m_ok = true;
    }

    bool isRunning() const { return m_ok; }
    const QString &error() const { return m_error; }
    QString folder() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    const TestUser &user() const { return m_user; }

    // Kills this session's GNOME Shell as a crash would (SIGKILL: the session script execs it
    // as dbus-run-session's child) and waits until it is gone.
    bool killShell()
    {
        if (!m_session)
            return false;
        const QByteArray children = readTestFile(QStringLiteral("/proc/%1/task/%1/children").arg(m_session->processId()));
        for (const QByteArray &child : children.split(' ')) {
            const pid_t pid = pid_t(child.trimmed().toLongLong());
            if (pid <= 0 || readTestFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() != "gnome-shell")
                continue;
            ::kill(pid, SIGKILL);
            return waitFor([&] { return !processIsAlive(pid) || readTestFile(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z "); }, 10000);
        }
        return false;
    }

    // The X display of this session's XWayland (a child of its GNOME Shell) and the file of its
    // cookie, put into `env`; false without one.
    bool addXDisplay(QProcessEnvironment &env) const
    {
        if (!m_session)
            return false;
        for (const QByteArray &child : readTestFile(QStringLiteral("/proc/%1/task/%1/children").arg(m_session->processId())).split(' ')) {
            const QString shell = QString::fromLatin1(child.trimmed());
            if (shell.isEmpty() || readTestFile(QStringLiteral("/proc/%1/comm").arg(shell)).trimmed() != "gnome-shell")
                continue;
            for (const QByteArray &x : readTestFile(QStringLiteral("/proc/%1/task/%1/children").arg(shell)).split(' ')) {
                const QList<QByteArray> arguments = readTestFile(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(x.trimmed()))).split('\0');
                if (arguments.size() < 2 || !arguments[0].endsWith("Xwayland") || !arguments[1].startsWith(':'))
                    continue;
                env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(arguments[1]));
                const qsizetype auth = arguments.indexOf("-auth");
                if (auth > 0 && auth + 1 < arguments.size())
                    env.insert(QStringLiteral("XAUTHORITY"), QString::fromLocal8Bit(arguments[auth + 1]));
                return true;
            }
        }
        return false;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = baseEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        return env;
    }

    QProcess *start(const QString &program, const QStringList &arguments, const QProcessEnvironment &env, const QString &log = {})
    {
        return m_processes.start(program, arguments, env, log);
    }

    // Pellmora as an onboarded user starts it in this session; no X here, so its windows are
    // offscreen.
    bool programEnvironment(QProcessEnvironment &env)
    {
        if (!writeTestFile(home() + QStringLiteral("/.config/Pellmora/Pellmora.conf"), "[General]\nhasOnboarded=true\n")
            || !handOverTo(home(), m_user))
            return false;
        env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return true;
    }

private:
    QProcessEnvironment baseEnvironment() const { return userSessionEnvironment(folder()); }

    bool m_ok = false;
    QString m_error;
    QTemporaryDir m_dir;
    TestUser m_user;
    QString m_bus;
    QProcess *m_session = nullptr;
    TestUserProcesses m_processes;
};

TEST(GnomeShell, TheExtensionReportsNativeWindowsAndTheProgramRecordsThem)
{
    if (QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty())
        GTEST_SKIP() << "foot is needed (scripts/setup installs it)";
    GnomeShellSession gnome;
    if (!gnome.isRunning())
        GTEST_SKIP() << gnome.error().toStdString();

    QProcessEnvironment env;
    ASSERT_TRUE(gnome.programEnvironment(env));

    QProcess *first = gnome.start(QStringLiteral("foot"), {QStringLiteral("--title=gnome one"), QStringLiteral("sleep"), QStringLiteral("600")},
                                  gnome.environment());
    ASSERT_TRUE(first);
    QThread::msleep(1500);
    QProcess *program = gnome.start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env,
                                    gnome.folder() + QStringLiteral("/pellmora.log"));
    ASSERT_TRUE(program);
    const QString dataFile = gnome.home() + QStringLiteral("/.local/share/Pellmora/activity.sqlite");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(dataFile); })) << "the program made no database";
    // A loaded machine may take its time to enable the extension: the first window is written
    // once the program has seen it, and a session that lasts is written at once.
    ASSERT_TRUE(waitFor([&] { return writtenTitles(dataFile).contains(QStringLiteral("gnome one")); }, startTimeoutMs))
        << writtenTitles(dataFile).join(u',').toStdString() << "\n"
        << readTestFile(gnome.folder() + QStringLiteral("/pellmora.log")).toStdString();
    // A second native window takes the focus when it maps; its session is written within the
    // program's write interval.
    const double switched = Timestamp::now().secondsSince1970();
    QProcess *second = gnome.start(QStringLiteral("foot"), {QStringLiteral("--title=gnome two"), QStringLiteral("sleep"), QStringLiteral("600")},
                                   gnome.environment());
    ASSERT_TRUE(second);
    EXPECT_TRUE(waitFor([&] { return writtenTitles(dataFile).contains(QStringLiteral("gnome two")); }, startTimeoutMs))
        << writtenTitles(dataFile).join(u',').toStdString();
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(program->waitForFinished(20000));

    Database db(dataFile);
    const QList<ActivitySession> sessions = db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 60.0);
    const ActivitySession *one = nullptr, *two = nullptr;
    QStringList seen;
    for (const ActivitySession &s : sessions) {
        seen << s.bundleID + QLatin1Char('/') + s.title;
        if (s.title == QStringLiteral("gnome one"))
            one = &s;
        else if (s.title == QStringLiteral("gnome two"))
            two = &s;
    }
    ASSERT_TRUE(one) << seen.join(u',').toStdString() << "\n" << readTestFile(gnome.folder() + QStringLiteral("/pellmora.log")).toStdString();
    ASSERT_TRUE(two) << seen.join(u',').toStdString();
    EXPECT_EQ(one->bundleID, QStringLiteral("foot"));
    EXPECT_EQ(two->bundleID, QStringLiteral("foot"));
    // The second window's session begins after its launch, where the first one's ends (the focus
    // change, seen within a tick).
    EXPECT_GE(two->start.secondsSince1970(), switched - 1.0);
    EXPECT_NEAR(two->start.secondsSince1970(), one->end.secondsSince1970(), 2.0);
}

// Windows without a desktop entry (an app id of their own) are one application with a stable
// name, as on sway, not Shell's made-up "window:N" per window; the extension switched off mid-run credits no later second to
// the last window, and the program says it sees no window.
TEST(GnomeShell, AWindowWithoutADesktopEntryAndTheExtensionSwitchedOff)
{
    if (QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty())
        GTEST_SKIP() << "foot is needed (scripts/setup installs it)";
    GnomeShellSession gnome;
    if (!gnome.isRunning())
        GTEST_SKIP() << gnome.error().toStdString();
    QProcessEnvironment env;
    ASSERT_TRUE(gnome.programEnvironment(env));
    const QString log = gnome.folder() + QStringLiteral("/pellmora.log");
    QProcess *program = gnome.start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env, log);
    ASSERT_TRUE(program);
    const QString dataFile = gnome.home() + QStringLiteral("/.local/share/Pellmora/activity.sqlite");
    ASSERT_TRUE(waitFor([&] { return readTestFile(log).contains("windows come from"); }, startTimeoutMs)) << readTestFile(log).toStdString();
    EXPECT_FALSE(readTestFile(log).contains("not seen")) << readTestFile(log).toStdString();

    // Two windows whose app id has no desktop entry.
    for (const char *title : {"no entry one", "no entry two"}) {
        ASSERT_TRUE(gnome.start(QStringLiteral("foot"), {QStringLiteral("--app-id=pellmora-no-entry"), QStringLiteral("--title=") + QLatin1String(title),
                                                        QStringLiteral("sleep"), QStringLiteral("600")},
                                gnome.environment()));
        ASSERT_TRUE(waitFor([&] { return writtenTitles(dataFile).contains(QLatin1String(title)); }, startTimeoutMs))
            << writtenTitles(dataFile).join(u',').toStdString() << "\n" << readTestFile(log).toStdString();
    }

    // Switched off as in the Extensions app: it leaves GNOME's enabled list.
    const double off = Timestamp::now().secondsSince1970();
    QProcess *gsettings = gnome.start(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.gnome.shell"),
                                                                    QStringLiteral("enabled-extensions"), QStringLiteral("['driver@pellmora.test']")},
                                      gnome.environment());
    ASSERT_TRUE(gsettings && gsettings->waitForFinished(20000) && gsettings->exitCode() == 0);
    ASSERT_TRUE(waitFor([&] { return readTestFile(log).contains("stopped reporting windows"); }, startTimeoutMs)) << readTestFile(log).toStdString();
    // Several ticks later nothing has been credited to the window left in front.
    ASSERT_TRUE(waitFor([&] { return Timestamp::now().secondsSince1970() - off > 8.0; }, 20000));
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(program->waitForFinished(20000));

    Database db(dataFile);
    QSet<QString> apps;
    QStringList seen;
    const ActivitySession *last = nullptr;
    const QList<ActivitySession> sessions = db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 60.0);
    for (const ActivitySession &s : sessions) {
        seen << s.bundleID + QLatin1Char('/') + s.title;
        if (!s.title.startsWith(QLatin1String("no entry")))
            continue;
        apps.insert(s.bundleID);
        if (s.title == QLatin1String("no entry two"))
            last = &s;
    }
    // Named as sway names the same windows: by their program.
    EXPECT_EQ(apps, QSet<QString>{QStringLiteral("foot")}) << seen.join(u',').toStdString();
    ASSERT_TRUE(last) << seen.join(u',').toStdString();
    // The goodbye arrives within a moment; the session ends then, within a tick.
    EXPECT_LE(last->end.secondsSince1970(), off + 2.5) << seen.join(u',').toStdString();
    EXPECT_GE(last->end.secondsSince1970(), off - 2.5);
}

// Pellmora as a native Wayland program on GNOME (no X here): its activity panel, a window of its
// own that the shell focuses, is no switch; the dashboard the user works in is recorded as
// Pellmora with its window title, between stays in two other windows whose rows do not cover it.
TEST(GnomeShell, TheDashboardIsRecordedAsPellmoraAndItsPanelIsNoSwitch)
{
    GnomeShellSession gnome;
    if (!gnome.isRunning())
        GTEST_SKIP() << gnome.error().toStdString();
    QProcessEnvironment env;
    ASSERT_TRUE(gnome.programEnvironment(env));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    auto now = [] { return Timestamp::now().secondsSince1970(); };
    // Native windows that say when they have the focus; the test's driver focuses each new one.
    auto openWindow = [&](const QString &title) {
        const QString log = gnome.folder() + QStringLiteral("/%1.log").arg(title).replace(u' ', u'-');
        return gnome.start(QStringLiteral(PELLMORA_BINARY_DIR "/tests/pellmora-test-window"), {title}, env, log) ? log : QString();
    };
    const QString before = openWindow(QStringLiteral("gnome before"));
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(waitFor([&] { return testWindowIsActive(before); }, startTimeoutMs)) << "the first window never had the focus";
    const QString log = gnome.folder() + QStringLiteral("/pellmora.log");
    QProcess *program = gnome.start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env, log);
    ASSERT_TRUE(program);
    const QString dataFile = gnome.home() + QStringLiteral("/.local/share/Pellmora/activity.sqlite");
    ASSERT_TRUE(waitFor([&] { return writtenTitles(dataFile).contains(QStringLiteral("gnome before")); }, startTimeoutMs))
        << writtenTitles(dataFile).join(u',').toStdString() << "\n" << readTestFile(log).toStdString();

    // The click on the activity item, as a tray host sends it: the panel opens and takes the
    // focus; the next click closes it.
    auto clickItem = [&] {
        QProcess *click = gnome.start(QStringLiteral("dbus-send"),
                                      QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")}
                                          + activateTrayItemArguments(program->processId()),
                                      env);
        return click && click->waitForFinished(20000) && click->exitCode() == 0;
    };
    ASSERT_TRUE(clickItem());
    ASSERT_TRUE(waitFor([&] { return !testWindowIsActive(before); })) << "the panel did not take the focus";
    const double opened = now();
    ASSERT_TRUE(waitFor([&] { return now() - opened >= 5.0; }));
    ASSERT_TRUE(clickItem());
    ASSERT_TRUE(waitFor([&] { return testWindowIsActive(before); })) << "the focus did not come back from the panel";

    // A second start shows the dashboard, which takes the focus.
    QProcess *second = gnome.start(ProgramDesktop::programPath(), {}, env);
    ASSERT_TRUE(second && second->waitForFinished(20000) && second->exitCode() == 0);
    ASSERT_TRUE(waitFor([&] { return !testWindowIsActive(before); })) << "the dashboard did not take the focus";
    const double shown = now();
    ASSERT_TRUE(waitFor([&] { return now() - shown >= 8.0; }));
    const QString after = openWindow(QStringLiteral("gnome after"));
    ASSERT_FALSE(after.isEmpty());
    ASSERT_TRUE(waitFor([&] { return testWindowIsActive(after); }, startTimeoutMs)) << "the last window never had the focus";
    const double back = now();
    ASSERT_TRUE(waitFor([&] { return now() - back >= 5.0; }));
    const double end = now();
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(program->waitForFinished(20000));
    expectOwnStayBetween(focusRowsOf(dataFile), QStringLiteral("gnome before"), QStringLiteral("gnome after"), shown, back, end);
}

// GNOME Shell killed under Pellmora as a native program that is held up at that moment (as a
// busy machine holds it): Qt ends the program once it runs again, and the open session is stored
// up to the shell's last sign of life (its last answer or call), not up to when the program
// noticed.
TEST(GnomeShell, AKilledShellEndsTheOpenSessionAtItsLastSignOfLife)
{
    GnomeShellSession gnome;
    if (!gnome.isRunning())
        GTEST_SKIP() << gnome.error().toStdString();
    QProcessEnvironment env;
    ASSERT_TRUE(gnome.programEnvironment(env));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    const QString title = QStringLiteral("gnome kept");
    const QString windowLog = gnome.folder() + QStringLiteral("/kept.log");
    ASSERT_TRUE(gnome.start(QStringLiteral(PELLMORA_BINARY_DIR "/tests/pellmora-test-window"), {title}, env, windowLog));
    ASSERT_TRUE(waitFor([&] { return testWindowIsActive(windowLog); }, startTimeoutMs)) << "the window never had the focus";
    const QString log = gnome.folder() + QStringLiteral("/pellmora.log");
    QProcess *program = gnome.start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env, log);
    ASSERT_TRUE(program);
    const QString dataFile = gnome.home() + QStringLiteral("/.local/share/Pellmora/activity.sqlite");
    auto kept = [&]() -> std::optional<ActivitySession> {
        for (const ActivitySession &s : focusRowsOf(dataFile))
            if (s.title == title)
                return s;
        return std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return kept().has_value(); }, startTimeoutMs)) << readTestFile(log).toStdString();
    const double recorded = Timestamp::now().secondsSince1970();
    ASSERT_TRUE(waitFor([&] { return Timestamp::now().secondsSince1970() - recorded >= 5.0; }));

    struct Held {
        pid_t pid;
        ~Held() { ::kill(pid, SIGCONT); }
    } held {pid_t(program->processId())};
    const double stopped = Timestamp::now().secondsSince1970();
    ASSERT_EQ(::kill(held.pid, SIGSTOP), 0);
    const double killed = Timestamp::now().secondsSince1970();
    ASSERT_TRUE(gnome.killShell()) << "no GNOME Shell to kill";
    const double gone = Timestamp::now().secondsSince1970();
    QThread::msleep(3000);
    ::kill(held.pid, SIGCONT);
    ASSERT_TRUE(program->waitForFinished(30000)) << "the program outlived its desktop";
    EXPECT_TRUE(readTestFile(log).contains("display server went away")) << readTestFile(log).toStdString();
    const std::optional<ActivitySession> s = kept();
    ASSERT_TRUE(s);
    // The shell answers each tick's idle question (every 2 s) and calls now and then.
    EXPECT_LE(s->end.secondsSince1970(), gone + 0.05) << std::fixed << "killed at " << killed << ", gone at " << gone;
    EXPECT_GE(s->end.secondsSince1970(), stopped - 3.0) << std::fixed << "held at " << stopped;
    std::printf("stored to %+.2f s of the kill\n", s->end.secondsSince1970() - killed);
}

} // namespace

// The same as an X program on the shell's XWayland, held up a second before the kill and resumed
// three seconds after it: a loop that did not look stores nothing past its last look before the
// hold-up, even when an answer the shell sent before it died is read only at the resume.
TEST(GnomeShell, AnXProgramHeldUpAroundAKilledShellStoresNothingPastItsLastLook)
{
    GnomeShellSession gnome(true);
    if (!gnome.isRunning())
        GTEST_SKIP() << gnome.error().toStdString();
    QProcessEnvironment x;
    if (!waitFor([&] { return gnome.addXDisplay(x); }, 20000))
        GTEST_SKIP() << "GNOME Shell started no XWayland here";
    QProcessEnvironment env;
    ASSERT_TRUE(gnome.programEnvironment(env));
    for (const QString &name : x.keys())
        env.insert(name, x.value(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString title = QStringLiteral("gnome x kept");
    const QString windowLog = gnome.folder() + QStringLiteral("/kept.log");
    QProcessEnvironment windowEnv = gnome.environment();
    for (const QString &name : x.keys())
        windowEnv.insert(name, x.value(name));
    windowEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    ASSERT_TRUE(gnome.start(QStringLiteral(PELLMORA_BINARY_DIR "/tests/pellmora-test-window"), {title}, windowEnv, windowLog));
    ASSERT_TRUE(waitFor([&] { return testWindowIsActive(windowLog); }, startTimeoutMs)) << "the window never had the focus";
    const QString log = gnome.folder() + QStringLiteral("/pellmora.log");
    QProcess *program = gnome.start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env, log);
    ASSERT_TRUE(program);
    const QString dataFile = gnome.home() + QStringLiteral("/.local/share/Pellmora/activity.sqlite");
    auto kept = [&] {
        QList<ActivitySession> rows;
        for (const ActivitySession &s : focusRowsOf(dataFile))
            if (s.title == title)
                rows << s;
        return rows;
    };
    ASSERT_TRUE(waitFor([&] { return !kept().isEmpty(); }, startTimeoutMs)) << readTestFile(log).toStdString();
    const double recorded = Timestamp::now().secondsSince1970();
    ASSERT_TRUE(waitFor([&] { return Timestamp::now().secondsSince1970() - recorded >= 5.0; }));

    struct Held {
        pid_t pid;
        ~Held() { ::kill(pid, SIGCONT); }
    } held {pid_t(program->processId())};
    const double stopped = Timestamp::now().secondsSince1970();
    ASSERT_EQ(::kill(held.pid, SIGSTOP), 0);
    QThread::msleep(1000);
    const double killed = Timestamp::now().secondsSince1970();
    ASSERT_TRUE(gnome.killShell()) << "no GNOME Shell to kill";
    QThread::msleep(3000);
    ::kill(held.pid, SIGCONT);
    ASSERT_TRUE(program->waitForFinished(30000)) << "the program outlived its desktop";
    const QList<ActivitySession> rows = kept();
    ASSERT_FALSE(rows.isEmpty());
    for (const ActivitySession &s : rows)
        EXPECT_LE(s.end.secondsSince1970(), stopped + 0.05)
            << std::fixed << "stored to " << s.end.secondsSince1970() - killed << " s of the kill, held at " << stopped - killed;
    EXPECT_GE(rows.first().end.secondsSince1970(), stopped - 3.0) << std::fixed << "held at " << stopped;
    std::printf("stored to %+.2f s of the kill (held %.2f s before it)\n", rows.last().end.secondsSince1970() - killed, killed - stopped);
}
