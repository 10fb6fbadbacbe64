// KDE's compositor for real: `kwin_wayland --virtual` (with XWayland where the machine has the X
// socket folder), run as an unprivileged user in its own dbus-run-session. Its idle protocol tells
// idleness (its D-Bus screensaver answers NotSupported), and the built program loads its script,
// records the active window, ends the session at the last activity and says nothing about seeing
// X programs only, also when started again after another program's script; a window holding an
// idle inhibitor does not make a working user idle.
#include "support/OwnWindowRows.h"
#include "support/RunningProgram.h"
#include "support/SwaySession.h"
#include "support/TestSupport.h"

#include "Core/Models.h"
#include "Platform/WaylandDesktop.h"
#include "Storage/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <iomanip>
#include <optional>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace pellmora;
using namespace pellmora::test;

namespace {

constexpr int kwinStartTimeoutMs = 60000;

class KWinSession {
public:
    // xwayland: with X programs. KWin runs XWayland only where the X socket folder
    // /tmp/.X11-unix exists (a desktop machine creates it at boot; a test never does).
    explicit KWinSession(bool xwayland = true)
        : m_dir(QStringLiteral("/tmp/pellmora-kwin-XXXXXX"))
    {
        const QString kwin = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
        if (kwin.isEmpty()) {
            m_error = QStringLiteral("kwin_wayland is not installed (scripts/setup installs kwin-wayland)");
            return;
        }
        for (const char *tool : {"dbus-run-session", "dbus-send", "Xwayland"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                m_error = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
                return;
            }
        if (xwayland && !QFileInfo(QStringLiteral("/tmp/.X11-unix")).isDir()) {
            m_error = QStringLiteral("KWin cannot run XWayland here: /tmp/.X11-unix does not exist");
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
        // The installed binary carries a file capability that a container may refuse to grant
        // ("Operation not permitted"); a plain copy under the same name (KWin finds its plugins
        // by it) starts.
        const QString copy = dir + QStringLiteral("/bin/kwin_wayland");
        QDir().mkpath(dir + QStringLiteral("/bin"));
        if (!QFile::copy(kwin, copy)
            || !QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther)) {
            m_error = QStringLiteral("cannot copy kwin_wayland");
            return;
        }
        writeTestFile(dir + QStringLiteral("/session.conf"),
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type><keep_umask/>"
                      "<listen>unix:dir=" + dir.toUtf8() + "</listen><auth>EXTERNAL</auth><standard_session_servicedirs/>"
                      "<policy context=\"default\"><allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
        // KWin starts this once it is up, with its displays in the environment.
        writeTestFile(dir + QStringLiteral("/ready.sh"),
                      "#!/bin/sh\nprintf '%s\\n%s\\n%s\\n' \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$DBUS_SESSION_BUS_ADDRESS\" > \""
                          + dir.toUtf8() + "/env.tmp\" && mv \"" + dir.toUtf8() + "/env.tmp\" \"" + dir.toUtf8() + "/env\"\n");
        writeTestFile(dir + QStringLiteral("/session.sh"),
                      "#!/bin/sh\nexec \"" + copy.toUtf8() + "\" --virtual " + (xwayland ? "--xwayland " : "") + "--socket wayland-kwin --width 1280 --height 800 \""
                          + dir.toUtf8() + "/ready.sh\"\n");
        for (const char *script : {"/ready.sh", "/session.sh"})
            QFile::setPermissions(dir + QLatin1String(script), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (!handOverTo(dir, m_user)) {
            m_error = QStringLiteral("cannot give the session folder to its user");
            return;
        }
        QProcess *session = start(QStringLiteral("dbus-run-session"), {QStringLiteral("--config-file=") + dir + QStringLiteral("/session.conf"),
                                                                    QStringLiteral("--"), dir + QStringLiteral("/session.sh")},
                                  baseEnvironment(), dir + QStringLiteral("/kwin.log"));
        if (!session) {
            m_error = QStringLiteral("dbus-run-session did not start");
            return;
        }
        const QString envFile = dir + QStringLiteral("/env");
        if (!XvfbSession::waitFor([&] { return QFile::exists(envFile) || session->state() == QProcess::NotRunning; },
                                  kwinStartTimeoutMs)
            || !QFile::exists(envFile)) {
            m_error = QStringLiteral("KWin did not start here: %1")
                          .arg(QString::fromUtf8(readTestFile(dir + QStringLiteral("/kwin.log")).right(600)));
            return;
        }
        const QList<QByteArray> lines = readTestFile(envFile).split('\n');
        m_wayland = QString::fromUtf8(lines.value(0));
        m_x.display = lines.value(1);
        m_bus = QString::fromUtf8(lines.value(2));
        m_ok = !m_wayland.isEmpty() && !m_bus.isEmpty();
        if (!m_ok)
            m_error = QStringLiteral("KWin gave no display or bus");
    }

    bool isRunning() const { return m_ok; }
    const QString &error() const { return m_error; }
    QString folder() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    const TestUser &user() const { return m_user; }
    // The compositor's socket, as a client outside the session names it.
    QByteArray socket() const { return (folder() + QStringLiteral("/run/") + m_wayland).toUtf8(); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = baseEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_wayland);
        env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(m_x.display));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        return env;
    }

    QProcess *start(const QString &program, const QStringList &arguments, const QProcessEnvironment &env, const QString &log = {})
    {
        return m_processes.start(program, arguments, env, log);
    }

    // User activity as KWin's screensaver service simulates it (what a presentation tool asks):
    // it goes through KWin's input, which its idle protocol follows.
    bool simulateActivity()
    {
        QProcess *send = start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                            QStringLiteral("--dest=org.freedesktop.ScreenSaver"), QStringLiteral("/ScreenSaver"),
                                                            QStringLiteral("org.freedesktop.ScreenSaver.SimulateUserActivity")},
                               environment(), folder() + QStringLiteral("/activity.log"));
        const bool ok = send && send->waitForFinished(20000) && send->exitCode() == 0;
        if (!ok)
            qWarning("activity: %s", readTestFile(folder() + QStringLiteral("/activity.log")).constData());
        return ok;
    }

