#include "Platform/X11Workspace.h"

#include "Platform/AppIdentity.h"
#include "Platform/ProcessTools.h"
#include "Platform/X11Connection.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace pellmora {

namespace {

constexpr int reconnectMs = 2000;
// The watcher's own connection blocks no caller, so it waits longer for a busy server, and a
// reading with a reply missing is taken again instead of published.
constexpr int watcherReplyTimeoutMs = 2000;
constexpr int retryIncompleteMs = 50;
// Window managers clear the active window for a moment while focus moves; only a gap that lasts
// means no application is in front.
constexpr int noActiveWindowGraceMs = 150;
// Changes of the front window read at once yet this far apart (server time) were not seen as
// they came: a switch a user makes and takes back lasts longer.
constexpr xcb_timestamp_t missedSwitchMs = 100;
// Front changes notified this close together that leave the same window in front: a window came
// and went between them (a program's new window covered again at once), which a window manager
// does not do for a switch; nor does it set the same window again for a click.
constexpr xcb_timestamp_t flickMs = 1000;

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

Workspace::Availability sessionAvailability()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return Workspace::Availability::XWaylandOnly;
    return Workspace::Availability::Available;
}

struct WindowApp {
    pid_t pid = 0;
    std::optional<AppIdentity> identity;
    // The window named its program (a class or an application id): read before it had (an id
    // given again, read as the new client was still setting it up), it is read again.
    bool named = false;
};


} // namespace

// State of the watcher thread only.
struct WatchState {
    QHash<xcb_window_t, WindowApp> windows;
    QHash<pid_t, int> pidfds;
    // The listed windows whose focus changes this connection hears.
    QSet<xcb_window_t> focusHeard;
    // The window that last took the focus, until a picture shows it in front.
    std::optional<xcb_window_t> focusedUnseen;
};

