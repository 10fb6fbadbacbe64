#include "Platform/SessionEvents.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>
#include <QFileInfo>

#include <ctime>
#include <unistd.h>

namespace pellmora {

namespace {
const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int callTimeoutMs = 1000;

struct ScreenSaverName {
    QString service, path, interface;
};
const ScreenSaverName screenSavers[] = {
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
     QStringLiteral("org.freedesktop.ScreenSaver")},
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/ScreenSaver"),
     QStringLiteral("org.freedesktop.ScreenSaver")},
    {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
     QStringLiteral("org.gnome.ScreenSaver")},
};

// The session bus only when one is there: never let libdbus autolaunch a daemon.
QDBusConnection sessionBusIfPresent()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        return QDBusConnection(QStringLiteral("pellmora-no-session-bus"));
    return QDBusConnection::sessionBus();
}

bool hasOwner(const QDBusConnection &bus, const QString &name)
{
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(name).value();
}

} // namespace

SessionEvents &SessionEvents::shared()
{
    static SessionEvents *events = [] {
        auto *e = new LogindSessionEvents(QDBusConnection::systemBus(), sessionBusIfPresent());
        if (QCoreApplication *app = QCoreApplication::instance())
            e->moveToThread(app->thread());
        return e;
    }();
    return *events;
}

SessionEvents::SessionEvents(QObject *parent)
    : QObject(parent)
{
}

void SessionEvents::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    if (locked)
        Q_EMIT screenLocked();
    else
        Q_EMIT screenUnlocked();
}

void SessionEvents::setSessionActive(bool active)
{
    if (m_sessionActive == active)
        return;
    m_sessionActive = active;
    Q_EMIT sessionActiveChanged(active);
}

void SessionEvents::setScreenSaverActive(bool active)
{
    if (m_saverActive == active)
        return;
    m_saverActive = active;
    Q_EMIT screenSaverChanged(active);
}