    // A call on the session bus as another program of the session makes it: its printed reply,
    // none when it failed.
    std::optional<QByteArray> call(const QStringList &arguments)
    {
        const QString log = folder() + QStringLiteral("/call.log");
        QFile::remove(log);
        QProcess *send = start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")} + arguments,
                               environment(), log);
        if (!send || !send->waitForFinished(20000) || send->exitCode() != 0) {
            qWarning("call: %s", readTestFile(log).constData());
            return std::nullopt;
        }
        return readTestFile(log);
    }

private:
    QProcessEnvironment baseEnvironment() const { return userSessionEnvironment(folder()); }

    bool m_ok = false;
    QString m_error;
    QTemporaryDir m_dir;
    TestUser m_user;
    QString m_wayland;
    // XWayland's display; its lock and socket are removed once the processes below have ended.
    struct XDisplay {
        QByteArray display;
        ~XDisplay() { removeStaleXDisplay(display); }
    } m_x;
    QString m_bus;
    TestUserProcesses m_processes; // declared after the folder: ended before it goes
};

TEST(KWin, IdleComesFromTheCompositorAndEndsWithActivity)
{
    KWinSession kwin(false);
    if (!kwin.isRunning())
        GTEST_SKIP() << kwin.error().toStdString();
    WaylandDesktop desktop(kwin.socket(), QByteArray("/nonexistent"));
    ASSERT_TRUE(desktop.waitReady(10000));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return desktop.snapshot().connected; }, 10000));
    EXPECT_TRUE(desktop.snapshot().hasIdle) << "KWin offers neither idle protocol";
    EXPECT_FALSE(desktop.snapshot().hasToplevels); // KWin lists no windows to other clients
    // No input device here: the seat goes idle after the watch's timeout.
    ASSERT_TRUE(XvfbSession::waitFor([&] { return desktop.idleSeconds().value_or(0) >= 1.5; }, 20000))
        << "idle for " << desktop.idleSeconds().value_or(-1) << " s";
    ASSERT_TRUE(kwin.simulateActivity());
    EXPECT_TRUE(XvfbSession::waitFor([&] { return desktop.idleSeconds().value_or(99) < 1.0; }, 10000))
        << "still idle for " << desktop.idleSeconds().value_or(-1) << " s";
}

