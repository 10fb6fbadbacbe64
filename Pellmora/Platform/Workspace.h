#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <time.h>

namespace pellmora {

// A running application with windows in the task bar.
struct RunningApp {
    QString id;   // aliased application id (see AppIdentity)
    QString name;
    pid_t pid = 0;
    std::optional<QDateTime> launchDate;
    QString desktopId;
    QString desktopEntryPath;
    QString iconName;
    bool operator==(const RunningApp &) const = default;
};

struct AppIdentity;
// The application an identity names, with its process's launch time where the pid is known.
RunningApp runningApp(const AppIdentity &identity, pid_t pid);

// The frontmost application, the running regular applications and their comings and goings.
// Readers are safe on any thread; the signals are emitted on the thread the object lives on
// (the GUI thread for the shared one).
class Workspace : public QObject {
    Q_OBJECT
public:
    enum class Availability {
        Available,    // an X11 session: every window is seen
        XWaylandOnly, // a Wayland session: only X clients are seen, native windows are not
        Unavailable,  // no X server
    };

    // The X11 workspace of $DISPLAY; first call on the GUI thread.
    static Workspace &shared();

    Availability availability() const;
    std::optional<RunningApp> frontmostApplication() const;
    // In the order the window manager lists their first windows.
    QList<RunningApp> runningApplications() const;
    // How many times the front window has changed (another window or application, or none), one
    // count per change published. A reader that finds it moved on by two or more since its last
    // look missed a window that stood in front between.
    quint64 frontChanges() const;
    // The windows of an application that came to the front in the changes counted after `changes`
    // (and up to `upTo`, where given; windows known by their id only), oldest first; none when
    // those changes are too many to be remembered.
    std::optional<QList<quint32>> windowsInFrontSince(quint64 changes, const QString &appID,
                                                      std::optional<quint64> upTo = std::nullopt) const;
    // How many of an application's windows (any process of it) have left the desktop since a
    // moment on the wall clock; none where the desktop does not tell each window's end, or
    // when the moment is older than the closings remembered.
    std::optional<quint64> windowsClosedSince(const QString &appID, const struct timespec &since) const;
    // Likewise the application's windows that came onto the desktop (not those there when the
    // watching began).
    std::optional<quint64> windowsOpenedSince(const QString &appID, const struct timespec &since) const;

Q_SIGNALS:
    void didActivate(const pellmora::RunningApp &app);
    void didDeactivate(const pellmora::RunningApp &app);
    void didLaunch(const pellmora::RunningApp &app);
    void didTerminate(const pellmora::RunningApp &app);
    // Another window of the frontmost application came to the front (no activation happens).
    void didSwitchWindow(const pellmora::RunningApp &app);
    // A window came to the front and left it again before the desktop was looked at (the watcher
    // was held up): what stood in front meanwhile is not known.
    void didMissSwitch();
    void availabilityChanged(pellmora::Workspace::Availability availability);

protected:
    explicit Workspace(QObject *parent = nullptr);
    // Stores a new picture of the desktop and posts the signals for what changed: launches,
    // deactivation, activation or a window switch, terminations, in that order. The first
    // picture while the desktop is available (at start, or once it is seen again after being
    // unavailable) posts no launches. Callable from any thread. activeWindow identifies the
    // front window (0: none or unknown).
    void publish(std::optional<RunningApp> front, QList<RunningApp> running, quint32 activeWindow = 0);
    void setAvailability(Availability availability);
    // Posts didMissSwitch. Callable from any thread.
    void noteMissedSwitch();
    // A workspace that sees each window's end says from when on it does (again, after it lost
    // sight of them), and notes each window that left the desktop. Callable from any thread;
    // the times default to now.
    void countClosedWindows(std::optional<struct timespec> since = std::nullopt);
    void noteWindowClosed(const QString &appID, std::optional<struct timespec> at = std::nullopt);
    void noteWindowOpened(const QString &appID, std::optional<struct timespec> at = std::nullopt);

private:
    void post(std::function<void()> emitter);

    mutable std::mutex m_mutex;
    Availability m_availability = Availability::Unavailable;
    std::optional<RunningApp> m_front;
    quint32 m_activeWindow = 0;
    quint64 m_frontChanges = 0;
    // The latest front changes: the count each one made and the window and application it
    // brought to the front.
    struct FrontChange {
        quint64 count = 0;
        quint32 window = 0;
        QString appID;
    };
    static constexpr int rememberedChanges = 64;
    QList<FrontChange> m_recentFronts;
    QList<RunningApp> m_running;
    bool m_pictured = false; // a picture of the available desktop was taken
    // The latest windows opened and closed (when, whose), and since when all of them are known.
    struct WindowEvent {
        struct timespec at {};
        QString appID;
        bool closed = false;
    };
    static constexpr int rememberedClosings = 1024;
    std::optional<struct timespec> m_closingsSince;
    QList<WindowEvent> m_closings;
    std::optional<quint64> windowEventsSince(const QString &appID, const struct timespec &since, bool closed) const;
};

// Pellmora's tray panels, which are open for a moment only. Where a panel is a window of its own
// that takes the focus (Pellmora as a native Wayland program), Pellmora in front while one is open
// is that panel, not a switch of the user's work. Counted on the GUI thread, read on any.
namespace OwnPanels {
void opened();
void closed();
bool anyOpen();
// Open, or the last one closed a moment ago and the desktop has not moved its front since: it may
// still show the panel in front for a tick.
bool anyOpenOrClosing();
void frontMoved();
} // namespace OwnPanels

// When the desktop (the compositor or shell the windows come from) last answered or sent an
// event, and whether its source has seen it go since: the open session then ends at that moment,
// not when the program noticed. Any thread.
namespace DesktopSightings {
void seen();
void lost();
// Seconds since the last sighting, only while the desktop is gone.
std::optional<double> secondsSinceLastWhileGone();
} // namespace DesktopSightings

// A workspace fed by the test.
class FakeWorkspace : public Workspace {
    Q_OBJECT
public:
    explicit FakeWorkspace(QObject *parent = nullptr);
    // The first call is the first picture: it posts no launches.
    void set(std::optional<RunningApp> front, QList<RunningApp> running, quint32 activeWindow = 0)
    {
        publish(std::move(front), std::move(running), activeWindow);
    }
    void setAvailable(Availability a) { setAvailability(a); }
    void countsClosedWindows(struct timespec since) { countClosedWindows(since); }
    void closeWindow(const QString &appID, struct timespec at) { noteWindowClosed(appID, at); }
    void openWindow(const QString &appID, struct timespec at) { noteWindowOpened(appID, at); }
};

} // namespace pellmora

Q_DECLARE_METATYPE(pellmora::RunningApp)
