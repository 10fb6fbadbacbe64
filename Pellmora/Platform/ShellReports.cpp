#include "Platform/ShellReports.h"

#include "Platform/AppIdentity.h"
#include "Platform/GnomeShellExtension.h"
#include "Platform/ProcessTools.h"
#include "Platform/SessionEvents.h"
#include "Platform/WaylandDesktop.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <cmath>

// A static library's resources are registered by hand, outside any namespace.
static void registerShellScripts()
{
    Q_INIT_RESOURCE(ShellScripts);
}

namespace pellmora {

namespace {

std::atomic<ShellReports *> activeReports = nullptr;
std::atomic<WaylandDesktop *> shellIdleSource = nullptr;
constexpr int shellSilenceCheckMs = 5000;
// GNOME Shell's state of a running extension.
constexpr int gnomeExtensionEnabled = 1;

std::optional<qint64> number(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::abs(d) > 1e9)
        return std::nullopt;
    return qint64(d);
}

QString cut(const QVariant &v)
{
    return v.toString().left(ShellReports::maxTextChars);
}

// GNOME Shell's stand-in id for a window without a desktop entry ("window:5"): new for each
// window and login, so it names no program.
bool isPlaceholderAppId(const QString &id)
{
    static const QRegularExpression placeholder(QStringLiteral("^window:\\d+$"));
    return placeholder.match(id).hasMatch();
}

} // namespace

ShellReports::ShellReports(QDBusConnection bus, QString shellName, Clock clock, QObject *parent)
    : QDBusVirtualObject(parent)
    , m_bus(std::move(bus))
    , m_shellName(std::move(shellName))
    , m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
    , m_lastRefill(m_clock())
{
    m_pendingTimer = new QTimer(this);
    m_pendingTimer->setSingleShot(true);
    connect(m_pendingTimer, &QTimer::timeout, this, &ShellReports::applyPending);
    // Started by the first Alive(), on the object's own thread.
    m_silenceTimer = new QTimer(this);
    m_silenceTimer->setInterval(shellSilenceCheckMs);
    connect(m_silenceTimer, &QTimer::timeout, this, &ShellReports::checkSilence);
    // A second's wait: a copy handing over ends meanwhile, and its script counts as left over.
    m_otherScriptTimer = new QTimer(this);
    m_otherScriptTimer->setSingleShot(true);
    m_otherScriptTimer->setInterval(1000);
    connect(m_otherScriptTimer, &QTimer::timeout, this, [this] {
        std::function<void()> handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_onOtherScript;
        }
        if (handler)
            handler();
    });
    if (!m_bus.isConnected())
        return;
    // GNOME says when it stops an extension (switched off, all extensions off, failed), even
    // one that could not say goodbye.
    if (m_shellName == QLatin1String("org.gnome.Shell"))
        m_bus.connect(m_shellName, QStringLiteral("/org/gnome/Shell"), QStringLiteral("org.gnome.Shell.Extensions"),
                      QStringLiteral("ExtensionStateChanged"), this, SLOT(extensionStateChanged(QString, QVariantMap)));
    m_watcher = new QDBusServiceWatcher(m_shellName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) { ownerChanged(owner); });
    if (QDBusConnectionInterface *bus = m_bus.interface()) {
        const QDBusReply<QString> owner = bus->serviceOwner(m_shellName);
        ownerChanged(owner.isValid() ? owner.value() : QString());
    }
    m_registered = m_bus.registerVirtualObject(QString::fromLatin1(objectPath), this);
}

ShellReports::~ShellReports()
{
    if (activeReports == this)
        activeReports = nullptr;
    if (m_registered)
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
}

void ShellReports::ownerChanged(const QString &owner)
{
    {
        std::lock_guard lock(m_mutex);
        if (owner == m_owner)
            return;
        // The shell gone from the bus (killed, crashed): the open session ends at its last sign.
        if (!m_owner.isEmpty() && owner.isEmpty())
            DesktopSightings::lost();
        m_owner = owner;
        // A new shell knows nothing of what the old one reported.
        ++m_serial;
        m_reported = false;
        m_saysAlive = false;
        m_focused.reset();
        m_pending.reset();
    }
    Q_EMIT changed();
}

bool ShellReports::hasReports() const
{
    std::lock_guard lock(m_mutex);
    return m_reported;
}

bool ShellReports::hasStopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped && !m_reported;
}

