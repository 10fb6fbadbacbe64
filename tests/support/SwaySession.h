#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include <memory>
#include <vector>

class QProcess;

namespace pellmora::test {

class StandardErrorTap;

// What the built program says while a desktop test runs it: its standard error (or the log file
// it was given) is checked at the end for lines saying a data file was deleted, replaced or
// damaged, which no desktop test does (see ProgramDesktop::expectFileFaults()).
class ProgramLogCheck {
public:
    ProgramLogCheck();
    ~ProgramLogCheck();
    ProgramLogCheck(const ProgramLogCheck &) = delete;
    ProgramLogCheck &operator=(const ProgramLogCheck &) = delete;
    // For a process about to start `program`: taps its standard error when it is the built
    // program and has no log file; `log` is read at the check otherwise.
    void prepare(QProcess &process, const QString &program, const QString &log);
    void started();
    // Once the programs ended.
    void check();

private:
    std::vector<std::unique_ptr<StandardErrorTap>> m_taps;
    StandardErrorTap *m_pending = nullptr;
    QStringList m_logs;
    bool m_checked = false;
};

// The unprivileged user that desktops of the tests run as when the tests run as root: `nobody`,
// or PELLMORA_TEST_USER; the current user otherwise. None with a reason when there is no such user.
struct TestUser {
    unsigned uid = 0;
    unsigned gid = 0;
};
std::optional<TestUser> desktopTestUser(QString *error);
// Makes a child a test helper (own process group, killed with the test) running as that user.
void runAsTestUser(QProcess &process, const TestUser &user);
// Gives a folder of the test's (recursively) to that user and makes it readable to all.
bool handOverTo(const QString &path, const TestUser &user);
// An X server killed with its desktop leaves its lock and socket in /tmp: removes those of
// `display` (":N") once the server that holds the lock is gone, and leaves a live one's alone.
void removeStaleXDisplay(const QByteArray &display);

// Programs a desktop test runs as that user, each in its own process group and dying with the
// test; ended (SIGTERM, then killed) with this object, the last started first.
class TestUserProcesses {
public:
    TestUserProcesses() = default;
    ~TestUserProcesses();
    TestUserProcesses(const TestUserProcesses &) = delete;
    TestUserProcesses &operator=(const TestUserProcesses &) = delete;

    void setUser(const TestUser &user) { m_user = user; }
    const TestUser &user() const { return m_user; }
    // Starts a program; both its channels go to `log` when one is named. Null when it did not start.
    QProcess *start(const QString &program, const QStringList &arguments, const QProcessEnvironment &env, const QString &log = {});

private:
    TestUser m_user;
    QList<QProcess *> m_processes; // last started first
    ProgramLogCheck m_log;
};

// The environment of a desktop session laid out in `folder`: its runtime folder "run" and home
// "home" with the usual XDG folders in it.
QProcessEnvironment userSessionEnvironment(const QString &folder);
// Small files of a test's own: written with their folders, read whole (empty when missing).
bool writeTestFile(const QString &path, const QByteArray &content);
QByteArray readTestFile(const QString &path);

// A headless sway of the test's own with XWayland, run as an unprivileged user (sway refuses
// root; `nobody` by default, PELLMORA_TEST_USER otherwise) in a folder of the test's. Programs
// started here run as that user too, and everything dies with the session or the test.
class SwaySession {
public:
    SwaySession();
    ~SwaySession();
    SwaySession(const SwaySession &) = delete;
    SwaySession &operator=(const SwaySession &) = delete;

    bool isRunning() const { return m_ok; }
    const QString &error() const { return m_error; }

    // The session's folder (owned by the user) and its environment for clients.
    QString folder() const { return m_dir.path(); }
    QByteArray waylandDisplay() const { return m_wayland; }
    QByteArray xDisplay() const { return m_x; }
    QByteArray swaySocket() const { return m_swaySocket; }
    QProcessEnvironment environment() const;

    // Starts a program as the session's user; null when it did not start.
    QProcess *start(const QString &program, const QStringList &arguments, const QProcessEnvironment &env);
    QProcess *start(const QString &program, const QStringList &arguments) { return start(program, arguments, environment()); }
    // Runs swaymsg with arguments; its output, none when it failed.
    std::optional<QByteArray> swaymsg(const QStringList &arguments);
    // Waits until sway lists a window of this pid (present), or none.
    bool waitForWindowOf(qint64 pid, int timeoutMs = 20000, bool present = true);
    bool waitForNoWindowOf(qint64 pid, int timeoutMs = 20000);
    // Ends one program started here.
    void stop(QProcess *process);
    // Gives a path to the session's user (a folder made by the test).
    bool handOver(const QString &path) const;
    // Kills sway as a crash would (SIGKILL) and waits until it is gone; XWayland goes with it.
    bool killCompositor();

private:
    bool m_ok = false;
    QString m_error;
    QTemporaryDir m_dir;
    unsigned m_uid = 0;
    unsigned m_gid = 0;
    QByteArray m_wayland;
    QByteArray m_x;
    QByteArray m_swaySocket;
    QProcess *m_sway = nullptr;
    QList<QProcess *> m_processes; // last started first to go
    ProgramLogCheck m_log;
};

} // namespace pellmora::test
