#include "Platform/Workspace.h"

#include "Platform/AppIdentity.h"
#include "Platform/GnomeShellExtension.h"
#include "Platform/KWinScript.h"
#include "Platform/ProcessTools.h"
#include "Platform/ShellReports.h"
#include "Platform/WaylandDesktop.h"
#include "Platform/X11Workspace.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

#include <atomic>
#include <chrono>
#include <limits>

namespace pellmora {

RunningApp runningApp(const AppIdentity &identity, pid_t pid)
{
    RunningApp app;
    app.id = identity.id;
    app.name = identity.name;
    app.pid = pid;
    app.desktopId = identity.desktopId;
    app.desktopEntryPath = identity.desktopEntryPath;
    app.iconName = identity.iconName;
    if (pid > 0)
        app.launchDate = ProcessTools::launchDate(pid);
    return app;
}

namespace {

std::atomic<int> openPanels {0};
// When the last panel closed (steady clock, ns): the desktop may still show it in front for a
// moment, which is as little a switch as its opening.
std::atomic<qint64> lastPanelClosed {std::numeric_limits<qint64>::min() / 2};
constexpr qint64 panelClosingNs = 2'500'000'000;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

void OwnPanels::opened()
{
    ++openPanels;
}

void OwnPanels::closed()
{
    lastPanelClosed = steadyNs();
    --openPanels;
}

bool OwnPanels::anyOpen()
{
    return openPanels.load() > 0;
}

bool OwnPanels::anyOpenOrClosing()
{
    return anyOpen() || steadyNs() - lastPanelClosed.load() < panelClosingNs;
}

void OwnPanels::frontMoved()
{
    // The desktop has shown what follows the panel: whatever is in front now is no panel's.
    if (openPanels.load() <= 0)
        lastPanelClosed = std::numeric_limits<qint64>::min() / 2;
}

namespace {

std::atomic<qint64> desktopLastSeen {0}; // steady ns; 0: never
std::atomic<bool> desktopGone {false};

} // namespace

void DesktopSightings::seen()
{
    desktopLastSeen = steadyNs();
    desktopGone = false;
}

void DesktopSightings::lost()
{
    desktopGone = true;
}

std::optional<double> DesktopSightings::secondsSinceLastWhileGone()
{
    const qint64 last = desktopLastSeen.load();
    if (!desktopGone.load() || last == 0)
        return std::nullopt;
    return std::max<qint64>(0, steadyNs() - last) / 1e9;
}

namespace {

bool isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

// A shell that reports its focused window to Pellmora: KWin with Pellmora's script (loaded here
// without asking: it only reads), or GNOME Shell with Pellmora's extension running. Null when
// the session has neither.
ShellReports *startShellReports()
{
    if (!isWaylandSession())
        return nullptr;
    QDBusConnection bus = desktopSessionBus();
    if (KWinScript::isKWinPresent(bus)) {
        // Listening before the script runs: its first report comes at once, while this thread
        // waits for KWin, so the listener already lives on the GUI thread, which takes it later.
        auto *reports = new ShellReports(bus, QStringLiteral("org.kde.KWin"));
        if (QCoreApplication *app = QCoreApplication::instance())
            reports->moveToThread(app->thread());
        QString error;
        if (reports->isRegistered() && KWinScript::load(bus, *reports, &error))
            return reports;
        qWarning("Pellmora: KWin's script could not be loaded (%s); only X programs' windows are seen.", qUtf8Printable(error));
        reports->deleteLater();
        return nullptr;
    }
    // Listened to also while the shell has the extension switched off: turned on, it reports at once.
    if (GnomeShellExtension::isGnomeSession() && GnomeShellExtension::shellState()) {
        auto *reports = new ShellReports(bus, QStringLiteral("org.gnome.Shell"));
        if (QCoreApplication *app = QCoreApplication::instance())
            reports->moveToThread(app->thread());
        if (reports->isRegistered())
            return reports;
        reports->deleteLater();
    }
    return nullptr;
}

} // namespace

Workspace &Workspace::shared()
{
    static Workspace *workspace = [] {
        // A compositor that lists its windows shows every one, X clients among them; a shell
        // with Pellmora's script reports its focused window; otherwise the X server shows its own.
        Workspace *w = nullptr;
        std::function<void()> stop;
        ShellReports *reports = nullptr;
        if (isWaylandSession() && WaylandDesktop::offersToplevels()) {
            auto *wayland = new WaylandWorkspace;
            WaylandDesktop::setActive(&wayland->desktop());
            stop = [wayland] { wayland->stopWatching(); };
            w = wayland;
        } else if ((reports = startShellReports())) {
            // The reports live as long as the workspace, on the GUI thread already.
            auto *reported = new ShellWorkspace(*reports);
            ShellWindowSystem::setActive(reports);
            // KWin's idle time comes from its Wayland idle protocol, on a connection of our own.
            WaylandDesktop *idle = nullptr;
            if (reports->shellName() == QLatin1String("org.kde.KWin")) {
                idle = new WaylandDesktop;
                ShellWindowSystem::setIdleSource(idle);
            }
            stop = [idle] {
                ShellWindowSystem::setActive(nullptr);
                ShellWindowSystem::setIdleSource(nullptr);
                if (idle)
                    idle->stop();
            };
            w = reported;
        } else {
            auto *x11 = new X11Workspace;
            stop = [x11] { x11->stopWatching(); };
            w = x11;
        }
        if (QCoreApplication *app = QCoreApplication::instance())
            w->moveToThread(app->thread());
        // The object outlives everything, but its watcher must not: it uses static objects
        // (the identity resolver among them) that are destroyed after main() returns. The
        // application object goes first, so the watcher ends with it.
        static std::function<void()> stopWatcher = std::move(stop);
        qAddPostRoutine([] { stopWatcher(); });
        return w;
    }();
    return *workspace;
}

Workspace::Workspace(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<pellmora::RunningApp>();
}

Workspace::Availability Workspace::availability() const
{
    std::lock_guard lock(m_mutex);
    return m_availability;
}

std::optional<RunningApp> Workspace::frontmostApplication() const
{
    std::lock_guard lock(m_mutex);
    return m_front;
}

QList<RunningApp> Workspace::runningApplications() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

quint64 Workspace::frontChanges() const
{
    std::lock_guard lock(m_mutex);
    return m_frontChanges;
}

std::optional<QList<quint32>> Workspace::windowsInFrontSince(quint64 changes, const QString &appID,
                                                             std::optional<quint64> upTo) const
{
    std::lock_guard lock(m_mutex);
    if (m_frontChanges - changes > quint64(m_recentFronts.size()) && changes < m_frontChanges)
        return std::nullopt;
    QList<quint32> windows;
    for (const FrontChange &change : m_recentFronts)
        if (change.count > changes && (!upTo || change.count <= *upTo) && change.window != 0 && change.appID == appID)
            windows << change.window;
    return windows;
}

namespace {
bool before(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
struct timespec wallNow()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}
} // namespace

std::optional<quint64> Workspace::windowsClosedSince(const QString &appID, const struct timespec &since) const
{
    return windowEventsSince(appID, since, true);
}

std::optional<quint64> Workspace::windowsOpenedSince(const QString &appID, const struct timespec &since) const
{
    return windowEventsSince(appID, since, false);
}

std::optional<quint64> Workspace::windowEventsSince(const QString &appID, const struct timespec &since, bool closed) const
{
    std::lock_guard lock(m_mutex);
    // Events forgotten may have been after the moment.
    const bool complete = m_closingsSince && !before(since, *m_closingsSince)
        && (m_closings.size() < rememberedClosings || !before(since, m_closings.first().at));
    if (!complete)
        return std::nullopt;
    quint64 count = 0;
    for (const WindowEvent &e : m_closings)
        if (e.closed == closed && e.appID == appID && !before(e.at, since))
            ++count;
    return count;
}

void Workspace::countClosedWindows(std::optional<struct timespec> since)
{
    std::lock_guard lock(m_mutex);
    m_closingsSince = since.value_or(wallNow());
}

void Workspace::noteWindowClosed(const QString &appID, std::optional<struct timespec> at)
{
    std::lock_guard lock(m_mutex);
    m_closings.append(WindowEvent {at.value_or(wallNow()), appID, true});
    if (m_closings.size() > rememberedClosings)
        m_closings.removeFirst();
}

void Workspace::noteWindowOpened(const QString &appID, std::optional<struct timespec> at)
{
    std::lock_guard lock(m_mutex);
    m_closings.append(WindowEvent {at.value_or(wallNow()), appID, false});
    if (m_closings.size() > rememberedClosings)
        m_closings.removeFirst();
}

void Workspace::post(std::function<void()> emitter)
{
    if (QThread::currentThread() == thread())
        emitter();
    else
        QMetaObject::invokeMethod(this, std::move(emitter), Qt::QueuedConnection);
}

void Workspace::setAvailability(Availability availability)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_availability == availability)
            return;
        m_availability = availability;
        // What runs when the desktop is seen again was not necessarily launched since.
        if (availability == Availability::Unavailable)
            m_pictured = false;
    }
    post([this, availability] { Q_EMIT availabilityChanged(availability); });
}