void ShellReports::heard(bool alive)
{
    std::lock_guard lock(m_mutex);
    m_lastHeard = m_clock();
    m_saysAlive = m_saysAlive || alive;
}

void ShellReports::stopped()
{
    {
        std::lock_guard lock(m_mutex);
        // A report of no window still held is dropped too.
        ++m_serial;
        if (!m_reported && !m_pending && !m_focused)
            return;
        // What it reported last is no longer known to be in front.
        m_reported = false;
        m_stopped = true;
        m_saysAlive = false;
        m_focused.reset();
        m_pending.reset();
    }
    qWarning("Pellmora: %s stopped reporting windows (its extension or script was switched off or failed); "
             "no window is seen or recorded until it reports again.",
             qUtf8Printable(m_shellName));
    Q_EMIT changed();
}

void ShellReports::checkSilence()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_reported || !m_saysAlive || m_clock() - m_lastHeard < silenceLimit)
            return;
    }
    stopped();
}

void ShellReports::extensionStateChanged(const QString &uuid, const QVariantMap &state)
{
    if (!GnomeShellExtension::isOurs(uuid))
        return;
    const int value = int(state.value(QStringLiteral("state")).toDouble());
    if (value != gnomeExtensionEnabled)
        stopped();
}

std::optional<ReportedWindow> ShellReports::focused() const
{
    std::lock_guard lock(m_mutex);
    return m_focused;
}

QString ShellReports::introspect(const QString &) const
{
    return QStringLiteral(
        "<interface name=\"org.pellmora.Pellmora.Desktop\">"
        "<method name=\"Focus\"><arg name=\"appId\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"wmClass\" type=\"s\" direction=\"in\"/><arg name=\"title\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"pid\" type=\"u\" direction=\"in\"/><arg name=\"x\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"y\" type=\"i\" direction=\"in\"/><arg name=\"width\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"height\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"Alive\"/><method name=\"Goodbye\"/></interface>");
}

void ShellReports::expectLoad(const QString &load)
{
    std::lock_guard lock(m_mutex);
    if (load == m_load)
        return;
    m_replaced.removeOne(load);
    m_replaced.append(m_load);
    while (m_replaced.size() > 16)
        m_replaced.removeFirst();
    m_load = load;
}

QString ShellReports::expectedLoad() const
{
    std::lock_guard lock(m_mutex);
    return m_load;
}

void ShellReports::setOnOtherScript(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_onOtherScript = std::move(handler);
}

