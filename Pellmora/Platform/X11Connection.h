#pragma once

#include "Platform/AppIdentity.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <xcb/xcb.h>

namespace pellmora {

// A window name in X compound text (what xterm and other Xlib clients put in WM_NAME).
QString decodeCompoundText(const QByteArray &bytes);

// What the list of windows on screen needs of one window.
struct WindowFacts {
    bool viewable = false;       // mapped, viewable and not hidden
    std::optional<QRectF> frame; // root coordinates including the window manager's frame
    pid_t pid = 0;               // as pid() gives it
    std::optional<double> opacity;
    QList<xcb_atom_t> types;     // _NET_WM_WINDOW_TYPE
};

// One xcb connection, used only by the thread that opened it. Every reply is waited for at most
// replyTimeoutMs, so a stuck server never holds a caller longer than that per request.
class X11Connection {
public:
    static constexpr int replyTimeoutMs = 400;

    enum Atom {
        NetActiveWindow, NetClientList, NetClientListStacking, NetWmName, Utf8String, NetWmPid,
        NetWmWindowType, NetWmWindowTypeNormal, NetWmWindowTypeDialog, NetWmState, NetWmStateSkipTaskbar,
        NetWmStateHidden, NetFrameExtents, NetWmWindowOpacity, GtkApplicationId, KdeNetWmDesktopFile,
        CompoundText, NetSupportingWmCheck, AtomCount
    };

    // None when no X server answers at that display (empty: $DISPLAY).
    static std::unique_ptr<X11Connection> open(const QByteArray &display = {});
    // This thread's connection to $DISPLAY, opened on first use and again after $DISPLAY changed
    // or the server went away (at most every 2 seconds). None without an X server.
    static X11Connection *forCurrentThread();

    ~X11Connection();
    X11Connection(const X11Connection &) = delete;
    X11Connection &operator=(const X11Connection &) = delete;

    xcb_connection_t *raw() const { return m_c; }
    xcb_window_t root() const { return m_root; }
    int fileDescriptor() const;
    bool hasError() const;
    const QByteArray &display() const { return m_display; }
    // A thread's connection: whether the session is a Wayland one (X clients through XWayland).
    bool isXWayland() const { return m_xwayland; }
    xcb_atom_t atom(Atom a) const { return m_atoms[a]; }

    // Waits for a reply of a checked request; none on error or time-out. Caller frees.
    void *waitReply(unsigned int sequence);
    void *waitReply(unsigned int sequence, int timeoutMs);
    // A watcher that blocks nobody may wait longer than the default.
    void setReplyTimeout(int ms) { m_timeoutMs = ms; }
    // Replies that did not come in time so far: a reading taken while this grew is incomplete.
    quint64 timeouts() const { return m_timeouts; }
    // Times a caller had to wait on the socket for a reply so far: round trips, roughly.
    quint64 blockingWaits() const { return m_blockingWaits; }