LogindSessionEvents::LogindSessionEvents(const QDBusConnection &systemBus, const QDBusConnection &sessionBus,
                                         QObject *parent)
    : SessionEvents(parent)
    , m_system(systemBus)
    , m_session(sessionBus)
{
    // Naming the service makes QtDBus deliver only what its current owner sends.
    m_loginManager = hasOwner(m_system, login1);
    if (m_system.isConnected()) {
        m_system.connect(login1, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                         SLOT(onPrepareForSleep(bool)));
        m_system.connect(login1, managerPath, managerInterface, QStringLiteral("PrepareForShutdown"), this,
                         SLOT(onPrepareForShutdown(bool)));
    }
    if (m_loginManager) {
        m_sessionPath = logindSessionPath(m_system);
        if (!m_sessionPath.isEmpty()) {
            m_system.connect(login1, m_sessionPath, sessionInterface, QStringLiteral("Lock"), this, SLOT(onLock()));
            m_system.connect(login1, m_sessionPath, sessionInterface, QStringLiteral("Unlock"), this, SLOT(onUnlock()));
            m_system.connect(login1, m_sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                             SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
            QDBusMessage get = QDBusMessage::createMethodCall(login1, m_sessionPath, propertiesInterface,
                                                              QStringLiteral("Get"));
            get << sessionInterface << QStringLiteral("LockedHint");
            const QDBusReply<QDBusVariant> hint = m_system.call(get, QDBus::Block, callTimeoutMs);
            if (hint.isValid())
                m_locked = hint.value().variant().toBool();
            QDBusMessage getActive = QDBusMessage::createMethodCall(login1, m_sessionPath, propertiesInterface,
                                                                    QStringLiteral("Get"));
            getActive << sessionInterface << QStringLiteral("Active");
            const QDBusReply<QDBusVariant> active = m_system.call(getActive, QDBus::Block, callTimeoutMs);
            if (active.isValid())
                m_sessionActive = active.value().variant().toBool();
        }
        takeDelayLock();
    } else {
        qInfo("Pellmora: systemd-logind is not available; screen lock, sleep and power-off are not followed");
    }
    if (m_session.isConnected()) {
        for (const ScreenSaverName &s : screenSavers) {
            m_session.connect(s.service, s.path, s.interface, QStringLiteral("ActiveChanged"), this,
                              SLOT(onScreenSaverActiveChanged(bool)));
            m_screenSaver |= hasOwner(m_session, s.service);
        }
    }
}

QString logindSessionPath(const QDBusConnection &systemBus)
{
    QList<QDBusMessage> attempts;
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (!id.isEmpty()) {
        QDBusMessage m = QDBusMessage::createMethodCall(login1, managerPath, managerInterface, QStringLiteral("GetSession"));
        m << id;
        attempts << m;
    }
    QDBusMessage byPid = QDBusMessage::createMethodCall(login1, managerPath, managerInterface,
                                                        QStringLiteral("GetSessionByPID"));
    byPid << uint(::getpid());
    attempts << byPid;
    if (systemBus.isConnected()) {
        for (const QDBusMessage &m : attempts) {
            const QDBusReply<QDBusObjectPath> reply = systemBus.call(m, QDBus::Block, callTimeoutMs);
            if (reply.isValid() && !reply.value().path().isEmpty())
                return reply.value().path();
        }
    }
    // logind's name for the caller's own session (or the user's display session).
    return QStringLiteral("/org/freedesktop/login1/session/auto");
}

SessionIdle &SessionIdle::shared()
{
    static SessionIdle idle(sessionBusIfPresent(), QDBusConnection::systemBus());
    return idle;
}

SessionIdle::SessionIdle(const QDBusConnection &sessionBus, const QDBusConnection &systemBus)
    : m_session(sessionBus)
    , m_system(systemBus)
{
    if (hasOwner(m_system, login1))
        m_sessionPath = logindSessionPath(m_system);
}

std::optional<double> SessionIdle::seconds()
{
    constexpr int idleCallTimeoutMs = 200;
    if (m_session.isConnected()) {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
            QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
        const QDBusReply<qulonglong> ms = m_session.call(call, QDBus::Block, idleCallTimeoutMs);
        if (ms.isValid())
            return ms.value() / 1000.0;
    }
    if (m_sessionPath.isEmpty() || !m_system.isConnected())
        return std::nullopt;
    auto property = [&](const QString &name) -> QVariant {
        QDBusMessage get = QDBusMessage::createMethodCall(login1, m_sessionPath, propertiesInterface, QStringLiteral("Get"));
        get << sessionInterface << name;
        const QDBusReply<QDBusVariant> reply = m_system.call(get, QDBus::Block, idleCallTimeoutMs);
        return reply.isValid() ? reply.value().variant() : QVariant();
    };
    const QVariant hint = property(QStringLiteral("IdleHint"));
    if (!hint.isValid())
        return std::nullopt;
    if (!hint.toBool())
        return 0.0;
    const QVariant since = property(QStringLiteral("IdleSinceHintMonotonic"));
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 nowUs = qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    const qint64 sinceUs = qint64(since.toULongLong());
    if (!since.isValid() || sinceUs <= 0 || sinceUs > nowUs)
        return 0.0;
    return (nowUs - sinceUs) / 1e6;
}

void LogindSessionEvents::takeDelayLock()
{
    if (m_delayLock.isValid())
        return;
    QDBusMessage m = QDBusMessage::createMethodCall(login1, managerPath, managerInterface, QStringLiteral("Inhibit"));
    m << QStringLiteral("sleep:shutdown") << QStringLiteral("Pellmora")
      << QStringLiteral("Saving activity before the computer sleeps or shuts down") << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_system.call(m, QDBus::Block, callTimeoutMs);
    if (reply.isValid())
        m_delayLock = reply.value();
}

void LogindSessionEvents::releaseDelayLock()
{
    m_delayLock = QDBusUnixFileDescriptor();
}

void LogindSessionEvents::onPrepareForSleep(bool start)
{
    if (start) {
        Q_EMIT willSleep();
        releaseDelayLock();
    } else {
        takeDelayLock();
        Q_EMIT didWake();
    }
}

void LogindSessionEvents::onPrepareForShutdown(bool start)
{
    if (start) {
        Q_EMIT willPowerOff();
        releaseDelayLock();
    } else {
        takeDelayLock(); // the shutdown was called off
    }
}

void LogindSessionEvents::onLock()
{
    setLocked(true);
}

void LogindSessionEvents::onUnlock()
{
    setLocked(false);
}

void LogindSessionEvents::onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                     const QStringList &)
{
    if (interface != sessionInterface)
        return;
    const auto it = changed.constFind(QStringLiteral("LockedHint"));
    if (it != changed.constEnd())
        setLocked(it->toBool());
    const auto active = changed.constFind(QStringLiteral("Active"));
    if (active != changed.constEnd())
        setSessionActive(active->toBool());
}

void LogindSessionEvents::onScreenSaverActiveChanged(bool active)
{
    setScreenSaverActive(active);
}

FakeSessionEvents::FakeSessionEvents(QObject *parent)
    : SessionEvents(parent)
{
    m_loginManager = true;
    m_screenSaver = true;
}

} // namespace pellmora
