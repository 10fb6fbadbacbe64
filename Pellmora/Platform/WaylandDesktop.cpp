#include "Platform/WaylandDesktop.h"

#include "Core/Settings.h"
#include "Platform/AppIdentity.h"
#include "Platform/ProcessTools.h"
#include "Platform/SessionEvents.h"
#include "Platform/Settings.h"
#include "Platform/WaylandSwayIpc.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pellmora {

namespace {

constexpr int waylandReconnectMs = 2000;
// A quiet compositor is asked for a sign of life this often: a killed one is then known to have
// been alive up to a second before the program noticed.
constexpr int waylandPingMs = 1000;
constexpr uint32_t toplevelVersion = 3;
constexpr uint32_t idleNotifierVersion = 2;
constexpr int longestThresholdMs = 24 * 3600 * 1000;
std::atomic<WaylandDesktop *> activeDesktop = nullptr;

QString boundedText(const char *text)
{
    if (!text)
        return {};
    // Cut in bytes first: a client sets its title freely.
    const size_t length = ::strnlen(text, size_t(WaylandDesktop::maxTextChars) * 4);
    return QString::fromUtf8(text, qsizetype(length)).left(WaylandDesktop::maxTextChars);
}

} // namespace

struct WaylandDesktop::Watch {
    WaylandDesktop *owner = nullptr;
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    zwlr_foreign_toplevel_manager_v1 *manager = nullptr;
    ext_idle_notifier_v1 *notifier = nullptr;
    org_kde_kwin_idle *kdeIdle = nullptr;
    ext_idle_notification_v1 *notification = nullptr;
    org_kde_kwin_idle_timeout *kdeTimeout = nullptr;
    uint32_t notifierVersion = 0;
    bool inputIdle = false; // the notification follows input alone
    // The threshold watch, where the notifications follow inhibitors too.
    ext_idle_notification_v1 *heldNotification = nullptr;
    org_kde_kwin_idle_timeout *heldKdeTimeout = nullptr;
    int heldTimeoutMs = 0;
    wl_callback *ping = nullptr;
    // The socket was open at the last read: what came is a sign of life now, not data a gone
    // compositor left behind.
    bool alive = true;

    struct Toplevel {
        zwlr_foreign_toplevel_handle_v1 *handle = nullptr;
        WaylandWindow window;
    };
    QList<Toplevel *> toplevels; // announcement order
    quint32 nextId = 1;
    bool changed = false;       // a done or closed event arrived
    bool needsPids = false;     // a window came or the focus moved: ask sway for pids
    // The window last activated since the last picture, and whether another was activated before
    // it: events read at once may hold several switches, of which a picture shows the last.
    std::optional<quint32> activatedSince;
    bool missedFront = false;

