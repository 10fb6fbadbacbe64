#include "DesktopTestSupport.h"

#include "Platform/Inhibitors.h"
#include "Platform/SessionEvents.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <ctime>
#include <mutex>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace pellmora;
using pellmora::test::PrivateBus;
using pellmora::test::waitUntil;

namespace {

struct LockRecord {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
};

QDBusArgument &operator<<(QDBusArgument &arg, const LockRecord &r)
{
    arg.beginStructure();
    arg << r.what << r.who << r.why << r.mode << r.uid << r.pid;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, LockRecord &r)
{
    arg.beginStructure();
    arg >> r.what >> r.who >> r.why >> r.mode >> r.uid >> r.pid;
    arg.endStructure();
    return arg;
}

} // namespace

Q_DECLARE_METATYPE(LockRecord)

namespace {

const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// Just enough of logind: the manager's methods, one session and its properties.
// It answers on its own thread: the client's calls block the test's thread.
class FakeLogin1 : public QDBusVirtualObject {
public:
    mutable std::mutex mutex;
    QList<LockRecord> locks;
    QList<QStringList> inhibitCalls;
    int heldReadEnd = -1;
    bool locked = false;
    std::atomic<bool> idleHint = false;
    std::atomic<qulonglong> idleSinceMonotonicUs = 0;

    qsizetype inhibitCount() const
    {
        std::lock_guard lock(mutex);
        return inhibitCalls.size();
    }
    QStringList inhibitCall(qsizetype i) const
    {
        std::lock_guard lock(mutex);
        return inhibitCalls.value(i);
    }
    void setLocks(QList<LockRecord> l)
    {
        std::lock_guard lock(mutex);
        locks = std::move(l);
    }

    ~FakeLogin1() override
    {
        if (heldReadEnd >= 0)
            ::close(heldReadEnd);
    }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        std::lock_guard lock(mutex);
        const QString member = message.member();
        QDBusMessage reply;
        if (member == QLatin1String("Inhibit")) {
            QStringList args;
            for (const QVariant &v : message.arguments())
                args << v.toString();
            inhibitCalls << args;
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0)
                return false;
            if (heldReadEnd >= 0)
                ::close(heldReadEnd);
            heldReadEnd = fds[0];
            reply = message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
            ::close(fds[1]); // the descriptor object holds its own copy
        } else if (member == QLatin1String("ListInhibitors")) {
            reply = message.createReply(QVariant::fromValue(locks));
        } else if (member == QLatin1String("GetSession") || member == QLatin1String("GetSessionByPID")) {
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath)));
        } else if (member == QLatin1String("Get")) {
            const QString property = message.arguments().value(1).toString();
            QVariant value = locked;
            if (property == QLatin1String("Active"))
                value = true;
            else if (property == QLatin1String("IdleHint"))
                value = idleHint.load();
            else if (property == QLatin1String("IdleSinceHintMonotonic"))
                value = QVariant::fromValue(idleSinceMonotonicUs.load());
            reply = message.createReply(QVariant::fromValue(QDBusVariant(value)));
        } else {
            return false;
        }
        return connection.send(reply);
    }
    // The lock's holder let go once the pipe's read end sees the end of file.
    bool lockReleased() const
    {
        std::lock_guard lock(mutex);
        pollfd p{heldReadEnd, POLLIN, 0};
        return heldReadEnd >= 0 && ::poll(&p, 1, 0) > 0;
    }
};

class FakeIdleMonitor : public QDBusVirtualObject {
public:
    std::atomic<qulonglong> idleMs = 0;
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("GetIdletime"))
            return false;
        return connection.send(message.createReply(QVariant::fromValue(idleMs.load())));
    }
};

// GNOME's session manager with two inhibitors: a video player (idle) and a copy (suspend).
class FakeSessionManager : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        const QString path = message.path();
        QVariant value;
        if (member == QLatin1String("GetInhibitors")) {
            value = QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/gnome/SessionManager/Inhibitor1"),
                                                               QDBusObjectPath("/org/gnome/SessionManager/Inhibitor2"),
                                                               QDBusObjectPath("/org/gnome/SessionManager/Inhibitor3")});
        } else if (member == QLatin1String("GetFlags")) {
            value = path.endsWith('1') ? 8u : path.endsWith('2') ? 4u : 1u; // the third only blocks logout
        } else if (member == QLatin1String("GetAppId")) {
            value = path.endsWith('1') ? QStringLiteral("org.gnome.Totem.desktop") : QStringLiteral("org.gnome.Nautilus");
        } else if (member == QLatin1String("GetReason")) {
            value = QStringLiteral("Playing");
        } else {
            return false;
        }
        return connection.send(message.createReply(value));
    }
};