    xcb_window_t activeWindow();
    // The active window, and when it is the one the previous call found, its title (as title()
    // gives it) in `title`, asked in the same exchange: tick after tick the same window is in
    // front, so a reading costs one round trip instead of two or three. `title` is left unset
    // when the window changed.
    xcb_window_t activeWindow(std::optional<std::optional<QString>> &title);
    // The EWMH window manager's check window; 0 without an EWMH window manager.
    xcb_window_t windowManagerWindow();
    QList<xcb_window_t> clientList();
    QList<xcb_window_t> stackingBottomToTop();
    // _NET_WM_NAME, then WM_NAME; none when both are missing or empty.
    std::optional<QString> title(xcb_window_t window);
    WindowHints hints(xcb_window_t window);
    // The client's pid from the X-Resource extension, else _NET_WM_PID; 0 when unknown.
    pid_t pid(xcb_window_t window);
    // pid() of each window, asked of all of them in one exchange. Owners already known from
    // the previous list are not asked again.
    QList<pid_t> pids(const QList<xcb_window_t> &windows);
    QList<xcb_atom_t> atomsProperty(xcb_window_t window, xcb_atom_t property);
    // A normal window the task bar shows.
    bool isTaskbarWindow(xcb_window_t window);
    bool isViewable(xcb_window_t window);
    // Root coordinates including the window manager's frame.
    std::optional<QRectF> frameGeometry(xcb_window_t window);
    std::optional<double> opacity(xcb_window_t window);
    std::optional<quint32> idleMilliseconds();
    // Sends the question of idleMilliseconds() now; the returned function waits for the answer.
    // Call it once, on this thread, while the connection lives: work done in between overlaps
    // the server's reply instead of waiting for it.
    // On a thread's own connection the server is not asked while nobody has touched the keyboard
    // or pointer since an answer of a second or more: two alarms on the server's IDLETIME counter
    // (SYNC) say when the counter rose past a second and when input brought it back, and the
    // answer is the last one plus the time since. Their events wait on the socket until the next
    // reading, so an idle desktop costs no round trip and no wake-up.
    std::function<std::optional<quint32>()> askIdleMilliseconds();
    // How often the server was asked for the idle time so far.
    quint64 idleQuestions() const { return m_idleQuestions; }
    // The facts of each window, in the same order. Every request is sent before any reply is
    // read, so a list costs one round trip instead of several per window; one reply time-out
    // covers the whole list.
    QList<WindowFacts> windowFacts(const QList<xcb_window_t> &windows);
    // RandR monitors, else the whole screen.
    QList<QRectF> monitors();
    void selectRootPropertyEvents();

private:
    X11Connection(xcb_connection_t *c, int screen, QByteArray display);
    // The idle alarms, made on the first reading of a thread's connection; false without SYNC.
    bool watchIdle();
    // Takes the alarms' events from the connection's queue (nothing else reads a thread's
    // connection's events).
    void takeIdleNews();
    // The idle time now, when no input can have come since the last answer.
    std::optional<quint32> knownIdle() const;
    std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                       xcb_atom_t *typeOut = nullptr, quint32 maxLongs = 16384);
    QList<xcb_window_t> windowList(xcb_atom_t property);
    // The requests that tell a window's owner, and their answer: the X-Resource client pid,
    // else the window's own _NET_WM_PID claim; 0 when neither tells.
    struct OwnerCookies {
        unsigned int clientIds = 0, netPid = 0;
    };
    OwnerCookies askOwner(xcb_window_t window);
    pid_t owner(const OwnerCookies &cookies, int timeoutMs);
    // The remembered owner of each window, 0 where it must be asked.
    QList<pid_t> knownOwners(const QList<xcb_window_t> &windows) const;
    void rememberOwners(const QList<xcb_window_t> &windows, const QList<pid_t> &owners);

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    QRectF m_screenRect;
    QByteArray m_display;
    xcb_atom_t m_atoms[AtomCount] = {};
    int m_timeoutMs = replyTimeoutMs;
    quint64 m_timeouts = 0;
    quint64 m_blockingWaits = 0;
    bool m_hasRes = false;
    bool m_hasScreenSaver = false;
    bool m_hasRandr15 = false;
    // Opened by forCurrentThread(): its events are this class's own.
    bool m_ownEvents = false;
    bool m_xwayland = false;
    // The active window the last activeWindow(title) found.
    xcb_window_t m_lastActive = 0;
    std::optional<QString> titleOf(void *netWmName, void *wmName) const;
    quint64 m_idleQuestions = 0;
    // The idle alarms: `rising` fires once the counter is at a second or more (then rests until
    // set again), `falling` whenever input brings it from above a second back down.
    enum class IdleWatch { untried, watching, unavailable };
    IdleWatch m_idleWatch = IdleWatch::untried;
    quint8 m_alarmEvent = 0;
    quint32 m_risingAlarm = 0;
    quint32 m_fallingAlarm = 0;
    // The request sequence the server had reached when `rising` last fired, unless input came
    // after it: the server watches for input from then on.
    std::optional<quint32> m_idleRoseAt;
    // The last answer, when it was asked, and the request that asked it.
    std::optional<quint32> m_idleAnswer;
    std::chrono::steady_clock::time_point m_idleAnswerAt;
    quint32 m_idleAnswerSequence = 0;
    // Owners of the windows of the latest full list. A window keeps its owner for its life, so
    // the capture loop need not ask them on every tick. An owner that has ended no longer
    // counts: the server may give a later client's window the same id.
    QHash<xcb_window_t, pid_t> m_owners;
};

// Whether this session's windows are reachable through X at all.
enum class DesktopSession { X11, XWayland, Unavailable };
DesktopSession currentDesktopSession();

} // namespace pellmora