    ~Watch()
    {
        for (Toplevel *t : std::as_const(toplevels)) {
            zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
            delete t;
        }
        dropHeldWatch();
        if (ping)
            wl_callback_destroy(ping);
        if (notification)
            ext_idle_notification_v1_destroy(notification);
        if (kdeTimeout)
            org_kde_kwin_idle_timeout_release(kdeTimeout);
        if (notifier)
            ext_idle_notifier_v1_destroy(notifier);
        if (kdeIdle)
            wl_proxy_destroy(reinterpret_cast<wl_proxy *>(kdeIdle));
        if (manager)
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    Toplevel *find(zwlr_foreign_toplevel_handle_v1 *handle)
    {
        for (Toplevel *t : std::as_const(toplevels))
            if (t->handle == handle)
                return t;
        return nullptr;
    }

    void idled()
    {
        std::lock_guard lock(owner->m_mutex);
        owner->m_idleSince = std::chrono::steady_clock::now() - std::chrono::milliseconds(idleTimeoutMs);
    }
    void resumed()
    {
        std::lock_guard lock(owner->m_mutex);
        owner->m_idleSince.reset();
    }
    void heldIdled()
    {
        std::lock_guard lock(owner->m_mutex);
        owner->m_heldIdleSince = std::chrono::steady_clock::now() - std::chrono::milliseconds(heldTimeoutMs);
    }
    void heldResumed()
    {
        std::lock_guard lock(owner->m_mutex);
        owner->m_heldIdleSince.reset();
    }

    void dropHeldWatch()
    {
        if (heldNotification)
            ext_idle_notification_v1_destroy(heldNotification);
        if (heldKdeTimeout)
            org_kde_kwin_idle_timeout_release(heldKdeTimeout);
        heldNotification = nullptr;
        heldKdeTimeout = nullptr;
        heldTimeoutMs = 0;
    }

    // A watch with the user's idle threshold beside the 1-s one, where notifications follow
    // inhibitors: made again when the threshold changes.
    void followThreshold()
    {
        if (!seat || inputIdle || (!notification && !kdeTimeout))
            return;
        const int wanted = owner->m_thresholdMs.load();
        if (wanted == heldTimeoutMs)
            return;
        dropHeldWatch();
        heldTimeoutMs = wanted;
        if (wanted > 0 && notification) {
            heldNotification = ext_idle_notifier_v1_get_idle_notification(notifier, uint32_t(wanted), seat);
            static const ext_idle_notification_v1_listener listener = {
                [](void *data, ext_idle_notification_v1 *) { static_cast<Watch *>(data)->heldIdled(); },
                [](void *data, ext_idle_notification_v1 *) { static_cast<Watch *>(data)->heldResumed(); },
            };
            ext_idle_notification_v1_add_listener(heldNotification, &listener, this);
        } else if (wanted > 0) {
            heldKdeTimeout = org_kde_kwin_idle_get_idle_timeout(kdeIdle, seat, uint32_t(wanted));
            static const org_kde_kwin_idle_timeout_listener listener = {
                [](void *data, org_kde_kwin_idle_timeout *) { static_cast<Watch *>(data)->heldIdled(); },
                [](void *data, org_kde_kwin_idle_timeout *) { static_cast<Watch *>(data)->heldResumed(); },
            };
            org_kde_kwin_idle_timeout_add_listener(heldKdeTimeout, &listener, this);
        }
        std::lock_guard lock(owner->m_mutex);
        owner->m_heldTimeoutMs = heldTimeoutMs;
        owner->m_heldIdleSince.reset();
    }

    // The idle watch needs both the seat and a notifier, which may come in either order.
    void startIdleWatch()
    {
        if (!seat || notification || kdeTimeout)
            return;
        if (notifier) {
            // Version 2 tells input idleness whatever inhibits; version 1 follows inhibitors.
            inputIdle = notifierVersion >= 2;
            notification = inputIdle ? ext_idle_notifier_v1_get_input_idle_notification(notifier, idleTimeoutMs, seat)
                                     : ext_idle_notifier_v1_get_idle_notification(notifier, idleTimeoutMs, seat);
            static const ext_idle_notification_v1_listener listener = {
                [](void *data, ext_idle_notification_v1 *) { static_cast<Watch *>(data)->idled(); },
                [](void *data, ext_idle_notification_v1 *) { static_cast<Watch *>(data)->resumed(); },
            };
            ext_idle_notification_v1_add_listener(notification, &listener, this);
        } else if (kdeIdle) {
            kdeTimeout = org_kde_kwin_idle_get_idle_timeout(kdeIdle, seat, idleTimeoutMs);
            static const org_kde_kwin_idle_timeout_listener listener = {
                [](void *data, org_kde_kwin_idle_timeout *) { static_cast<Watch *>(data)->idled(); },
                [](void *data, org_kde_kwin_idle_timeout *) { static_cast<Watch *>(data)->resumed(); },
            };
            org_kde_kwin_idle_timeout_add_listener(kdeTimeout, &listener, this);
        }
    }

    static const zwlr_foreign_toplevel_handle_v1_listener toplevelListener;
    static const zwlr_foreign_toplevel_manager_v1_listener managerListener;
    static const wl_registry_listener registryListener;
};

const zwlr_foreign_toplevel_handle_v1_listener WaylandDesktop::Watch::toplevelListener = {
    // title
    [](void *data, zwlr_foreign_toplevel_handle_v1 *h, const char *title) {
        if (Toplevel *t = static_cast<Watch *>(data)->find(h))
            t->window.title = boundedText(title);
    },
    // app_id
    [](void *data, zwlr_foreign_toplevel_handle_v1 *h, const char *appId) {
        if (Toplevel *t = static_cast<Watch *>(data)->find(h)) {
            const QString id = boundedText(appId).left(255);
            if (id != t->window.appId)
                static_cast<Watch *>(data)->needsPids = true;
            t->window.appId = id;
        }
    },
    [](void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {},
    [](void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {},
    // state
    [](void *data, zwlr_foreign_toplevel_handle_v1 *h, wl_array *states) {
        auto *w = static_cast<Watch *>(data);
        Toplevel *t = w->find(h);
        if (!t)
            return;
        bool activated = false, minimized = false;
        const size_t count = states->size / sizeof(uint32_t);
        const auto *values = static_cast<const uint32_t *>(states->data);
        for (size_t i = 0; i < count && i < 64; ++i) {
            if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
                activated = true;
            else if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED)
                minimized = true;
        }
        if (activated && !t->window.activated) {
            w->needsPids = true;
            if (w->activatedSince && *w->activatedSince != t->window.id)
                w->missedFront = true;
            w->activatedSince = t->window.id;
        }
        t->window.activated = activated;
        t->window.minimized = minimized;
    },
    // done
    [](void *data, zwlr_foreign_toplevel_handle_v1 *) { static_cast<Watch *>(data)->changed = true; },
    // closed
    [](void *data, zwlr_foreign_toplevel_handle_v1 *h) {
        auto *w = static_cast<Watch *>(data);
        for (qsizetype i = 0; i < w->toplevels.size(); ++i) {
            if (w->toplevels[i]->handle == h) {
                zwlr_foreign_toplevel_handle_v1_destroy(h);
                delete w->toplevels.takeAt(i);
                w->changed = true;
                return;
            }
        }
    },
    // parent
    [](void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) {},
};

const zwlr_foreign_toplevel_manager_v1_listener WaylandDesktop::Watch::managerListener = {
    // toplevel
    [](void *data, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *handle) {
        auto *w = static_cast<Watch *>(data);
        if (w->toplevels.size() >= maxWindows) {
            // More windows than anyone has: not followed.
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
            return;
        }
        auto *t = new Toplevel;
        t->handle = handle;
        t->window.id = w->nextId++;
        w->toplevels << t;
        w->needsPids = true;
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevelListener, w);
    },
    // finished
    [](void *data, zwlr_foreign_toplevel_manager_v1 *) {
        auto *w = static_cast<Watch *>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(w->manager);
        w->manager = nullptr;
    },
};

const wl_registry_listener WaylandDesktop::Watch::registryListener = {
    // global
    [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
        auto *w = static_cast<Watch *>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !w->seat) {
            w->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && !w->manager) {
            w->manager = static_cast<zwlr_foreign_toplevel_manager_v1 *>(wl_registry_bind(
                registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, toplevelVersion)));
            zwlr_foreign_toplevel_manager_v1_add_listener(w->manager, &managerListener, w);
        } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !w->notifier) {
            w->notifierVersion = std::min(version, idleNotifierVersion);
            w->notifier = static_cast<ext_idle_notifier_v1 *>(
                wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, w->notifierVersion));
        } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && !w->kdeIdle) {
            w->kdeIdle = static_cast<org_kde_kwin_idle *>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
        }
    },
    // global_remove
    [](void *, wl_registry *, uint32_t) {},
};