qulonglong monotonicMicroseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qulonglong(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

class SessionEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qDBusRegisterMetaType<LockRecord>();
        qDBusRegisterMetaType<QList<LockRecord>>();
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon could not start";
        serviceThread.start();
        service = bus.connect(QStringLiteral("fake-service"));
        ASSERT_TRUE(registerOnServiceThread(QStringLiteral("/org/freedesktop/login1"), &login1,
                                            QDBusConnection::SubPath));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        client = bus.connect(QStringLiteral("client"));
    }

    void TearDown() override
    {
        service.unregisterObject(QStringLiteral("/org/freedesktop/login1"), QDBusConnection::UnregisterTree);
        service.unregisterObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"));
        service.unregisterObject(QStringLiteral("/org/gnome/SessionManager"), QDBusConnection::UnregisterTree);
        serviceThread.quit();
        serviceThread.wait();
    }

    // Moves a fake service to the service thread and registers it from there: registering
    // gives the object a child, which Qt must create in the object's own thread.
    bool registerOnServiceThread(const QString &path, QDBusVirtualObject *object,
                                 QDBusConnection::VirtualObjectRegisterOption option = QDBusConnection::SingleNode)
    {
        object->moveToThread(&serviceThread);
        bool registered = false;
        QMetaObject::invokeMethod(
            object, [&] { registered = service.registerVirtualObject(path, object, option); },
            Qt::BlockingQueuedConnection);
        return registered;
    }

    void emitFrom(QDBusConnection &from, const QString &path, const QString &interface, const QString &name,
                  const QVariantList &args)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(args);
        from.send(signal);
    }

    PrivateBus bus;
    FakeLogin1 login1;
    FakeIdleMonitor idleMonitor;
    FakeSessionManager sessionManager;
    QThread serviceThread;
    QDBusConnection service{QString()};
    QDBusConnection client{QString()};
};

const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");

} // namespace

TEST_F(SessionEventsTest, HoldsADelayLockThatIsReleasedOnlyAfterTheHandlersRan)
{
    LogindSessionEvents events(client, client);
    EXPECT_TRUE(events.isLoginManagerAvailable());
    EXPECT_TRUE(events.isScreenSaverAvailable());
    EXPECT_EQ(events.sessionPath(), sessionPath);
    EXPECT_TRUE(events.holdsDelayLock());
    ASSERT_EQ(login1.inhibitCount(), 1);
    EXPECT_EQ(login1.inhibitCall(0).value(0), "sleep:shutdown");
    EXPECT_EQ(login1.inhibitCall(0).value(3), "delay");

    bool releasedDuringHandler = true;
    int sleeps = 0, wakes = 0;
    QObject::connect(&events, &SessionEvents::willSleep, [&] {
        ++sleeps;
        releasedDuringHandler = login1.lockReleased();
    });
    QObject::connect(&events, &SessionEvents::didWake, [&] { ++wakes; });

    emitFrom(service, managerPath, managerInterface, "PrepareForSleep", {true});
    ASSERT_TRUE(waitUntil([&] { return sleeps == 1; }));
    EXPECT_FALSE(releasedDuringHandler);
    EXPECT_TRUE(waitUntil([&] { return login1.lockReleased(); }));
    EXPECT_FALSE(events.holdsDelayLock());

    emitFrom(service, managerPath, managerInterface, "PrepareForSleep", {false});
    ASSERT_TRUE(waitUntil([&] { return wakes == 1; }));
    EXPECT_TRUE(events.holdsDelayLock()); // taken again for the next sleep
    EXPECT_EQ(login1.inhibitCount(), 2);

    int powerOffs = 0;
    QObject::connect(&events, &SessionEvents::willPowerOff, [&] { ++powerOffs; });
    emitFrom(service, managerPath, managerInterface, "PrepareForShutdown", {true});
    ASSERT_TRUE(waitUntil([&] { return powerOffs == 1; }));
    EXPECT_FALSE(events.holdsDelayLock());
}