bool ShellReports::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage || message.path() != QLatin1String(objectPath))
        return false;
    auto refuse = [&](const char *error, const QString &text) {
        connection.send(message.createErrorReply(QString::fromLatin1(error), text));
        return true;
    };
    {
        std::lock_guard lock(m_mutex);
        if (m_owner.isEmpty() || message.service() != m_owner)
            return refuse("org.freedesktop.DBus.Error.AccessDenied", QStringLiteral("Only the desktop shell reports here"));
    }
    DesktopSightings::seen();
    const QString member = message.member();
    if ((member != QLatin1String("Focus") && member != QLatin1String("Alive") && member != QLatin1String("Goodbye"))
        || (!message.interface().isEmpty() && message.interface() != QLatin1String(interfaceName)))
        return refuse("org.freedesktop.DBus.Error.UnknownMethod", QStringLiteral("No such method"));
    if (member != QLatin1String("Focus")) {
        if (message.isReplyRequired())
            connection.send(message.createReply());
        const bool goodbye = member == QLatin1String("Goodbye");
        QMetaObject::invokeMethod(
            this,
            [this, goodbye] {
                if (goodbye) {
                    stopped();
                } else {
                    // Alive after a stop is not a report of a window: the next Focus is.
                    heard(true);
                    if (!m_silenceTimer->isActive())
                        m_silenceTimer->start();
                }
            },
            Qt::QueuedConnection);
        return true;
    }
    const QList<QVariant> args = message.arguments();
    if (args.size() != 8 && args.size() != 9)
        return refuse("org.freedesktop.DBus.Error.InvalidArgs", QStringLiteral("Focus takes 8 or 9 arguments"));
    // A report of a load this process replaced (KWin may deliver it after the new load's first)
    // or of another copy's script says nothing this process can follow: that script may be
    // replaced or unloaded any moment, by a copy that keeps no count of what it said.
    {
        const QString load = args.size() == 9 ? args[8].toString() : QString();
        std::unique_lock lock(m_mutex);
        if (load != m_load) {
            const bool other = !m_replaced.contains(load);
            lock.unlock();
            if (message.isReplyRequired())
                connection.send(message.createReply());
            if (other)
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (!m_otherScriptTimer->isActive())
                            m_otherScriptTimer->start();
                    },
                    Qt::QueuedConnection);
            return true;
        }
    }
    std::optional<qint64> numbers[5];
    for (int i = 0; i < 5; ++i) {
        numbers[i] = number(args[3 + i]);
        if (!numbers[i])
            return refuse("org.freedesktop.DBus.Error.InvalidArgs", QStringLiteral("Not a number"));
    }
    std::optional<ReportedWindow> window;
    QString appId = cut(args[0]);
    const QString wmClass = cut(args[1]);
    if (isPlaceholderAppId(appId))
        appId.clear();
    if (!appId.isEmpty() || !wmClass.isEmpty() || *numbers[0] > 0) {
        ReportedWindow w;
        w.appId = appId;
        w.wmClass = wmClass;
        w.title = cut(args[2]);
        w.pid = *numbers[0] > 1 && *numbers[0] < (1 << 30) ? pid_t(*numbers[0]) : 0;
        w.frame = QRectF(double(*numbers[1]), double(*numbers[2]), double(qMax<qint64>(0, *numbers[3])),
                         double(qMax<qint64>(0, *numbers[4])));
        window = w;
    }
    // Counted as it arrives, on the bus's thread: a busy GUI thread does not stretch the hold.
    quint64 serial = 0;
    {
        std::lock_guard lock(m_mutex);
        serial = ++m_serial;
    }
    if (message.isReplyRequired())
        connection.send(message.createReply());
    // Taken on the object's own thread: the timers and the signal live there.
    if (window)
        QMetaObject::invokeMethod(this, [this, window] { apply(window); }, Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(
            this, [this, serial] { QTimer::singleShot(nothingHold, this, [this, serial] { applyNothingAfterHold(serial); }); },
            Qt::QueuedConnection);
    return true;
}

void ShellReports::applyNothingAfterHold(quint64 serial)
{
    {
        std::lock_guard lock(m_mutex);
        if (serial != m_serial)
            return;
    }
    apply(std::nullopt);
}

void ShellReports::apply(std::optional<ReportedWindow> window)
{
    {
        std::lock_guard lock(m_mutex);
        const auto now = m_clock();
        const double elapsed = std::chrono::duration<double>(now - m_lastRefill).count();
        m_lastRefill = now;
        m_tokens = std::min<double>(maxPerSecond, m_tokens + elapsed * maxPerSecond);
        if (m_tokens < 1.0) {
            // Over the rate: the latest report waits for the next token.
            m_pending = window;
            if (!m_pendingTimer->isActive())
                m_pendingTimer->start(int(std::ceil((1.0 - m_tokens) * 1000.0 / maxPerSecond)));
            return;
        }
        m_tokens -= 1.0;
        m_pending.reset();
        m_reported = true;
        m_stopped = false;
        m_lastHeard = now;
        if (m_focused == window)
            return;
        m_focused = window;
    }
    Q_EMIT changed();
}

void ShellReports::applyPending()
{
    std::optional<std::optional<ReportedWindow>> pending;
    {
        std::lock_guard lock(m_mutex);
        pending.swap(m_pending);
    }
    if (pending)
        apply(*pending);
}

void loadShellScripts()
{
    static std::once_flag once;
    std::call_once(once, registerShellScripts);
}

QDBusConnection desktopSessionBus()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        return QDBusConnection(QStringLiteral("pellmora-no-session-bus"));
    return QDBusConnection::sessionBus();
}

// ---- Workspace ----

WindowHints shellHints(const ReportedWindow &window)
{
    WindowHints hints;
    hints.pid = window.pid;
    // The shell's app id is a desktop entry id; its absence leaves the class to match one.
    hints.gtkApplicationId = window.appId;
    hints.wmInstance = window.wmClass;
    hints.wmClass = window.wmClass;
    return hints;
}

ShellWorkspace::ShellWorkspace(ShellReports &reports, QObject *parent)
    : Workspace(parent)
    , m_reports(reports)
{
    connect(&m_reports, &ShellReports::changed, this, &ShellWorkspace::update);
    update();
}

