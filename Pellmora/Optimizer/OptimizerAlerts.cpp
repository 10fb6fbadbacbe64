#include "Optimizer/OptimizerAlerts.h"

#include "Core/Bytes.h"
#include "Core/Fmt.h"
#include "Core/Settings.h"
#include "Platform/AppEvents.h"
#include "Platform/AppIdentity.h"
#include "Platform/Settings.h"
#include "Storage/ResourceStore.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace pellmora {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

constexpr qint64 pressureSeconds = 60;
constexpr qint64 memoryRepeatSeconds = 1800;
constexpr qint64 busySeconds = 300;
constexpr qint64 runawayRepeatSeconds = 3600;
constexpr double busyCores = 0.9;
constexpr uint64_t squeezedLimit = 536870912;

} // namespace

// --- D-Bus --------------------------------------------------------------------------------------

DBusNotifier::DBusNotifier(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    // Naming the service makes QtDBus deliver only signals sent by the name's current owner.
    m_bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    askCapabilities();
}

std::optional<uint> DBusNotifier::idFor(const QString &key) const
{
    const auto it = m_ids.constFind(key);
    return it == m_ids.cend() ? std::nullopt : std::optional<uint>(*it);
}

QString DBusNotifier::escapeMarkup(const QString &text)
{
    return text.toHtmlEscaped();
}

void DBusNotifier::askCapabilities()
{
    if (m_markup)
        return;
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QStringList> reply = *w;
        w->deleteLater();
        if (!reply.isError())
            m_markup = reply.value().contains(QStringLiteral("body-markup"));
    });
}

void DBusNotifier::post(const QString &key, const QString &title, const QString &body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), true);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral(PELLMORA_APP_ID));
    call << QStringLiteral("Pellmora") << m_ids.value(key, 0u) << QString() << title
         << (bodyMarkup() ? escapeMarkup(body) : body)
         << QStringList {QStringLiteral("default"), QStringLiteral("Open Dashboard")} << hints << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError())
            return;
        const uint id = reply.value();
        m_keys.remove(m_ids.value(key, 0u));
        m_ids.insert(key, id);
        m_keys.insert(id, key);
    });
}

void DBusNotifier::onActionInvoked(uint id, const QString &action)
{
    const auto it = m_keys.constFind(id);
    if (it == m_keys.cend() || action != QStringLiteral("default"))
        return;
    if (onClick)
        onClick(*it);
}

void DBusNotifier::onClosed(uint id, uint)
{
    const auto it = m_keys.constFind(id);
    if (it == m_keys.cend())
        return;
    m_ids.remove(*it);
    m_keys.erase(it);
}

// --- alerts ---------------------------------------------------------------------------------------

OptimizerAlerts &OptimizerAlerts::shared()
{
    static OptimizerAlerts *alerts = new OptimizerAlerts({});
    return *alerts;
}

OptimizerAlerts::OptimizerAlerts(Dependencies dependencies, QObject *parent) : QObject(parent), m_deps(std::move(dependencies))
{
    if (!m_deps.settings)
        m_deps.settings = &Settings::shared();
    if (!m_deps.store)
        m_deps.store = [] { return ResourceStore::shared(); };
    if (!m_deps.ownId)
        m_deps.ownId = AppIdentityResolver::ownId();
    if (!m_deps.now)
        m_deps.now = [] { return QDateTime::currentDateTime(); };
    if (!m_deps.notifier) {
        m_ownNotifier = std::make_unique<DBusNotifier>(QDBusConnection::sessionBus());
        m_deps.notifier = m_ownNotifier.get();
    }
    m_deps.notifier->onClick = [](const QString &) { AppEvents::shared().postOpenDashboard(); };
}

OptimizerAlerts::~OptimizerAlerts() = default;

const QSet<QString> &OptimizerAlerts::browsers()
{
    static const QSet<QString> ids {
        QStringLiteral("com.google.Chrome"),         QStringLiteral("com.brave.Browser"),
        QStringLiteral("com.apple.Safari"),          QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("org.mozilla.firefox"),       QStringLiteral("company.thebrowser.Browser"),
        QStringLiteral("com.operasoftware.Opera"),   QStringLiteral("com.vivaldi.Vivaldi"),
        QStringLiteral("org.chromium.Chromium"),
    };
    return ids;
}

void OptimizerAlerts::requestPermission()
{
    if (auto *dbus = dynamic_cast<DBusNotifier *>(m_deps.notifier))
        dbus->askCapabilities();
}