// The built program as a KDE user runs it: the script loaded, the X window in front recorded, no
// warning about X programs, and a session that ends at the last activity once idle.
TEST(KWin, TheProgramRecordsTheActiveWindowAndGoesIdleWithoutAFalseWarning)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "xterm is needed (scripts/setup installs it)";
    KWinSession kwin;
    if (!kwin.isRunning())
        GTEST_SKIP() << kwin.error().toStdString();
    QProcess *xterm = kwin.start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("kwin x one"), QStringLiteral("-e"),
                                                          QStringLiteral("sleep"), QStringLiteral("600")},
                                 kwin.environment());
    ASSERT_TRUE(xterm);

    QProcessEnvironment env = kwin.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The shortest idle time a user can choose: one minute without activity.
    ASSERT_TRUE(writeTestFile(kwin.home() + QStringLiteral("/.config/Pellmora/Pellmora.conf"), "[General]\nhasOnboarded=true\nidleMinutes=1\n"));
    ASSERT_TRUE(handOverTo(kwin.home(), kwin.user()));
    const QString log = kwin.folder() + QStringLiteral("/pellmora.log");
    QProcess *program = kwin.start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env, log);
    ASSERT_TRUE(program);
    const QString dataFile = kwin.home() + QStringLiteral("/.local/share/Pellmora/activity.sqlite");

    auto xtermSessions = [&] {
        QList<ActivitySession> found;
        if (!QFile::exists(dataFile))
            return found;
        Database db(dataFile);
        for (const ActivitySession &s : db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 60.0))
            if (s.title == QStringLiteral("kwin x one"))
                found << s;
        return found;
    };
    // The decision about the warning is said either way; here the script reports.
    ASSERT_TRUE(XvfbSession::waitFor([&] { return readTestFile(log).contains("windows come from"); }, 60000))
        << readTestFile(log).toStdString();
    EXPECT_FALSE(readTestFile(log).contains("not seen")) << readTestFile(log).toStdString();
    ASSERT_TRUE(XvfbSession::waitFor([&] { return !xtermSessions().isEmpty(); }, 60000))
        << "the xterm was never recorded\n" << readTestFile(log).toStdString();

    // The compositor's own idle time, on a connection of the test's: it is there before the input.
    WaylandDesktop compositor(kwin.socket(), QByteArray("/nonexistent"));
    ASSERT_TRUE(compositor.waitReady(10000));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return compositor.snapshot().hasIdle; }, 10000));
    // KWin's idle timers are coarse Qt timers: a minute's fires on a whole second of the
    // monotonic clock, the next one when the input came after the middle of a second, up to
    // 0.5 s late. The input comes at 0.6 of a second: the threshold's notice comes late every run.
    const auto fraction = [] {
        const auto t = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration<double>(t - std::chrono::floor<std::chrono::seconds>(t)).count();
    };
    ASSERT_TRUE(XvfbSession::waitFor([&] { return fraction() >= 0.6 && fraction() < 0.65; }, 5000));
    const double before = Timestamp::now().secondsSince1970();
    ASSERT_TRUE(kwin.simulateActivity());
    const double active = Timestamp::now().secondsSince1970();
    // A minute without activity: the session is closed at the last activity (KWin took it while
    // the call ran), not when the minute ran out nor when the late notice came.
    ASSERT_TRUE(XvfbSession::waitFor(
        [&] {
            const QList<ActivitySession> s = xtermSessions();
            return !s.isEmpty() && Timestamp::now().secondsSince1970() - s.first().end.secondsSince1970() > 62.0;
        },
        150000))
        << "the session kept growing: idleness was not seen";
    QList<ActivitySession> sessions = xtermSessions();
    ASSERT_EQ(sessions.size(), 1);
    // The 1-s watch's notice comes within 50 ms, unless a busy machine holds KWin up: then it
    // comes late to every client alike, as to the test's own watch. Room for the program's
    // thread to be woken late too, well short of the threshold notice's 0.4 s.
    const double end = sessions.first().end.secondsSince1970();
    const double heard = Timestamp::now().secondsSince1970() - compositor.idleSeconds().value_or(0.0);
    EXPECT_TRUE(end >= before - 0.2 && end <= std::max(active, heard) + 0.2)
        << std::fixed << std::setprecision(3) << "the session ended " << end - active << " s after the input (the call took "
        << active - before << " s; the test's own watch heard it " << heard - active << " s after it)";

    // Activity again: a new session of the same window.
    ASSERT_TRUE(kwin.simulateActivity());
    const double back = Timestamp::now().secondsSince1970();
    ASSERT_TRUE(XvfbSession::waitFor([&] { return xtermSessions().size() == 2; }, 60000));
    sessions = xtermSessions();
    EXPECT_GE(sessions.last().start.secondsSince1970(), back - 1.0);
    ::kill(pid_t(program->processId()), SIGTERM);
    EXPECT_TRUE(program->waitForFinished(20000));
}