TEST_F(SessionEventsTest, FollowsLockAndScreensaverOnlyFromTheirOwners)
{
    LogindSessionEvents events(client, client);
    QStringList seen;
    QObject::connect(&events, &SessionEvents::screenLocked, [&] { seen << "locked"; });
    QObject::connect(&events, &SessionEvents::screenUnlocked, [&] { seen << "unlocked"; });
    QObject::connect(&events, &SessionEvents::screenSaverChanged, [&](bool on) { seen << (on ? "saver on" : "saver off"); });
    QObject::connect(&events, &SessionEvents::willSleep, [&] { seen << "sleep"; });

    // Someone else on the bus pretending to be logind is not listened to.
    QDBusConnection spoofer = bus.connect(QStringLiteral("spoofer"));
    emitFrom(spoofer, managerPath, managerInterface, "PrepareForSleep", {true});
    emitFrom(spoofer, sessionPath, "org.freedesktop.login1.Session", "Lock", {});
    emitFrom(spoofer, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true});

    emitFrom(service, sessionPath, "org.freedesktop.login1.Session", "Lock", {});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_TRUE(events.isScreenLocked());
    EXPECT_TRUE(events.isAway());
    // The locker confirming it changes nothing more.
    emitFrom(service, sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
             {"org.freedesktop.login1.Session", QVariantMap{{"LockedHint", true}}, QStringList()});
    emitFrom(service, sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
             {"org.freedesktop.login1.Session", QVariantMap{{"LockedHint", false}}, QStringList()});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    emitFrom(service, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (QStringList{"locked", "unlocked", "saver on"}));
    EXPECT_TRUE(events.isScreenSaverActive());
}

TEST_F(SessionEventsTest, FollowsTheSessionGoingInactiveOnAUserSwitch)
{
    LogindSessionEvents events(client, client);
    EXPECT_TRUE(events.isSessionActive());
    QList<bool> seen;
    QObject::connect(&events, &SessionEvents::sessionActiveChanged, [&](bool active) { seen << active; });

    QDBusConnection spoofer = bus.connect(QStringLiteral("spoofer-active"));
    emitFrom(spoofer, sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
             {"org.freedesktop.login1.Session", QVariantMap{{"Active", false}}, QStringList()});
    emitFrom(service, sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
             {"org.freedesktop.login1.Session", QVariantMap{{"Active", false}}, QStringList()});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_FALSE(events.isSessionActive());
    emitFrom(service, sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
             {"org.freedesktop.login1.Session", QVariantMap{{"Active", true}}, QStringList()});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QList<bool>{false, true}));
}

TEST_F(SessionEventsTest, WithoutLogindNothingIsHeldAndNothingBreaks)
{
    QDBusConnection lonely = bus.connect(QStringLiteral("lonely"));
    service.unregisterService(QStringLiteral("org.freedesktop.login1"));
    service.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    LogindSessionEvents events(lonely, lonely);
    EXPECT_FALSE(events.isLoginManagerAvailable());
    EXPECT_FALSE(events.isScreenSaverAvailable());
    EXPECT_FALSE(events.holdsDelayLock());
    EXPECT_FALSE(LogindInhibitors(lonely).list());

    LogindSessionEvents unconnected(QDBusConnection(QStringLiteral("no-such-connection")),
                                    QDBusConnection(QStringLiteral("no-such-connection")));
    EXPECT_FALSE(unconnected.isLoginManagerAvailable());
    EXPECT_FALSE(unconnected.isScreenLocked());
    EXPECT_FALSE(LogindInhibitors(QDBusConnection(QStringLiteral("no-such-connection"))).list());
}

TEST_F(SessionEventsTest, ListsInhibitorsFromLogind)
{
    login1.setLocks({{"sleep:idle", "Videos", "Playing", "block", 1000, 4242},
                     {"shutdown", "NetworkManager", "Wait", "delay", 0, 77}});
    const auto list = LogindInhibitors(client).list();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->at(0), (Inhibitor{"sleep:idle", "Videos", "Playing", "block", 1000, 4242}));
    EXPECT_EQ(list->at(1).mode, "delay");
    login1.setLocks({});
    EXPECT_TRUE(LogindInhibitors(client).list()->isEmpty());
}