WaylandDesktop::WaylandDesktop(QByteArray display, QByteArray swaySocket, Listener listener)
    : m_display(display.isEmpty() ? qgetenv("WAYLAND_DISPLAY") : std::move(display))
    , m_swaySocket(swaySocket.isEmpty() ? qgetenv("SWAYSOCK") : std::move(swaySocket))
    , m_listener(std::move(listener))
    , m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_thread = std::thread([this] { run(); });
}

WaylandDesktop::~WaylandDesktop()
{
    stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void WaylandDesktop::stop()
{
    m_stopping = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
}

void WaylandDesktop::wake()
{
    const uint64_t one = 1;
    if (m_wakeFd >= 0)
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

bool WaylandDesktop::waitReady(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_ready && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_ready;
}

WaylandDesktop::Snapshot WaylandDesktop::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_snapshot;
}

std::optional<double> WaylandDesktop::idleSeconds() const
{
    std::lock_guard lock(m_mutex);
    if (!m_snapshot.connected || !m_hasIdle)
        return std::nullopt;
    if (!m_idleSince)
        return 0.0;
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - *m_idleSince).count();
    if (m_heldTimeoutMs <= 0)
        return seconds;
    if (!m_heldIdleSince) {
        // Not idle for the threshold: less than it has passed, or an inhibitor that started
        // while the user worked holds the timers, and the user counts as active through it.
        return std::clamp(seconds, 0.0, m_heldTimeoutMs / 1000.0 - 1.0);
    }
    // The threshold watch tells that the user is idle, the 1-s watch since when: KWin runs its
    // idle timers as coarse Qt timers, which fire up to a twentieth of the timeout early or late
    // (on a whole second, up to 0.5 s late at a minute), against 50 ms at 1 s. Only a 1-s watch
    // idle clearly before the threshold watch's input is not the last input: an inhibitor started
    // during a pause and held both, and the threshold watch counts from its end.
    const auto slack = std::chrono::milliseconds(m_heldTimeoutMs / 20 + 100);
    const auto since = *m_heldIdleSince - *m_idleSince <= slack ? *m_idleSince : *m_heldIdleSince;
    return std::chrono::duration<double>(now - since).count();
}