// A visible native window holds an idle inhibitor, as a video in a browser or a call does, while
// the user works in another window with input every few seconds. KWin 5.27's idle notifications
// (version 1) follow inhibitors: a watch that was idle when the inhibitor started stays idle
// through it, input or not. The program keeps the front window's one row growing through the
// inhibition, with nothing cut back.
TEST(KWin, AWindowHoldingAnIdleInhibitorDoesNotMakeAWorkingUserIdle)
{
    KWinSession kwin(false);
    if (!kwin.isRunning())
        GTEST_SKIP() << kwin.error().toStdString();
    auto now = [] { return Timestamp::now().secondsSince1970(); };
    const QString trigger = kwin.folder() + QStringLiteral("/inhibit-now");
    const QString inhibitorLog = kwin.folder() + QStringLiteral("/inhibitor.log");
    QProcessEnvironment windowEnv = kwin.environment();
    windowEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    ASSERT_TRUE(kwin.start(QStringLiteral(PELLMORA_BINARY_DIR "/tests/pellmora-test-inhibitor"),
                           {QStringLiteral("kwin video"), trigger}, windowEnv, inhibitorLog));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return readTestFile(inhibitorLog).contains("shown"); }, 30000))
        << readTestFile(inhibitorLog).toStdString();
    const QString title = QStringLiteral("kwin work");
    const QString frontLog = kwin.folder() + QStringLiteral("/front.log");
    ASSERT_TRUE(kwin.start(QStringLiteral(PELLMORA_BINARY_DIR "/tests/pellmora-test-window"), {title}, windowEnv, frontLog));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return testWindowIsActive(frontLog); }, 30000)) << "the work window never had the focus";

    QProcessEnvironment env = kwin.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ASSERT_TRUE(writeTestFile(kwin.home() + QStringLiteral("/.config/Pellmora/Pellmora.conf"), "[General]\nhasOnboarded=true\nidleMinutes=1\n"));
    ASSERT_TRUE(handOverTo(kwin.home(), kwin.user()));
    ASSERT_TRUE(kwin.simulateActivity());
    const QString log = kwin.folder() + QStringLiteral("/pellmora.log");
    QProcess *program = kwin.start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env, log);
    ASSERT_TRUE(program);
    const QString dataFile = kwin.home() + QStringLiteral("/.local/share/Pellmora/activity.sqlite");
    auto workRows = [&] {
        QList<ActivitySession> rows;
        for (const ActivitySession &s : focusRowsOf(dataFile))
            if (s.title == title)
                rows << s;
        return rows;
    };
    ASSERT_TRUE(XvfbSession::waitFor([&] { return !workRows().isEmpty(); }, 60000))
        << "the work window was never recorded\n" << readTestFile(log).toStdString();
    // The compositor's own 1-s watch, as the program's was before: idle through the inhibition.
    WaylandDesktop compositor(kwin.socket(), QByteArray("/nonexistent"));
    ASSERT_TRUE(compositor.waitReady(10000));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return compositor.snapshot().hasIdle; }, 10000));

    // Input, then a pause past the 1-s watch's timeout: the inhibitor starts there.
    ASSERT_TRUE(kwin.simulateActivity());
    const double pause = now();
    ASSERT_TRUE(XvfbSession::waitFor([&] { return now() - pause >= 2.5; }, 10000));
    ASSERT_TRUE(writeTestFile(trigger, "now\n"));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return readTestFile(inhibitorLog).contains("inhibiting"); }, 10000));
    const double inhibited = now();
    // Work through more than the idle minute: input every 4 s.
    double lastInput = inhibited;
    while (now() - inhibited < 80.0) {
        ASSERT_TRUE(kwin.simulateActivity());
        lastInput = now();
        XvfbSession::waitFor([&] { return now() - lastInput >= 4.0; }, 10000);
    }
    const double compositorIdle = compositor.idleSeconds().value_or(-1);
    const double end = now();
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(program->waitForFinished(20000));

    const QList<ActivitySession> rows = workRows();
    const std::string described = describedRows(focusRowsOf(dataFile), inhibited);
    ASSERT_EQ(rows.size(), 1) << described;
    std::printf("the work row: %.1f..%.1f s from the inhibitor's start, the program ended at %.1f s\n",
                rows.first().start.secondsSince1970() - inhibited, rows.first().end.secondsSince1970() - inhibited, end - inhibited);
    EXPECT_LT(rows.first().start.secondsSince1970(), inhibited) << described;
    EXPECT_GT(rows.first().end.secondsSince1970(), end - 3.0) << described;
    // Without the compositor's input-idle notification, the fault was there to be seen.
    if (!compositor.tellsInputIdle()) {
        EXPECT_GT(compositorIdle, 30.0) << "KWin's 1-s watch did not stay idle through the inhibition";
    }
}