X11Workspace::X11Workspace(const QByteArray &display, QObject *parent)
    : Workspace(parent)
    , m_display(display.isEmpty() ? qgetenv("DISPLAY") : display)
    , m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_thread = std::thread([this] { run(); });
    // The first picture is there before anyone asks, unless the server is unreachable.
    QDeadlineTimer deadline(1000);
    while (!m_ready && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

X11Workspace::~X11Workspace()
{
    stopWatching();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void X11Workspace::stopWatching()
{
    m_stopping = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
}

void X11Workspace::wake()
{
    const uint64_t one = 1;
    if (m_wakeFd >= 0)
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void X11Workspace::run()
{
    WatchState state;
    std::unique_ptr<X11Connection> conn;
    // Every window of the picture is known, so each one that leaves the desktop is counted.
    bool closingsKnown = false;
    // The front window last published, and the front changes notified since it changed.
    quint32 publishedFront = 0;
    int notifiedSinceChange = 0;
    xcb_timestamp_t firstNotifiedSinceChange = 0, lastNotifiedSinceChange = 0;
    auto &resolver = AppIdentityResolver::shared();

    auto identify = [&](xcb_window_t window) -> const WindowApp & {
        auto it = state.windows.find(window);
        // A window counted as opened once it was known whose it is; a new process's window under
        // an old id is a new window.
        const bool known = it != state.windows.end() && it->identity && !(it->pid > 0 && !ProcessTools::exists(it->pid));
        // The server gives a window's id to a later client once its own has gone (a browser
        // killed and started again, whose first window took the id of the one it had): a window
        // of a process that ended, or one read as it went (nothing known of it), is asked again.
        if (it != state.windows.end()
            && ((it->pid > 0 && !ProcessTools::exists(it->pid)) || (it->pid <= 0 && !it->identity) || !it->named)) {
            if (it->identity && it->pid > 0 && !ProcessTools::exists(it->pid))
                noteWindowClosed(it->identity->id);
            state.windows.erase(it);
            it = state.windows.end();
        }
        if (it == state.windows.end()) {
            const WindowHints hints = conn->hints(window);
            const bool named = !hints.wmClass.isEmpty() || !hints.wmInstance.isEmpty() || !hints.gtkApplicationId.isEmpty()
                || !hints.kdeDesktopFile.isEmpty();
            it = state.windows.insert(window, WindowApp{hints.pid, resolver.forWindow(hints), named});
            // Windows of the first picture were there before; one named again is no new window.
            if (closingsKnown && it->identity && !known)
                noteWindowOpened(it->identity->id);
        }
        return *it;
    };

    using SteadyClock = std::chrono::steady_clock;
    std::optional<SteadyClock::time_point> retryAt;
    std::optional<SteadyClock::time_point> noActiveSince;
    bool hadFront = false;
    auto refresh = [&] {
        retryAt.reset();
        const quint64 timeoutsBefore = conn->timeouts();
        const xcb_window_t active = conn->activeWindow();
        if (active != 0 || conn->timeouts() != timeoutsBefore) {
            noActiveSince.reset();
        } else if (hadFront) {
            const auto now = SteadyClock::now();
            if (!noActiveSince)
                noActiveSince = now;
            if (now - *noActiveSince < std::chrono::milliseconds(noActiveWindowGraceMs)) {
                retryAt = *noActiveSince + std::chrono::milliseconds(noActiveWindowGraceMs);
                return;
            }
        }
        const QList<xcb_window_t> clients = conn->clientList();
        const QSet<xcb_window_t> present(clients.cbegin(), clients.cend());
        const bool listed = conn->timeouts() == timeoutsBefore;
        for (auto it = state.windows.begin(); listed && it != state.windows.end();) {
            if (present.contains(it.key()) || it.key() == active) {
                ++it;
                continue;
            }
            if (it->identity)
                noteWindowClosed(it->identity->id);
            it = state.windows.erase(it);
        }
        // The focus events name each window that came to the front, however briefly: the front
        // window property only says that it changed.
        state.focusHeard.removeIf([&](xcb_window_t w) { return !present.contains(w); });
        for (xcb_window_t window : clients)
            if (!state.focusHeard.contains(window)) {
                const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
                xcb_change_window_attributes(conn->raw(), window, XCB_CW_EVENT_MASK, &mask);
                state.focusHeard.insert(window);
            }

        QList<RunningApp> running;
        QSet<QString> seen;
        QSet<pid_t> livePids;
        for (xcb_window_t window : clients) {
            if (!conn->isTaskbarWindow(window))
                continue;
            const WindowApp &wa = identify(window);
            if (!wa.identity)
                continue;
            // A window whose process already ended is on its way out.
            if (wa.pid > 0 && !ProcessTools::exists(wa.pid))
                continue;
            if (seen.contains(wa.identity->id))
                continue;
            seen.insert(wa.identity->id);
            running << runningApp(*wa.identity, wa.pid);
            if (wa.pid > 0)
                livePids.insert(wa.pid);
        }
        std::optional<RunningApp> front;
        if (active != 0) {
            const WindowApp &wa = identify(active);
            if (wa.identity && !(wa.pid > 0 && !ProcessTools::exists(wa.pid))) {
                front = runningApp(*wa.identity, wa.pid);
                for (const RunningApp &app : std::as_const(running))
                    if (app.id == front->id && app.pid == front->pid)
                        front = app; // same launch date as the running entry
            }
        }
        for (auto it = state.pidfds.begin(); it != state.pidfds.end();) {
            if (livePids.contains(it.key())) {
                ++it;
            } else {
                ::close(it.value());
                it = state.pidfds.erase(it);
            }
        }
        if (conn->timeouts() != timeoutsBefore) {
            retryAt = SteadyClock::now() + std::chrono::milliseconds(retryIncompleteMs);
            state.windows.clear(); // names read from a partial reply are not kept either
            closingsKnown = false;
            return;
        }
        hadFront = front.has_value();
        for (pid_t pid : std::as_const(livePids))
            if (!state.pidfds.contains(pid))
                if (const int fd = openPidfd(pid); fd >= 0)
                    state.pidfds.insert(pid, fd);
        const quint32 frontWindow = front ? active : 0;
        if (state.focusedUnseen == active)
            state.focusedUnseen.reset();
        publish(std::move(front), std::move(running), frontWindow);
        if (frontWindow != publishedFront) {
            publishedFront = frontWindow;
            notifiedSinceChange = 0;
        } else if (notifiedSinceChange >= 2 && xcb_timestamp_t(lastNotifiedSinceChange - firstNotifiedSinceChange) <= flickMs) {
            noteMissedSwitch();
            notifiedSinceChange = 0;
        }
        if (!closingsKnown) {
            countClosedWindows();
            closingsKnown = true;
        }
    };

    while (!m_stopping) {
        if (!conn) {
            conn = m_display.isEmpty() ? nullptr : X11Connection::open(m_display);
            if (!conn) {
                setAvailability(Availability::Unavailable);
                publish(std::nullopt, {});
                m_ready = true;
                pollfd p{m_wakeFd, POLLIN, 0};
                ::poll(&p, 1, reconnectMs);
                continue;
            }
            conn->setReplyTimeout(watcherReplyTimeoutMs);
            conn->selectRootPropertyEvents();
            state.windows.clear();
            closingsKnown = false;
            state.focusHeard.clear();
            state.focusedUnseen.reset();
            setAvailability(sessionAvailability());
            refresh();
            m_ready = true;
        }

        bool changed = false;
        // The server times of the front window's changes read at once: changes that far apart
        // waited for this watcher (held up), and what stood in front between them went unseen.
        std::optional<xcb_timestamp_t> firstFrontChange, lastFrontChange;
        bool unseenFront = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(conn->raw())) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
                const bool front = notify->atom == conn->atom(X11Connection::NetActiveWindow);
                if (notify->window == conn->root() && (front || notify->atom == conn->atom(X11Connection::NetClientList)))
                    changed = true;
                if (notify->window == conn->root() && front) {
                    if (!firstFrontChange)
                        firstFrontChange = notify->time;
                    lastFrontChange = notify->time;
                    if (notifiedSinceChange++ == 0 || xcb_timestamp_t(notify->time - lastNotifiedSinceChange) > flickMs) {
                        notifiedSinceChange = 1;
                        firstNotifiedSinceChange = notify->time;
                    }
                    lastNotifiedSinceChange = notify->time;
                }
            } else if ((event->response_type & 0x7f) == XCB_FOCUS_IN) {
                // A window that took the focus and lost it to another before a picture showed it in
                // front came and went unseen. A grab (a window manager's Alt+Tab) moves no focus,
                // and focus moving within a window or to the pointer's window is no switch.
                const auto *focus = reinterpret_cast<xcb_focus_in_event_t *>(event);
                const bool fromOutside = focus->detail == XCB_NOTIFY_DETAIL_ANCESTOR
                    || focus->detail == XCB_NOTIFY_DETAIL_VIRTUAL || focus->detail == XCB_NOTIFY_DETAIL_NONLINEAR
                    || focus->detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL;
                const bool grab = focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB;
                if (fromOutside && !grab) {
                    if (state.focusedUnseen && *state.focusedUnseen != focus->event)
                        unseenFront = true;
                    state.focusedUnseen = focus->event;
                }
            }
            std::free(event);
        }
        // A window manager may set the property twice for one switch, within a millisecond or two.
        if (unseenFront || (firstFrontChange && xcb_timestamp_t(*lastFrontChange - *firstFrontChange) >= missedSwitchMs))
            noteMissedSwitch();
        if (conn->hasError()) {
            conn.reset();
            continue;
        }
        if (changed || (retryAt && SteadyClock::now() >= *retryAt)) {
            refresh();
            continue; // replies read while refreshing may have queued more events
        }

        std::vector<pollfd> fds;
        fds.push_back({conn->fileDescriptor(), POLLIN, 0});
        fds.push_back({m_wakeFd, POLLIN, 0});
        for (int fd : std::as_const(state.pidfds))
            fds.push_back({fd, POLLIN, 0});
        int timeoutMs = -1;
        if (retryAt)
            timeoutMs = int(qMax<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                *retryAt - SteadyClock::now()).count() + 1));
        ::poll(fds.data(), fds.size(), timeoutMs);
        if (fds[1].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &value, sizeof value);
        }
        for (size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents) {
                refresh(); // a process ended
                break;
            }
    }
    for (int fd : std::as_const(state.pidfds))
        ::close(fd);
}

} // namespace pellmora