void WaylandDesktop::setIdleThreshold(int seconds)
{
    const int ms = seconds <= 0 ? 0 : int(std::min<qint64>(qint64(seconds) * 1000, longestThresholdMs));
    if (m_thresholdMs.exchange(ms) != ms)
        wake();
}

bool WaylandDesktop::tellsInputIdle() const
{
    std::lock_guard lock(m_mutex);
    return m_inputIdle;
}

WaylandDesktop *WaylandDesktop::active()
{
    return activeDesktop.load();
}

void WaylandDesktop::setActive(WaylandDesktop *desktop)
{
    activeDesktop = desktop;
}

bool WaylandDesktop::offersToplevels(const QByteArray &display)
{
    const QByteArray name = display.isEmpty() ? qgetenv("WAYLAND_DISPLAY") : display;
    if (name.isEmpty())
        return false;
    wl_display *d = wl_display_connect(name.constData());
    if (!d)
        return false;
    bool found = false;
    wl_registry *registry = wl_display_get_registry(d);
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, &found);
    wl_display_roundtrip(d);
    wl_registry_destroy(registry);
    wl_display_disconnect(d);
    return found;
}

namespace {

// Gives each window the pid and frame of the sway view showing it: same app and title, the
// focused view for the activated window.
void matchViews(QList<WaylandWindow> &windows, const SwayTree &tree)
{
    QList<bool> used(tree.views.size(), false);
    auto sameApp = [](const WaylandWindow &w, const SwayView &v) {
        return !w.appId.isEmpty() && (v.appId == w.appId || v.xClass == w.appId);
    };
    auto assign = [&](WaylandWindow &w, qsizetype i) {
        used[i] = true;
        const SwayView &v = tree.views[i];
        w.pid = v.pid;
        w.xInstance = v.xInstance;
        w.frame = v.visible ? std::optional<QRectF>(v.rect) : std::nullopt;
    };
    for (WaylandWindow &w : windows) {
        w.pid = 0;
        w.frame.reset();
    }
    // The focused view first, then exact matches, then same-app views in order.
    for (WaylandWindow &w : windows)
        if (w.activated && !tree.views.isEmpty() && tree.views[0].focused && sameApp(w, tree.views[0]))
            assign(w, 0);
    for (int pass = 0; pass < 2; ++pass) {
        for (WaylandWindow &w : windows) {
            if (w.pid > 0)
                continue;
            for (qsizetype i = 0; i < tree.views.size(); ++i) {
                if (used[i] || !sameApp(w, tree.views[i]) || (pass == 0 && tree.views[i].title != w.title))
                    continue;
                assign(w, i);
                break;
            }
        }
    }
}

} // namespace