// Started again in a KWin session where another program loaded and ran a script after the
// first copy: KWin gives the new copy's script the id the other script holds. The second copy
// still records the window in front within seconds and says nothing about unseen windows.
TEST(KWin, TheProgramStartedAgainAfterAnotherScriptRecordsAtOnce)
{
    KWinSession kwin(false);
    if (!kwin.isRunning())
        GTEST_SKIP() << kwin.error().toStdString();
    // A native Qt window (foot stops on KWin's virtual output).
    const QString title = QStringLiteral("kwin native one");
    QProcessEnvironment windowEnv = kwin.environment();
    windowEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    QProcess *window = kwin.start(QStringLiteral(PELLMORA_BINARY_DIR "/tests/pellmora-test-window"), {title}, windowEnv,
                                  kwin.folder() + QStringLiteral("/window.log"));
    ASSERT_TRUE(window);

    QProcessEnvironment env = kwin.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ASSERT_TRUE(writeTestFile(kwin.home() + QStringLiteral("/.config/Pellmora/Pellmora.conf"), "[General]\nhasOnboarded=true\n"));
    const QString other = kwin.folder() + QStringLiteral("/other.js");
    ASSERT_TRUE(writeTestFile(other, "print(\"another program's script\");\n"));
    ASSERT_TRUE(handOverTo(kwin.home(), kwin.user()));
    ASSERT_TRUE(handOverTo(other, kwin.user()));
    const QString dataFile = kwin.home() + QStringLiteral("/.local/share/Pellmora/activity.sqlite");
    auto windowSessionsSince = [&](double since) {
        QList<ActivitySession> found;
        if (!QFile::exists(dataFile))
            return found;
        Database db(dataFile);
        for (const ActivitySession &s : db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 60.0))
            if (s.title == title && s.start.secondsSince1970() >= since - 1.0)
                found << s;
        return found;
    };

    // What the window, KWin and the data file say, for a failure's message.
    auto seen = [&] {
        std::string out = "window: " + readTestFile(kwin.folder() + QStringLiteral("/window.log")).toStdString()
            + "\nKWin: " + readTestFile(kwin.folder() + QStringLiteral("/kwin.log")).right(1500).toStdString() + "\nsessions:\n";
        if (QFile::exists(dataFile))
            for (const ActivitySession &s : Database(dataFile).sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 60.0))
                out += s.title.toStdString() + " / " + s.bundleID.toStdString() + "\n";
        return out;
    };
    // The first copy loads its script and records.
    ASSERT_TRUE(kwin.simulateActivity());
    const QString firstLog = kwin.folder() + QStringLiteral("/pellmora-1.log");
    QProcess *first = kwin.start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env, firstLog);
    ASSERT_TRUE(first);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return readTestFile(firstLog).contains("windows come from"); }, 60000))
        << readTestFile(firstLog).toStdString();
    ASSERT_TRUE(XvfbSession::waitFor([&] { return !windowSessionsSince(0).isEmpty(); }, 60000))
        << "the first copy never recorded the window\n" << readTestFile(firstLog).toStdString() << seen();
    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(20000));

    // Another program's script, loaded and run after ours.
    const std::optional<QByteArray> loaded = kwin.call({QStringLiteral("--dest=org.kde.KWin"), QStringLiteral("/Scripting"),
                                                        QStringLiteral("org.kde.kwin.Scripting.loadScript"), QStringLiteral("string:") + other,
                                                        QStringLiteral("string:other-program")});
    ASSERT_TRUE(loaded);
    const QByteArray id = loaded->mid(loaded->lastIndexOf("int32 ") + 6).trimmed();
    ASSERT_FALSE(id.isEmpty()) << loaded->constData();
    bool ran = false;
    for (const QString &object : {QStringLiteral("/Scripting/Script") + QString::fromLatin1(id), QStringLiteral("/") + QString::fromLatin1(id)})
        ran = ran || kwin.call({QStringLiteral("--dest=org.kde.KWin"), object, QStringLiteral("org.kde.kwin.Script.run")}).has_value();
    ASSERT_TRUE(ran);

    // The second copy records the same window at once.
    ASSERT_TRUE(kwin.simulateActivity());
    const double started = Timestamp::now().secondsSince1970();
    const QString secondLog = kwin.folder() + QStringLiteral("/pellmora-2.log");
    QProcess *second = kwin.start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env, secondLog);
    ASSERT_TRUE(second);
    EXPECT_TRUE(XvfbSession::waitFor([&] { return !windowSessionsSince(started).isEmpty(); }, 30000))
        << "the second copy did not record the window in front\n" << readTestFile(secondLog).toStdString() << seen();
    ASSERT_TRUE(XvfbSession::waitFor([&] { return readTestFile(secondLog).contains("Pellmora: windows come from")
                                                  || readTestFile(secondLog).contains("not seen"); }, 30000));
    EXPECT_FALSE(readTestFile(secondLog).contains("not seen")) << readTestFile(secondLog).toStdString();
    ::kill(pid_t(second->processId()), SIGTERM);
    EXPECT_TRUE(second->waitForFinished(20000));
}

