#pragma once

#include "support/XvfbFixture.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pellmora::test {

class FileManagerStandIn;
class PortalStandIn;
class PrivateBus;
class StandardErrorTap;

// The built program on a desktop of the test's own, as a user runs it: Xvfb with openbox and a
// trayer panel, a private session bus and a private home. Everything it started is ended with
// it, the program first.
class ProgramDesktop {
public:
    struct Options {
        QString screen = QStringLiteral("1280x800x24");
        bool tray = true;
        // The first lines of the home's Pellmora.conf (an onboarded user: a login launch opens nothing).
        QByteArray config = "[General]\nhasOnboarded=true\n";
        // Added to the program's environment (LANG, QT_SCALE_FACTOR ...).
        QProcessEnvironment extraEnvironment;
        // Pixels a point in the program's windows (QT_SCALE_FACTOR); coordinates given to
        // click() are in points.
        double scale = 1.0;
        // The colour scheme a stand-in settings portal reports on the bus (1 dark, 2 light); none
        // without a portal.
        std::optional<uint> colorScheme;
        // The file of the home the program's standard output and error are appended to; empty: the
        // test's own.
        QString output;
    };

    ProgramDesktop();
    explicit ProgramDesktop(Options options);
    ~ProgramDesktop();
    ProgramDesktop(const ProgramDesktop &) = delete;
    ProgramDesktop &operator=(const ProgramDesktop &) = delete;

    // False with a reason when a tool is missing or the desktop did not come up (a skip).
    bool isReady() const { return m_ready; }
    const QString &error() const { return m_error; }

    XvfbSession &x() { return *m_x; }
    QString busAddress() const { return m_busAddress; }
    double scale() const { return m_options.scale; }

    // The home's folders and files.
    QString home() const { return m_home.path(); }
    QString configFile() const { return configFileOf(home()); }
    QString dataFile() const { return home() + QStringLiteral("/data/Pellmora/activity.sqlite"); }
    QString resourceFile() const { return home() + QStringLiteral("/data/Pellmora/resources.sqlite"); }
    static QString configFileOf(const QString &home) { return home + QStringLiteral("/config/Pellmora/Pellmora.conf"); }
    // Lays out a home (XDG folders, a private runtime folder) with this Pellmora.conf.
    static bool prepareHome(const QString &home, const QByteArray &config);
    // A value of the home's settings as the program stored it.
    QVariant setting(const QString &key) const;

    // The program's environment for a home (this desktop's by default).
    QProcessEnvironment environment() const { return environmentFor(home()); }
    QProcessEnvironment environmentFor(const QString &home) const;

    // Starts the built program (owned here, ended before the desktop); it dies with the test
    // even when the test dies first. Null when it did not start.
    QProcess *launch(const QStringList &arguments = {QStringLiteral("--login")});
    QProcess *launch(const QStringList &arguments, const QProcessEnvironment &env);
    // Sends a signal (SIGTERM by default), then waits for the exit; true when it ended normally
    // with status 0.
    static bool terminate(QProcess &program, int signal = SIGTERM, int timeoutMs = 20000);
    static QString programPath();

    // Whether the program owns its bus name on the private bus.
    bool nameOwned();
    // The description of a tray item's tooltip ("pellmora-activity", "pellmora-system") as the
    // program offers it on the bus to any tray host; empty while its panel is open or when the
    // item is not there.
    QString trayToolTip(qint64 pid, const QString &itemId);

    // Starts an X program (xlogo, xeyes ...) and waits until the window manager lists its window.
    XvfbSession::Client startClient(const QString &program, const QStringList &arguments = {});