void WaylandDesktop::run()
{
    SwayIpc sway(m_swaySocket);
    QHash<quint32, WaylandWindow> fromSway; // window id → what sway said of it last

    auto publishDisconnected = [this] {
        {
            std::lock_guard lock(m_mutex);
            m_snapshot = Snapshot();
            m_idleSince.reset();
            m_heldIdleSince.reset();
            m_heldTimeoutMs = 0;
            m_hasIdle = false;
            m_inputIdle = false;
        }
        if (m_listener)
            m_listener(Snapshot());
    };

    while (!m_stopping) {
        wl_display *display = m_display.isEmpty() ? nullptr : wl_display_connect(m_display.constData());
        if (!display) {
            publishDisconnected();
            m_ready = true;
            pollfd p {m_wakeFd, POLLIN, 0};
            ::poll(&p, 1, waylandReconnectMs);
            continue;
        }
        Watch w;
        w.owner = this;
        w.display = display;
        w.registry = wl_display_get_registry(display);
        wl_registry_add_listener(w.registry, &Watch::registryListener, &w);
        // Globals first, then the toplevels they announce, then their first states.
        wl_display_roundtrip(display);
        w.startIdleWatch();
        w.followThreshold();
        wl_display_roundtrip(display);
        wl_display_roundtrip(display);
        fromSway.clear();
        {
            std::lock_guard lock(m_mutex);
            m_hasIdle = w.notification || w.kdeTimeout;
            m_inputIdle = w.inputIdle && w.notification;
            m_idleSince.reset();
        }
        w.changed = true;
        w.needsPids = true;
        DesktopSightings::seen();

        while (!m_stopping) {
            w.followThreshold();
            if (w.changed) {
                w.changed = false;
                Snapshot s;
                s.connected = true;
                s.hasToplevels = w.manager != nullptr;
                s.hasIdle = w.notification || w.kdeTimeout;
                for (const Watch::Toplevel *t : std::as_const(w.toplevels)) {
                    s.windows << t->window;
                    if (w.activatedSince == t->window.id && !t->window.activated)
                        w.missedFront = true;
                }
                s.missedFront = w.missedFront;
                w.missedFront = false;
                w.activatedSince.reset();
                if (sway.hasSocket() && w.needsPids) {
                    if (const std::optional<SwayTree> tree = sway.tree()) {
                        matchViews(s.windows, *tree);
                        s.outputs = tree->outputs;
                        fromSway.clear();
                        for (const WaylandWindow &win : std::as_const(s.windows))
                            if (win.pid > 0)
                                fromSway.insert(win.id, win);
                    }
                    w.needsPids = false;
                } else {
                    // Only titles changed: pids and frames stay what sway said.
                    for (WaylandWindow &win : s.windows) {
                        const auto known = fromSway.constFind(win.id);
                        if (known == fromSway.constEnd())
                            continue;
                        win.pid = known->pid;
                        win.xInstance = known->xInstance;
                        win.frame = known->frame;
                    }
                    std::lock_guard lock(m_mutex);
                    s.outputs = m_snapshot.outputs;
                }
                {
                    std::lock_guard lock(m_mutex);
                    m_snapshot = s;
                }
                m_ready = true;
                if (m_listener)
                    m_listener(s);
            }

            // The usual read protocol: queued events first, then wait for the socket.
            while (wl_display_prepare_read(display) != 0)
                wl_display_dispatch_pending(display);
            wl_display_flush(display);
            pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, waylandPingMs);
            if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
                w.alive = !(fds[0].revents & (POLLERR | POLLHUP));
                if (wl_display_read_events(display) == 0 && w.alive)
                    DesktopSightings::seen();
            } else {
                wl_display_cancel_read(display);
            }
            if (ready == 0 && !w.ping) {
                static const wl_callback_listener pingListener = {
                    [](void *data, wl_callback *callback, uint32_t) {
                        wl_callback_destroy(callback);
                        auto *w = static_cast<Watch *>(data);
                        w->ping = nullptr;
                        if (w->alive)
                            DesktopSightings::seen();
                    },
                };
                w.ping = wl_display_sync(display);
                wl_callback_add_listener(w.ping, &pingListener, &w);
            }
            if (fds[1].revents & POLLIN) {
                uint64_t value = 0;
                [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &value, sizeof value);
            }
            if (wl_display_dispatch_pending(display) < 0 || wl_display_get_error(display) != 0)
                break; // the compositor went or closed our connection
        }
        // Watch's destructor disconnects.
        if (!m_stopping) {
            DesktopSightings::lost();
            publishDisconnected();
        }
    }
}

// ---- Workspace ----

WindowHints waylandHints(const WaylandWindow &window)
{
    WindowHints hints;
    hints.pid = window.pid;
    // A native client's app id names its desktop entry as a class would; an X client under
    // sway has its real class.
    hints.wmInstance = window.xInstance.isEmpty() ? window.appId : window.xInstance;
    hints.wmClass = window.appId;
    return hints;
}

WaylandWorkspace::WaylandWorkspace(QByteArray display, QByteArray swaySocket, QObject *parent)
    : Workspace(parent)
{
    m_desktop = std::make_unique<WaylandDesktop>(std::move(display), std::move(swaySocket),
                                                 [this](const WaylandDesktop::Snapshot &s) { update(s); });
    m_desktop->waitReady(1000);
}

WaylandWorkspace::~WaylandWorkspace()
{
    stopWatching();
}

void WaylandWorkspace::stopWatching()
{
    if (WaylandDesktop::active() == m_desktop.get())
        WaylandDesktop::setActive(nullptr);
    m_desktop->stop();
}

