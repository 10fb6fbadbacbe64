#include "Platform/Inhibitors.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QCoreApplication>
#include <QDBusVariant>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDebug>
#include <QFileInfo>

#include <iterator>
#include <mutex>

namespace pellmora {

namespace {
const QString logindService = QStringLiteral("org.freedesktop.login1");
QString plasmaServiceName()
{
    return QStringLiteral("org.kde.Solid.PowerManagement");
}
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

std::shared_ptr<InhibitorSource> InhibitorSource::platform()
{
    static const std::shared_ptr<InhibitorSource> shared = [] {
        QList<std::shared_ptr<InhibitorSource>> sources{std::make_shared<LogindInhibitors>()};
        // Only a session bus that is there: never let libdbus start one.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
            || (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        {
            const QDBusConnection bus = QDBusConnection::sessionBus();
            const bool watchable = QCoreApplication::instance() && bus.isConnected();
            const auto recheck = watchable ? watchedRecheck : GnomeSessionInhibitors::absentRecheck;
            const auto session = std::make_shared<FirstAnsweringInhibitors>(QList<std::shared_ptr<InhibitorSource>> {
                std::make_shared<GnomeSessionInhibitors>(bus, recheck), std::make_shared<PlasmaInhibitors>(bus, recheck),
                std::make_shared<ScreenSaverInhibitFlag>(bus, recheck)});
            // Watched before anything is asked, so a service that comes after a call found it
            // absent is told.
            if (watchable)
                tellWhenServicesCome(bus, session);
            sources << session;
        }
        return std::make_shared<CombinedInhibitors>(sources);
    }();
    return shared;
}

bool InhibitorSource::tellWhenServicesCome(const QDBusConnection &bus, const std::weak_ptr<InhibitorSource> &source)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !bus.isConnected())
        return false;
    auto *watcher = new QDBusServiceWatcher(QString(), bus, QDBusServiceWatcher::WatchForRegistration);
    watcher->setWatchedServices({QStringLiteral("org.gnome.SessionManager"), plasmaServiceName(),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.freedesktop.PowerManagement")});
    QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, watcher, [source](const QString &service) {
        if (const auto told = source.lock())
            told->serviceAppeared(service);
    });
    // On the window thread, which runs an event loop; it lasts as long as the program.
    watcher->moveToThread(app->thread());
    return true;
}

void GnomeSessionInhibitors::serviceAppeared(const QString &service)
{
    if (service == QLatin1String("org.gnome.SessionManager"))
        m_askAgainAt.store(0);
}

GnomeSessionInhibitors::GnomeSessionInhibitors(const QDBusConnection &sessionBus, std::chrono::milliseconds recheck)
    : m_bus(sessionBus)
    , m_recheck(recheck)
{
}

std::optional<QList<Inhibitor>> GnomeSessionInhibitors::list()
{
    static const QString service = QStringLiteral("org.gnome.SessionManager");
    static const QString inhibitorInterface = QStringLiteral("org.gnome.SessionManager.Inhibitor");
    if (!m_bus.isConnected())
        return std::nullopt;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    const int64_t askAgainAt = m_askAgainAt.load();
    if (askAgainAt != 0 && now < askAgainAt)
        return std::nullopt;
    const QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/gnome/SessionManager"),
                                                             QStringLiteral("org.gnome.SessionManager"),
                                                             QStringLiteral("GetInhibitors"));
    const QDBusReply<QList<QDBusObjectPath>> paths = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (!paths.isValid()) {
        if (paths.error().type() == QDBusError::ServiceUnknown)
            m_askAgainAt.store(now + std::chrono::duration_cast<std::chrono::nanoseconds>(m_recheck).count());
        return std::nullopt;
    }
    m_askAgainAt.store(0);
    auto ask = [&](const QString &path, const QString &method) -> QVariant {
        const QDBusMessage m = QDBusMessage::createMethodCall(service, path, inhibitorInterface, method);
        const QDBusMessage reply = m_bus.call(m, QDBus::Block, callTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0) : QVariant();
    };
    QList<Inhibitor> out;
    for (const QDBusObjectPath &path : paths.value()) {
        const QVariant flags = ask(path.path(), QStringLiteral("GetFlags"));
        const QString appId = ask(path.path(), QStringLiteral("GetAppId")).toString();
        if (!flags.isValid() || appId.isEmpty())
            continue;
        QStringList what;
        if (flags.toUInt() & 8u)
            what << QStringLiteral("idle");
        if (flags.toUInt() & 4u)
            what << QStringLiteral("sleep");
        if (what.isEmpty())
            continue;
        Inhibitor i;
        i.what = what.join(QLatin1Char(':'));
        i.who = appId;
        i.why = ask(path.path(), QStringLiteral("GetReason")).toString();
        i.mode = QStringLiteral("block");
        QString id = appId;
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        i.appId = id;
        out << i;
    }
    return out;
}

PlasmaInhibitors::PlasmaInhibitors(const QDBusConnection &sessionBus, std::chrono::milliseconds recheck)
    : m_bus(sessionBus)
    , m_recheck(recheck)
{
}

namespace {

int64_t inhibitorsSteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A call to a service that may be absent: none while an earlier call found it absent less than
// `recheck` ago; an answer of no such service starts that wait.
QDBusMessage inhibitorsCallUnlessAbsent(const QDBusConnection &bus, const QDBusMessage &call, int timeoutMs,
    std::atomic<int64_t> &askAgainAt, std::chrono::milliseconds recheck)
{
    const int64_t now = inhibitorsSteadyNanoseconds();
    const int64_t again = askAgainAt.load();
    if (again != 0 && now < again)
        return {};
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    const bool absent = reply.type() == QDBusMessage::ErrorMessage
        && QDBusError(reply).type() == QDBusError::ServiceUnknown;
    askAgainAt.store(absent ? now + std::chrono::duration_cast<std::chrono::nanoseconds>(recheck).count() : 0);
    return reply;
}

} // namespace

namespace {

const QString plasmaService = plasmaServiceName();
const QString plasmaPath = QStringLiteral("/org/kde/Solid/PowerManagement/PolicyAgent");
const QString plasmaInterface = QStringLiteral("org.kde.Solid.PowerManagement.PolicyAgent");

Inhibitor plasmaInhibitor(const QString &name, const QString &reason, const QString &what)
{
    Inhibitor i;
    i.what = what;
    i.who = name;
    i.why = reason;
    i.mode = QStringLiteral("block");
    i.appName = name.trimmed();
    return i;
}

// ActiveInhibitions: what (in logind's words: "idle" the screen, "sleep" suspend), who, why,
// mode, flags for each. None when the answer has another shape.
std::optional<QList<Inhibitor>> plasmaTypedList(const QDBusMessage &reply)
{
    if (reply.arguments().isEmpty())
        return std::nullopt;
    QVariant value = reply.arguments().constFirst();
    if (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(ssssu)"))
        return std::nullopt;
    QList<Inhibitor> out;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString what, who, why, mode;
        uint flags = 0;
        arg.beginStructure();
        arg >> what >> who >> why >> mode >> flags;
        arg.endStructure();
        if (who.trimmed().isEmpty())
            continue;
        Inhibitor i = plasmaInhibitor(who, why, what);
        if (!mode.isEmpty())
            i.mode = mode;
        out << i;
    }
    arg.endArray();
    return out;
}

} // namespace

QList<Inhibitor> PlasmaInhibitors::fromPlainList(const QList<Listed> &listed, std::optional<bool> screen,
    std::optional<bool> suspend)
{
    QList<Inhibitor> out;
    if (listed.isEmpty())
        return out;
    const auto each = [&](const QString &what) {
        for (const Listed &l : listed)
            out << plasmaInhibitor(l.name, l.reason, what);
    };
    if (screen == false) {
        each(QStringLiteral("sleep")); // nothing keeps the screen on: a download, a backup
    } else if (screen == true && suspend == false) {
        each(QStringLiteral("idle"));
    } else if (screen == true && listed.size() == 1) {
        each(QStringLiteral("idle:sleep"));
    } else {
        // Some keep the screen on and some only the computer awake, and the list does not say
        // which: each keeps it awake, and the screen is kept on by an application not named.
        each(QStringLiteral("sleep"));
        Inhibitor screenOn;
        screenOn.what = QStringLiteral("idle");
        screenOn.who = plasmaService;
        screenOn.mode = QStringLiteral("block");
        screenOn.anyApplication = true;
        out << screenOn;
    }
    return out;
}

void PlasmaInhibitors::serviceAppeared(const QString &service)
{
    if (service == plasmaService)
        m_askAgainAt.store(0);
}

std::optional<bool> PlasmaInhibitors::hasInhibition(uint policies)
{
    QDBusMessage call = QDBusMessage::createMethodCall(plasmaService, plasmaPath, plasmaInterface, QStringLiteral("HasInhibition"));
    call << policies;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || reply.arguments().constFirst().metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return reply.arguments().constFirst().toBool();
}

std::optional<QList<Inhibitor>> PlasmaInhibitors::list()
{
    if (!m_bus.isConnected())
        return std::nullopt;
    if (!m_noTypedList.load()) {
        QDBusMessage get = QDBusMessage::createMethodCall(plasmaService, plasmaPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << plasmaInterface << QStringLiteral("ActiveInhibitions");
        const QDBusMessage reply = inhibitorsCallUnlessAbsent(m_bus, get, callTimeoutMs, m_askAgainAt, m_recheck);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            if (auto typed = plasmaTypedList(reply))
                return typed;
            m_noTypedList.store(true);
        } else if (reply.type() != QDBusMessage::ErrorMessage) {
            return std::nullopt; // found absent a moment ago
        } else {
            const QDBusError::ErrorType error = QDBusError(reply).type();
            if (error == QDBusError::ServiceUnknown || error == QDBusError::NoReply || error == QDBusError::Timeout
                || error == QDBusError::TimedOut)
                return std::nullopt;
            m_noTypedList.store(true); // a Plasma before the property: its plain list
        }
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(plasmaService, plasmaPath, plasmaInterface,
        QStringLiteral("ListInhibitions"));
    const QDBusMessage reply = inhibitorsCallUnlessAbsent(m_bus, call, callTimeoutMs, m_askAgainAt, m_recheck);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant first = reply.arguments().constFirst();
    if (!first.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = first.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(ss)"))
        return std::nullopt;
    QList<Listed> listed;
    arg.beginArray();
    while (!arg.atEnd()) {
        Listed l;
        arg.beginStructure();
        arg >> l.name >> l.reason;
        arg.endStructure();
        if (!l.name.trimmed().isEmpty())
            listed << l;
    }
    arg.endArray();
    if (listed.isEmpty())
        return QList<Inhibitor>{};
    const std::optional<bool> screen = hasInhibition(changeScreenSettings);
    const std::optional<bool> suspend = screen == false ? std::optional<bool>() : hasInhibition(interruptSession);
    return fromPlainList(listed, screen, suspend);
}

ScreenSaverInhibitFlag::ScreenSaverInhibitFlag(const QDBusConnection &sessionBus, std::chrono::milliseconds recheck)
    : m_bus(sessionBus)
    , m_recheck(recheck)
{
}

namespace {
const struct {
    const char *service, *path, *interface;
} screenSaverPlaces[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
        "org.freedesktop.PowerManagement.Inhibit"},
};
} // namespace

void ScreenSaverInhibitFlag::serviceAppeared(const QString &service)
{
    for (std::size_t at = 0; at < std::size(screenSaverPlaces); ++at)
        if (service == QLatin1String(screenSaverPlaces[at].service))
            m_askAgainAt[at].store(0);
}

std::optional<QList<Inhibitor>> ScreenSaverInhibitFlag::list()
{
    if (!m_bus.isConnected())
        return std::nullopt;
    const auto &places = screenSaverPlaces;
    for (std::size_t at = 0; at < std::size(places); ++at) {
        const auto &place = places[at];
        const QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(place.service),
            QLatin1String(place.path), QLatin1String(place.interface), QStringLiteral("HasInhibit"));
        const QDBusMessage reply = inhibitorsCallUnlessAbsent(m_bus, call, callTimeoutMs, m_askAgainAt[at], m_recheck);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
            || reply.arguments().constFirst().metaType() != QMetaType::fromType<bool>())
            continue;
        QList<Inhibitor> out;
        if (reply.arguments().constFirst().toBool()) {
            Inhibitor i;
            i.what = QStringLiteral("idle");
            i.who = QLatin1String(place.service);
            i.mode = QStringLiteral("block");
            i.anyApplication = true;
            out << i;
        }
        return out;
    }
    return std::nullopt;
}