void Workspace::noteMissedSwitch()
{
    post([this] { Q_EMIT didMissSwitch(); });
}

void Workspace::publish(std::optional<RunningApp> front, QList<RunningApp> running, quint32 activeWindow)
{
    QList<RunningApp> launched, terminated;
    std::optional<RunningApp> deactivated, activated, switched;
    {
        std::lock_guard lock(m_mutex);
        QSet<QString> before, after;
        for (const RunningApp &app : std::as_const(m_running))
            before.insert(app.id);
        for (const RunningApp &app : std::as_const(running))
            after.insert(app.id);
        // Applications in the first picture of a desktop were running before it: not launches.
        if (m_pictured) {
            for (const RunningApp &app : std::as_const(running))
                if (!before.contains(app.id))
                    launched << app;
        }
        m_pictured = m_availability != Availability::Unavailable;
        for (const RunningApp &app : std::as_const(m_running))
            if (!after.contains(app.id))
                terminated << app;
        const QString oldFront = m_front ? m_front->id : QString();
        const QString newFront = front ? front->id : QString();
        if (oldFront != newFront) {
            deactivated = m_front;
            activated = front;
        } else if (front && activeWindow != m_activeWindow) {
            switched = front;
        }
        if (oldFront != newFront || activeWindow != m_activeWindow) {
            OwnPanels::frontMoved();
            ++m_frontChanges;
            m_recentFronts.append(FrontChange {m_frontChanges, activeWindow, newFront});
            if (m_recentFronts.size() > rememberedChanges)
                m_recentFronts.removeFirst();
        }
        m_activeWindow = activeWindow;
        m_front = std::move(front);
        m_running = std::move(running);
    }
    for (const RunningApp &app : std::as_const(launched))
        post([this, app] { Q_EMIT didLaunch(app); });
    if (deactivated)
        post([this, app = *deactivated] { Q_EMIT didDeactivate(app); });
    if (activated)
        post([this, app = *activated] { Q_EMIT didActivate(app); });
    if (switched)
        post([this, app = *switched] { Q_EMIT didSwitchWindow(app); });
    for (const RunningApp &app : std::as_const(terminated))
        post([this, app] { Q_EMIT didTerminate(app); });
}

FakeWorkspace::FakeWorkspace(QObject *parent)
    : Workspace(parent)
{
    setAvailability(Availability::Available);
}

} // namespace pellmora