void WaylandWorkspace::update(const WaylandDesktop::Snapshot &s)
{
    if (!s.connected || !s.hasToplevels) {
        setAvailability(Availability::Unavailable);
        publish(std::nullopt, {});
        return;
    }
    setAvailability(Availability::Available);
    if (s.missedFront)
        noteMissedSwitch();
    auto &resolver = AppIdentityResolver::shared();
    QList<RunningApp> running;
    QSet<QString> seen;
    std::optional<RunningApp> front;
    quint32 frontWindow = 0;
    for (const WaylandWindow &w : s.windows) {
        const std::optional<AppIdentity> identity = resolver.forWindow(waylandHints(w));
        if (!identity)
            continue;
        if (!seen.contains(identity->id)) {
            seen.insert(identity->id);
            running << runningApp(*identity, w.pid);
        }
        if (w.activated && !front) {
            front = runningApp(*identity, w.pid);
            frontWindow = w.id;
            for (const RunningApp &app : std::as_const(running))
                if (app.id == front->id && app.pid == front->pid)
                    front = app;
        }
    }
    publish(std::move(front), std::move(running), frontWindow);
}

// ---- Window system ----

bool WaylandWindowSystem::isAvailable()
{
    return m_desktop.snapshot().connected;
}

std::optional<QString> WaylandWindowSystem::titleFor(const WaylandDesktop::Snapshot &s, pid_t pid)
{
    const WaylandWindow *candidate = nullptr;
    for (const WaylandWindow &w : s.windows) {
        // Without a pid from the compositor, the activated window speaks for the front application.
        const bool mine = pid > 0 ? w.pid == pid : (w.pid <= 0 && w.activated);
        if (!mine || w.title.isEmpty())
            continue;
        if (w.activated)
            return w.title;
        if (!candidate && !w.minimized)
            candidate = &w;
    }
    if (candidate)
        return candidate->title;
    return std::nullopt;
}

std::optional<QString> WaylandWindowSystem::focusedWindowTitle(pid_t pid)
{
    return titleFor(m_desktop.snapshot(), pid);
}

int userIdleThresholdSeconds()
{
    return std::max(Settings::shared().integer(QString::fromLatin1(SettingsKey::idleMinutes)), 1) * 60;
}

std::optional<double> WaylandWindowSystem::idleSeconds()
{
    m_desktop.setIdleThreshold(userIdleThresholdSeconds());
    if (auto seconds = m_desktop.idleSeconds())
        return seconds;
    // A compositor without an idle protocol: the desktop's own idle services, never X's, which
    // misses the input of native windows.
    return SessionIdle::shared().seconds();
}

QList<QRectF> WaylandWindowSystem::displays()
{
    return m_desktop.snapshot().outputs;
}

QList<DesktopWindow> WaylandWindowSystem::frontToBack(const WaylandDesktop::Snapshot &s)
{
    QList<DesktopWindow> out;
    for (int pass = 0; pass < 2; ++pass) {
        for (const WaylandWindow &w : s.windows) {
            if (w.minimized || !w.frame || w.activated != (pass == 0))
                continue;
            DesktopWindow d;
            d.id = w.id;
            d.pid = w.pid;
            d.frame = *w.frame;
            d.title = w.title;
            out << d;
        }
    }
    return out;
}

QList<DesktopWindow> WaylandWindowSystem::windowsFrontToBack()
{
    return frontToBack(m_desktop.snapshot());
}

std::optional<QStringList> WaylandWindowSystem::windowTitles(pid_t pid, quint32 except)
{
    // Every window the compositor lists, minimised ones too.
    const SameProgram sameProgram(pid);
    QStringList out;
    for (const WaylandWindow &w : m_desktop.snapshot().windows)
        if (w.id != except && !w.title.isEmpty() && sameProgram(w.pid))
            out << w.title;
    return out;
}

std::optional<WindowSystem::Active> WaylandWindowSystem::activeWindow()
{
    const WaylandDesktop::Snapshot s = m_desktop.snapshot();
    for (const WaylandWindow &w : s.windows) {
        if (!w.activated)
            continue;
        Active a;
        a.hints = waylandHints(w);
        a.window.id = w.id;
        a.window.pid = w.pid;
        a.window.title = w.title;
        if (w.frame)
            a.window.frame = *w.frame;
        return a;
    }
    return std::nullopt;
}

} // namespace pellmora