// Two copies of the program started in the same instant (a double click on the launcher, a login
// that starts it twice): one hands over and ends, the other shows its dashboard. Each loaded its
// own script; the copy that stays follows its own whatever the other's did, so its dashboard and
// each later switch are recorded, and the ended copy's script is unloaded once it reports.
TEST(KWin, OfTwoCopiesStartedAtOnceTheOneThatStaysRecordsEachSwitch)
{
    auto now = [] { return Timestamp::now().secondsSince1970(); };
    for (const char *platform : {"xcb", "wayland"}) {
        SCOPED_TRACE(platform);
        const bool native = qstrcmp(platform, "wayland") == 0;
        KWinSession kwin(!native);
        if (!kwin.isRunning()) {
            if (native)
                GTEST_SKIP() << kwin.error().toStdString();
            std::printf("The X program's pass is left out: %s\n", qPrintable(kwin.error()));
            continue;
        }
        QProcessEnvironment windowEnv = kwin.environment();
        windowEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        QProcessEnvironment env = kwin.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(platform));
        ASSERT_TRUE(writeTestFile(kwin.home() + QStringLiteral("/.config/Pellmora/Pellmora.conf"), "[General]\nhasOnboarded=true\n"));
        ASSERT_TRUE(handOverTo(kwin.home(), kwin.user()));
        // Native windows that say when they have the focus; each new one takes it.
        auto openWindow = [&](const QString &title) {
            const QString log = kwin.folder() + QStringLiteral("/%1.log").arg(title).replace(u' ', u'-');
            return kwin.start(QStringLiteral(PELLMORA_BINARY_DIR "/tests/pellmora-test-window"), {title}, windowEnv, log) ? log : QString();
        };
        const QString startLog = openWindow(QStringLiteral("kwin at start"));
        ASSERT_FALSE(startLog.isEmpty());
        ASSERT_TRUE(XvfbSession::waitFor([&] { return testWindowIsActive(startLog); }, 30000)) << "the first window never had the focus";
        ASSERT_TRUE(kwin.simulateActivity());

        const QString logs[] = {kwin.folder() + QStringLiteral("/pellmora-a.log"), kwin.folder() + QStringLiteral("/pellmora-b.log")};
        QProcess *copies[] = {kwin.start(ProgramDesktop::programPath(), {}, env, logs[0]),
                              kwin.start(ProgramDesktop::programPath(), {}, env, logs[1])};
        ASSERT_TRUE(copies[0] && copies[1]);
        const QString dataFile = kwin.home() + QStringLiteral("/.local/share/Pellmora/activity.sqlite");
        const auto told = [&](double origin) {
            return describedRows(focusRowsOf(dataFile), origin) + "\nfirst copy: " + readTestFile(logs[0]).toStdString()
                + "\nsecond copy: " + readTestFile(logs[1]).toStdString();
        };
        // One hands over and ends; the other shows its dashboard, which takes the focus.
        ASSERT_TRUE(XvfbSession::waitFor([&] { return copies[0]->waitForFinished(10) || copies[1]->waitForFinished(10); }, 30000))
            << "neither copy ended\n" << told(now());
        const int left = copies[0]->state() == QProcess::NotRunning ? 0 : 1;
        QProcess *program = copies[1 - left];
        EXPECT_EQ(copies[left]->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copies[left]->exitCode(), 0);
        ASSERT_EQ(program->state(), QProcess::Running) << told(now());
        ASSERT_TRUE(XvfbSession::waitFor([&] { return !testWindowIsActive(startLog); }, 30000)) << "the dashboard did not take the focus";
        const double shown = now();
        ASSERT_TRUE(XvfbSession::waitFor([&] { return now() - shown >= 6.0; }, 20000));

        // Three switches, each to a new window.
        const QString titles[] = {QStringLiteral("kwin switch one"), QStringLiteral("kwin switch two"), QStringLiteral("kwin switch three")};
        double switched[3] = {};
        for (int i = 0; i < 3; ++i) {
            const QString log = openWindow(titles[i]);
            ASSERT_FALSE(log.isEmpty());
            ASSERT_TRUE(XvfbSession::waitFor([&] { return testWindowIsActive(log); }, 30000)) << qPrintable(titles[i]) << " never had the focus";
            switched[i] = now();
            ASSERT_TRUE(kwin.simulateActivity());
            ASSERT_TRUE(XvfbSession::waitFor([&] { return now() - switched[i] >= 5.0; }, 20000));
        }
        const double end = now();
        ::kill(pid_t(program->processId()), SIGTERM);
        ASSERT_TRUE(program->waitForFinished(20000));

        // The dashboard, then each window, one row each from its switch on.
        const QList<ActivitySession> rows = focusRowsOf(dataFile);
        const std::string described = told(shown);
        ASSERT_GE(rows.size(), 4) << described;
        const QList<ActivitySession> last = rows.mid(rows.size() - 4);
        const ActivitySession &own = last[0];
        EXPECT_EQ(own.bundleID, QStringLiteral(PELLMORA_APP_ID)) << described;
        EXPECT_FALSE(own.title.isEmpty()) << described;
        constexpr double tick = 2.5;
        EXPECT_NEAR(own.start.secondsSince1970(), shown, tick) << described;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(last[i + 1].title, titles[i]) << described;
            EXPECT_NEAR(last[i + 1].start.secondsSince1970(), switched[i], tick) << described;
            EXPECT_LE(last[i].end, last[i + 1].start) << described;
        }
        EXPECT_GE(last[3].end.secondsSince1970(), end - tick) << described;

        // The ended copy's script reported at each switch and was unloaded then: one script is left,
        // the copy's that ran, and KWin has it loaded.
        const QStringList scripts = QDir(kwin.home() + QStringLiteral("/.local/share/Pellmora/kwin"))
                                        .entryList({QStringLiteral("pellmora-*.js")}, QDir::Files);
        EXPECT_EQ(scripts.size(), 1) << scripts.join(u' ').toStdString();
        if (scripts.size() == 1) {
            const std::optional<QByteArray> loaded = kwin.call({QStringLiteral("--dest=org.kde.KWin"), QStringLiteral("/Scripting"),
                                                                QStringLiteral("org.kde.kwin.Scripting.isScriptLoaded"),
                                                                QStringLiteral("string:") + scripts.first().chopped(3)});
            ASSERT_TRUE(loaded);
            EXPECT_TRUE(loaded->contains("boolean true")) << loaded->constData();
        }
    }
}