void ShellWorkspace::update()
{
    if (!m_reports.hasReports()) {
        // Not (yet) reporting: the extension is not enabled, or the shell just restarted.
        setAvailability(Availability::XWaylandOnly);
        m_seen.clear();
        publish(std::nullopt, {});
        return;
    }
    setAvailability(Availability::Available);
    std::optional<RunningApp> front;
    quint32 frontKey = 0;
    if (const std::optional<ReportedWindow> w = m_reports.focused()) {
        if (const std::optional<AppIdentity> identity = AppIdentityResolver::shared().forWindow(shellHints(*w))) {
            front = runningApp(*identity, w->pid);
            // A window switch within the application shows as a new title or frame.
            frontKey = quint32(qHash(w->title) ^ qHash(w->frame.x()) ^ qHash(w->frame.y()));
        }
    }
    // Applications seen in front stay listed while their process lives.
    QList<RunningApp> running;
    for (const RunningApp &app : std::as_const(m_seen))
        if (app.pid <= 0 || ProcessTools::exists(app.pid))
            running << app;
    if (front) {
        bool known = false;
        for (RunningApp &app : running) {
            if (app.id == front->id) {
                known = true;
                if (app.pid == front->pid)
                    front = app;
            }
        }
        if (!known)
            running << *front;
    }
    m_seen = running;
    publish(std::move(front), std::move(running), frontKey);
}

// ---- Window system ----

ShellReports *ShellWindowSystem::active()
{
    return activeReports.load();
}

void ShellWindowSystem::setActive(ShellReports *reports)
{
    activeReports = reports;
}

TitleReading ShellWindowSystem::readFocusedWindowTitle(pid_t pid)
{
    // The front and the title are two looks: a report between them (a panel that took the focus)
    // says nothing of the title of the window the first look saw, which keeps its last one.
    const std::optional<ReportedWindow> w = m_reports.focused();
    if (pid > 0 && (!w || (w->pid > 0 && w->pid != pid)))
        return TitleReading::unanswered();
    return focusedWindowTitle(pid);
}

std::optional<QString> ShellWindowSystem::focusedWindowTitle(pid_t pid)
{
    const std::optional<ReportedWindow> w = m_reports.focused();
    if (!w || w->title.isEmpty() || (pid > 0 && w->pid > 0 && w->pid != pid))
        return std::nullopt;
    return w->title;
}

void ShellWindowSystem::setIdleSource(WaylandDesktop *desktop)
{
    shellIdleSource = desktop;
}

std::optional<double> ShellWindowSystem::idleSeconds()
{
    // The compositor's own idle protocol where it offers one (KWin): its D-Bus screensaver
    // answers NotSupported there.
    if (WaylandDesktop *desktop = shellIdleSource.load()) {
        // Where its notifications follow idle inhibitors, a second watch at the user's threshold
        // keeps a user who worked when one started active (KWin 5.27).
        desktop->setIdleThreshold(userIdleThresholdSeconds());
        if (const std::optional<double> seconds = desktop->idleSeconds())
            return seconds;
    }
    if (m_reports.shellName() == QLatin1String("org.gnome.Shell")) {
        // GNOME Shell's own idle monitor; each answer is also a sign of the shell's life.
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
            QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
        const QDBusReply<qulonglong> ms = desktopSessionBus().call(call, QDBus::Block, 200);
        if (ms.isValid()) {
            DesktopSightings::seen();
            return ms.value() / 1000.0;
        }
    }
    if (m_reports.shellName() == QLatin1String("org.kde.KWin")) {
        // KDE's screensaver service answers in milliseconds.
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
        const QDBusReply<uint> ms = desktopSessionBus().call(call, QDBus::Block, 200);
        if (ms.isValid())
            return ms.value() / 1000.0;
    }
    return SessionIdle::shared().seconds();
}

QList<DesktopWindow> ShellWindowSystem::windowsFrontToBack()
{
    const std::optional<ReportedWindow> w = m_reports.focused();
    if (!w || w->frame.isEmpty())
        return {};
    DesktopWindow d;
    d.pid = w->pid;
    d.frame = w->frame;
    d.title = w->title;
    return {d};
}

std::optional<WindowSystem::Active> ShellWindowSystem::activeWindow()
{
    const std::optional<ReportedWindow> w = m_reports.focused();
    if (!w)
        return std::nullopt;
    Active a;
    a.hints = shellHints(*w);
    a.window.pid = w->pid;
    a.window.frame = w->frame;
    a.window.title = w->title;
    return a;
}

} // namespace pellmora
