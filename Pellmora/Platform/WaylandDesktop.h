#pragma once

#include "Platform/Workspace.h"
#include "Platform/WindowSystem.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace pellmora {

// A top-level window as a wlroots compositor lists it (foreign toplevel management), with the
// pid and geometry from sway's IPC where sway answers.
struct WaylandWindow {
    quint32 id = 0;         // our own number for the handle, unique while the connection lives
    QString appId;          // the app id; the window class for X clients
    QString xInstance;      // X clients under sway: WM_CLASS's first string
    QString title;
    bool activated = false;
    bool minimized = false;
    pid_t pid = 0;
    std::optional<QRectF> frame;
    bool operator==(const WaylandWindow &) const = default;
};

// The desktop of a wlroots compositor: its windows and its users' input idleness, watched on a
// thread of its own through its own connection. Reconnects every 2 s when the compositor goes.
//
// Idleness: a compositor with version 2 of ext_idle_notifier_v1 tells input idleness alone. Its
// version 1 and KDE's older protocol follow idle inhibitors too, and KWin 5.27 keeps a watch that
// was idle when an inhibitor started idle through the whole inhibition, input or not. There a
// second watch with the user's idle threshold as its timeout (setIdleThreshold) decides: while it
// is not idle, the user counts as active, so a user who worked when an inhibitor started stays
// active through it, as a video keeps a session awake.
class WaylandDesktop {
public:
    static constexpr int idleTimeoutMs = 1000;
    static constexpr qsizetype maxWindows = 1000;
    static constexpr qsizetype maxTextChars = 4096;

    struct Snapshot {
        bool connected = false;
        bool hasToplevels = false;  // the compositor lists its windows
        bool hasIdle = false;       // the compositor tells input idleness
        QList<WaylandWindow> windows; // in the order the compositor announced them
        QList<QRectF> outputs;
        // A window was activated and lost it again before this picture: it went unseen.
        bool missedFront = false;
    };
    using Listener = std::function<void(const Snapshot &)>;

    // Connects to the compositor (empty: $WAYLAND_DISPLAY) and sway's socket (empty: $SWAYSOCK)
    // and starts watching. The listener is called on the watcher thread after every change.
    explicit WaylandDesktop(QByteArray display = {}, QByteArray swaySocket = {}, Listener listener = {});
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop &) = delete;
    WaylandDesktop &operator=(const WaylandDesktop &) = delete;

    // Waits until the first picture is there or the connection failed.
    bool waitReady(int timeoutMs) const;
    Snapshot snapshot() const;
    // Seconds since the last input the compositor saw; none without an idle protocol.
    std::optional<double> idleSeconds() const;
    // The user's idle threshold, for the second watch where the compositor's idle notifications
    // follow inhibitors (0: none). Taken by the watcher thread at once.
    void setIdleThreshold(int seconds);
    // Whether the compositor tells input idleness whatever inhibits it (version 2's input-idle
    // notification).
    bool tellsInputIdle() const;
    // Ends the watcher thread; the last picture stays.
    void stop();

    // Whether $WAYLAND_DISPLAY names a compositor that lists its windows (a short probe).
    static bool offersToplevels(const QByteArray &display = {});

    // The shared desktop of this session while a Wayland workspace runs (nullptr otherwise).
    static WaylandDesktop *active();
    static void setActive(WaylandDesktop *desktop);

private:
    struct Watch;
    void run();
    void wake();

    QByteArray m_display;
    QByteArray m_swaySocket;
    Listener m_listener;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping = false;
    std::atomic<bool> m_ready = false;
    mutable std::mutex m_mutex;
    Snapshot m_snapshot;
    std::optional<std::chrono::steady_clock::time_point> m_idleSince; // idle event, minus the timeout
    // The threshold watch: its timeout (0: none on this connection) and its idle event, minus it.
    int m_heldTimeoutMs = 0;
    std::optional<std::chrono::steady_clock::time_point> m_heldIdleSince;
    bool m_hasIdle = false;
    bool m_inputIdle = false;
    std::atomic<int> m_thresholdMs = 0;
    std::thread m_thread;
};

// The workspace of a wlroots compositor's session: every window the compositor lists, X clients
// and native ones alike.
class WaylandWorkspace : public Workspace {
    Q_OBJECT
public:
    explicit WaylandWorkspace(QByteArray display = {}, QByteArray swaySocket = {}, QObject *parent = nullptr);
    ~WaylandWorkspace() override;
    void stopWatching();
    WaylandDesktop &desktop() { return *m_desktop; }

private:
    void update(const WaylandDesktop::Snapshot &snapshot);

    std::unique_ptr<WaylandDesktop> m_desktop;
};

// The inspectors' questions answered from a Wayland desktop's windows and idle time.
class WaylandWindowSystem final : public WindowSystem {
public:
    explicit WaylandWindowSystem(WaylandDesktop &desktop)
        : m_desktop(desktop)
    {
    }
    bool isAvailable() override;
    std::optional<QString> focusedWindowTitle(pid_t pid) override;
    std::optional<double> idleSeconds() override;
    QList<QRectF> displays() override;
    QList<DesktopWindow> windowsFrontToBack() override;
    std::optional<QStringList> windowTitles(pid_t pid, quint32 except) override;
    std::optional<Active> activeWindow() override;

    // The same from a snapshot (what the tests check).
    static std::optional<QString> titleFor(const WaylandDesktop::Snapshot &s, pid_t pid);
    static QList<DesktopWindow> frontToBack(const WaylandDesktop::Snapshot &s);

private:
    WaylandDesktop &m_desktop;
};

// The user's idle threshold in seconds, as the settings say now.
int userIdleThresholdSeconds();

// The window hints an identity is resolved from.
WindowHints waylandHints(const WaylandWindow &window);

} // namespace pellmora