void OptimizerAlerts::check(const LiveResources &live, const std::optional<QString> &frontmost)
{
    if (m_deps.settings->boolean(QString::fromLatin1(SettingsKey::optimizerMemoryAlerts)))
        checkMemory(live);
    if (m_deps.settings->boolean(QString::fromLatin1(SettingsKey::optimizerRunawayAlerts)) && live.hasCPU)
        checkRunaway(live, frontmost);
}

QString OptimizerAlerts::memoryBody(const std::vector<AppProcesses> &apps)
{
    QStringList phrases;
    for (size_t i = 0; i < apps.size() && i < 2; ++i) {
        const AppProcesses &app = apps[i];
        QString phrase = app.name + QStringLiteral(" holds ") + Bytes::memory(qint64(app.footprint));
        if (app.footprint > app.resident && app.footprint - app.resident > squeezedLimit)
            phrase += QStringLiteral(" (") + Bytes::memory(qint64(app.footprint - app.resident))
                + QStringLiteral(" of it squeezed out of RAM)");
        phrases << phrase;
    }
    QStringList open;
    for (const AppProcesses &app : apps) {
        if (browsers().contains(app.bundleID.value_or(QString())))
            open << app.name;
    }
    const QString hint = open.size() >= 2
        ? open[0] + QStringLiteral(" and ") + open[1] + QStringLiteral(" are both open — quitting one frees the most.")
        : QStringLiteral("Closing windows and tabs you aren't using helps most.");
    if (phrases.isEmpty())
        return hint;
    return phrases.join(QStringLiteral("; ")) + QStringLiteral(". ") + hint;
}

QString OptimizerAlerts::runawayTitle(const QString &name)
{
    return name + QStringLiteral(" is working hard in the background");
}

QString OptimizerAlerts::runawayBody(const QString &name, double cores)
{
    return name + QStringLiteral(" has kept ") + Fmt::cores(cores)
        + QStringLiteral(" busy for 5 minutes while you weren't using it.");
}

void OptimizerAlerts::checkMemory(const LiveResources &live)
{
    const QDateTime &now = live.at;
    if (live.pressure == MemoryPressure::normal) {
        m_pressureSince.reset();
        return;
    }
    if (!m_pressureSince)
        m_pressureSince = now;
    if (m_pressureSince->secsTo(now) < pressureSeconds)
        return;
    if (m_lastMemoryAlert && m_lastMemoryAlert->secsTo(now) < memoryRepeatSeconds)
        return;
    m_lastMemoryAlert = now;
    post(QStringLiteral("memory"), QStringLiteral("Memory is under pressure"), memoryBody(live.apps));
}

void OptimizerAlerts::checkRunaway(const LiveResources &live, const std::optional<QString> &frontmost)
{
    const QDateTime &now = live.at;
    QSet<QString> seen;
    for (const AppProcesses &app : live.apps) {
        if (app.cpuCores < busyCores)
            continue;
        if (app.bundleID == frontmost || app.bundleID == m_deps.ownId)
            continue;
        seen.insert(app.id);
        auto since = m_busySince.find(app.id);
        if (since == m_busySince.end())
            since = m_busySince.insert(app.id, now);
        if (since->secsTo(now) < busySeconds)
            continue;
        const auto last = m_lastRunawayAlert.constFind(app.id);
        if (last != m_lastRunawayAlert.cend() && last->secsTo(now) < runawayRepeatSeconds)
            continue;
        m_lastRunawayAlert.insert(app.id, now);
        const QString body = runawayBody(app.name, app.cpuCores);
        if (ResourceStore *store = m_deps.store())
            store->add(ResourceEventKind::runaway, EventApp {app.bundleID.value_or(app.id), app.name}, body, std::nullopt,
                       m_deps.now());
        post(QStringLiteral("runaway-") + app.id, runawayTitle(app.name), body);
    }
    for (auto it = m_busySince.begin(); it != m_busySince.end();) {
        if (seen.contains(it.key()))
            ++it;
        else
            it = m_busySince.erase(it);
    }
}

void OptimizerAlerts::safetyNetLost(const QString &reason)
{
    post(QStringLiteral("safety-net"), QStringLiteral("Frozen apps were resumed"),
         QStringLiteral("The helper that resumes frozen apps if Pellmora ends could not be started again (")
             + reason + QStringLiteral("), so every frozen or slowed app was put back."));
}

void OptimizerAlerts::post(const QString &id, const QString &title, const QString &body)
{
    m_deps.notifier->post(id, title, body);
}

} // namespace pellmora