TEST(FakeSessionEventsUse, EmitsOnlyOnChange)
{
    FakeSessionEvents events;
    int locks = 0;
    QObject::connect(&events, &SessionEvents::screenLocked, [&] { ++locks; });
    events.lock();
    events.lock();
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(events.isAway());
    events.unlock();
    EXPECT_FALSE(events.isAway());
}

TEST_F(SessionEventsTest, SessionIdleAsksTheCompositorThenLogind)
{
    {
        // logind's idle hint, counted from the moment it went idle.
        login1.idleHint = false;
        SessionIdle idle(client, client);
        EXPECT_EQ(idle.seconds(), 0.0);
        login1.idleHint = true;
        // Idle for 90 seconds, or half the time since boot on a machine up for less than that
        // (the monotonic clock starts at boot).
        const qulonglong now = monotonicMicroseconds();
        const qulonglong idleUs = std::min<qulonglong>(90'000'000, now / 2);
        login1.idleSinceMonotonicUs = now - idleUs;
        const auto seconds = idle.seconds();
        ASSERT_TRUE(seconds);
        EXPECT_GE(*seconds, double(idleUs) / 1e6);
        EXPECT_LT(*seconds, 600.0);
        login1.idleSinceMonotonicUs = monotonicMicroseconds() + 90'000'000; // from the future: not idle
        EXPECT_EQ(idle.seconds(), 0.0);
    }
    ASSERT_TRUE(registerOnServiceThread(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), &idleMonitor));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor")));
    idleMonitor.idleMs = 65'500;
    EXPECT_EQ(SessionIdle(client, client).seconds(), 65.5);

    service.unregisterService(QStringLiteral("org.gnome.Mutter.IdleMonitor"));
    service.unregisterService(QStringLiteral("org.freedesktop.login1"));
    EXPECT_FALSE(SessionIdle(client, client).seconds());
}

TEST_F(SessionEventsTest, ASessionManagerFoundAbsentIsAskedAgainAsSoonAsTheBusSaysItCame)
{
    // Without the bus's word it would wait for the recheck, half a minute.
    auto patient = std::make_shared<GnomeSessionInhibitors>(client);
    ASSERT_TRUE(InhibitorSource::tellWhenServicesCome(client, patient));
    EXPECT_FALSE(patient->list()); // no session manager yet
    ASSERT_TRUE(registerOnServiceThread(QStringLiteral("/org/gnome/SessionManager"), &sessionManager,
                                        QDBusConnection::SubPath));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.gnome.SessionManager")));
    EXPECT_TRUE(waitUntil([&] { return patient->list().has_value(); }, 5000));
}

TEST_F(SessionEventsTest, ListsTheSessionManagersInhibitorsByApplication)
{
    // A desktop without a session manager is asked again only after a while; a quick recheck
    // stands for that while passing.
    GnomeSessionInhibitors patient(client);
    GnomeSessionInhibitors quick(client, std::chrono::milliseconds(20));
    EXPECT_FALSE(patient.list()); // no session manager yet
    EXPECT_FALSE(quick.list());
    ASSERT_TRUE(registerOnServiceThread(QStringLiteral("/org/gnome/SessionManager"), &sessionManager,
                                        QDBusConnection::SubPath));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.gnome.SessionManager")));
    EXPECT_FALSE(patient.list()) << "asked the bus again at once";
    QElapsedTimer waited;
    waited.start();
    std::optional<QList<Inhibitor>> fromQuick;
    while (!(fromQuick = quick.list()) && waited.elapsed() < 5000)
        QThread::msleep(10);
    ASSERT_TRUE(fromQuick);
    EXPECT_EQ(fromQuick->size(), 2);
    const auto list = GnomeSessionInhibitors(client).list();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->at(0).what, "idle");
    EXPECT_EQ(list->at(0).appId, "org.gnome.Totem");
    EXPECT_EQ(list->at(0).mode, "block");
    EXPECT_EQ(list->at(1).what, "sleep");
    EXPECT_EQ(list->at(1).appId, "org.gnome.Nautilus");
}