    // Managed top-level windows: their titles, and the first whose title matches.
    QStringList windowTitles();
    quint32 windowTitled(const std::function<bool(const QString &)> &matches);
    // The first managed window of a process whose title matches, 0 when none.
    quint32 windowOf(qint64 pid, const std::function<bool(const QString &)> &matches);
    quint32 activeWindow();
    QString title(quint32 window);
    // xdotool's output lines (window ids of a search ...).
    QStringList xdotoolLines(const QStringList &arguments);
    // The program's visible windows that the window manager does not manage (its tray icons and
    // panels), by pid: ids and geometries in pixels.
    struct Unmanaged {
        quint32 id = 0;
        QRect geometry;
    };
    QList<Unmanaged> visibleWindowsOf(qint64 pid);
    // The tray icons of a running program in creation order: activity first, then the system item;
    // only those the tray has taken in and laid out (seen in one place twice).
    QList<Unmanaged> trayIconsOf(qint64 pid);
    // The program's open tray panel (an unmanaged window wider than an icon) once it keeps still;
    // id 0 when none is open within timeoutMs.
    Unmanaged openPanelOf(qint64 pid, int timeoutMs = 10000);
    // Whether none of the program's tray panels is open within timeoutMs.
    bool noPanelOf(qint64 pid, int timeoutMs = 10000);

    // Clicks at a point of a window given in points (scaled to pixels here); negative
    // coordinates count from the right and bottom edges.
    bool click(quint32 window, double x, double y);
    bool clickAt(const Unmanaged &window, double x, double y);
    bool key(const QString &keys);
    bool type(const QString &text);
    // Puts the keyboard focus in a window as the window manager would after a click on its frame.
    bool activate(quint32 window) { return m_x->activate(window); }

    // A picture of the whole screen (or of one window), written as PNG.
    bool screenshot(const QString &path, quint32 window = 0);

    // Whether a process is stopped (SIGSTOP, state T in /proc), and whether it is alive at all.
    static bool isStopped(qint64 pid);
    static bool isAlive(qint64 pid);

    // The file: URIs the program asked the desktop's file manager (a stand-in) to show.
    QStringList shownInFileManager() const;

    // The test deletes, replaces, moves or damages the program's data files itself: the program
    // may say so. Otherwise a line of the program's saying one of these fails the test when the
    // desktop goes (its data files are not the program's to break, nor another reader's).
    void expectFileFaults() { m_fileFaultsExpected = true; }
    // What the launched programs wrote to their standard error so far.
    QByteArray programOutput();

private:
    QProcess *startHelper(const QString &program, const QStringList &arguments);

    Options m_options;
    bool m_ready = false;
    QString m_error;
    QTemporaryDir m_home {QDir::tempPath() + QStringLiteral("/pellmora-run-XXXXXX")};
    std::unique_ptr<XvfbSession> m_x;
    std::unique_ptr<PrivateBus> m_bus;
    QList<QProcess *> m_helpers; // the tray, ended after the program
    QList<QProcess *> m_programs; // every launched copy, ended first
    QString m_busAddress;
    QString m_busConnection;
    std::unique_ptr<PortalStandIn> m_portal;
    std::unique_ptr<FileManagerStandIn> m_fileManager;
    std::vector<std::unique_ptr<StandardErrorTap>> m_taps; // one per launch without an output file
    bool m_fileFaultsExpected = false;
};

// A trayer panel at the top right, 24 pixels high, that a test starts itself on a desktop made
// without one (a tray late at login, a tray in other colours); ended with the object.
class OwnTray {
public:
    explicit OwnTray(ProgramDesktop &desktop);
    ~OwnTray() { end(); }
    OwnTray(const OwnTray &) = delete;
    OwnTray &operator=(const OwnTray &) = delete;

    // trayer's colour options: an opaque light tray, and a dark one.
    static QStringList light();
    static QStringList dark();

    // Starts trayer with `look`; false when it did not start.
    bool start(const QStringList &look);
    void end();

private:
    QProcess m_process;
    bool m_started = false;
};

// A focus row of the activity file.
struct FocusRow {
    double start = 0;
    double end = 0;
    QString title;
};

// The focus rows another reader finds in the file, through a read-only connection of its own
// (which leaves the running program's files as they are), by their start.
QList<FocusRow> focusRowsIn(const QString &path);

// What another reader finds in a data file: its integrity check, and a count and a latest time
// (by default the sessions and their latest end).
struct Recorded {
    QString integrity;
    qint64 sessions = 0;
    double latestEnd = 0;
};

// Read through a read-only connection of its own; none when the file is missing or unopenable.
std::optional<Recorded> recordedIn(const QString &path, const char *countSql = "SELECT COUNT(*), MAX(end) FROM sessions");

} // namespace pellmora::test