// Pellmora's own windows on KWin, as an X program on XWayland (a user's default, where this
// machine lets KWin run XWayland) and as a native Wayland one: its activity panel opened for a
// moment is no switch (the native one is a window of its own and takes the focus), and the
// dashboard the user works in is recorded as Pellmora with its window title, between stays in two
// other windows whose rows do not cover it. (KWin says "no window" between two active ones.)
TEST(KWin, TheDashboardIsRecordedAsPellmoraAndItsPanelIsNoSwitch)
{
    auto now = [] { return Timestamp::now().secondsSince1970(); };
    for (const char *platform : {"xcb", "wayland"}) {
        SCOPED_TRACE(platform);
        const bool native = qstrcmp(platform, "wayland") == 0;
        KWinSession kwin(!native);
        if (!kwin.isRunning()) {
            if (native)
                GTEST_SKIP() << kwin.error().toStdString();
            std::printf("The X program's pass is left out: %s\n", qPrintable(kwin.error()));
            continue;
        }
        QProcessEnvironment env = kwin.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(platform));
        ASSERT_TRUE(writeTestFile(kwin.home() + QStringLiteral("/.config/Pellmora/Pellmora.conf"), "[General]\nhasOnboarded=true\n"));
        ASSERT_TRUE(handOverTo(kwin.home(), kwin.user()));
        // Native windows that say when they have the focus.
        auto openWindow = [&](const QString &title) {
            QProcessEnvironment windowEnv = kwin.environment();
            windowEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
            const QString log = kwin.folder() + QStringLiteral("/%1.log").arg(title).replace(u' ', u'-');
            return kwin.start(QStringLiteral(PELLMORA_BINARY_DIR "/tests/pellmora-test-window"), {title}, windowEnv, log) ? log : QString();
        };
        const QString beforeTitle = QStringLiteral("kwin before %1").arg(QLatin1String(platform));
        const QString afterTitle = QStringLiteral("kwin after %1").arg(QLatin1String(platform));
        const QString before = openWindow(beforeTitle);
        ASSERT_FALSE(before.isEmpty());
        ASSERT_TRUE(XvfbSession::waitFor([&] { return testWindowIsActive(before); }, 30000)) << "the first window never had the focus";
        // Input now and then, so a slow run never reaches the idle time.
        ASSERT_TRUE(kwin.simulateActivity());
        const QString log = kwin.folder() + QStringLiteral("/pellmora.log");
        QProcess *program = kwin.start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env, log);
        ASSERT_TRUE(program);
        const QString dataFile = kwin.home() + QStringLiteral("/.local/share/Pellmora/activity.sqlite");
        ASSERT_TRUE(XvfbSession::waitFor([&] { return !focusRowsOf(dataFile).isEmpty(); }, 60000))
            << "the first window was never recorded\n" << readTestFile(log).toStdString();

        // The click on the activity item, as a tray host sends it: it opens the panel, and the
        // next closes it.
        auto clickItem = [&] {
            return kwin.call(activateTrayItemArguments(program->processId())).has_value();
        };
        ASSERT_TRUE(clickItem());
        if (native) {
            ASSERT_TRUE(XvfbSession::waitFor([&] { return !testWindowIsActive(before); }, 20000)) << "the panel did not take the focus";
        }
        const double opened = now();
        ASSERT_TRUE(XvfbSession::waitFor([&] { return now() - opened >= 5.0; }, 20000));
        ASSERT_TRUE(clickItem());
        ASSERT_TRUE(XvfbSession::waitFor([&] { return testWindowIsActive(before); }, 20000)) << "the focus did not come back from the panel";

        // A second start shows the dashboard, which takes the focus.
        ASSERT_TRUE(kwin.simulateActivity());
        QProcess *second = kwin.start(ProgramDesktop::programPath(), {}, env);
        ASSERT_TRUE(second && second->waitForFinished(20000) && second->exitCode() == 0);
        ASSERT_TRUE(XvfbSession::waitFor([&] { return !testWindowIsActive(before); }, 20000)) << "the dashboard did not take the focus";
        const double shown = now();
        ASSERT_TRUE(XvfbSession::waitFor([&] { return now() - shown >= 8.0; }, 20000));
        const QString after = openWindow(afterTitle);
        ASSERT_FALSE(after.isEmpty());
        ASSERT_TRUE(XvfbSession::waitFor([&] { return testWindowIsActive(after); }, 30000)) << "the last window never had the focus";
        const double back = now();
        ASSERT_TRUE(kwin.simulateActivity());
        ASSERT_TRUE(XvfbSession::waitFor([&] { return now() - back >= 5.0; }, 20000));
        const double end = now();
        ::kill(pid_t(program->processId()), SIGTERM);
        ASSERT_TRUE(program->waitForFinished(20000));
        expectOwnStayBetween(focusRowsOf(dataFile), beforeTitle, afterTitle, shown, back, end);
    }
}

} // namespace