FirstAnsweringInhibitors::FirstAnsweringInhibitors(QList<std::shared_ptr<InhibitorSource>> sources)
    : m_sources(std::move(sources))
{
}

void FirstAnsweringInhibitors::serviceAppeared(const QString &service)
{
    for (const auto &source : std::as_const(m_sources))
        source->serviceAppeared(service);
}

std::optional<QList<Inhibitor>> FirstAnsweringInhibitors::list()
{
    for (const auto &source : std::as_const(m_sources)) {
        if (auto part = source->list())
            return part;
    }
    return std::nullopt;
}

CombinedInhibitors::CombinedInhibitors(QList<std::shared_ptr<InhibitorSource>> sources)
    : m_sources(std::move(sources))
{
}

void CombinedInhibitors::serviceAppeared(const QString &service)
{
    for (const auto &source : std::as_const(m_sources))
        source->serviceAppeared(service);
}

std::optional<QList<Inhibitor>> CombinedInhibitors::list()
{
    std::optional<QList<Inhibitor>> out;
    for (const auto &source : std::as_const(m_sources)) {
        if (auto part = source->list()) {
            if (!out)
                out.emplace();
            *out << *part;
        }
    }
    return out;
}

LogindInhibitors::LogindInhibitors()
    : m_bus(QDBusConnection::systemBus())
{
}

LogindInhibitors::LogindInhibitors(const QDBusConnection &bus)
    : m_bus(bus)
{
}

std::optional<QList<Inhibitor>> LogindInhibitors::list()
{
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(logindService, logindPath, managerInterface,
                                                       QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        static std::once_flag noted;
        std::call_once(noted, [] {
            qInfo("Pellmora: systemd-logind does not list inhibitors; applications keeping the computer awake are not known");
        });
        return std::nullopt;
    }
    const QVariant first = reply.arguments().constFirst();
    if (!first.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = first.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(ssssuu)"))
        return std::nullopt;
    QList<Inhibitor> out;
    arg.beginArray();
    while (!arg.atEnd()) {
        Inhibitor i;
        arg.beginStructure();
        arg >> i.what >> i.who >> i.why >> i.mode >> i.uid >> i.pid;
        arg.endStructure();
        out << i;
    }
    arg.endArray();
    return out;
}

} // namespace pellmora
