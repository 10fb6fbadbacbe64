#pragma once

// Desktop session services on a private bus, served from a thread of their own so that blocking
// calls from the test's threads are answered: KDE Plasma's power management (PolicyAgent, where
// org.freedesktop.ScreenSaver.Inhibit lands, listing inhibitions by the name each application
// gave, answering whether any blocks given policies, and with `typedList` the ActiveInhibitions
// property that says what each blocks) and a screensaver that only answers HasInhibit.
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace pellmora::test {

struct PlasmaInhibition {
    QString app;
    QString reason;
    uint policies = 4; // Plasma's: 4 keeps the screen on (what ScreenSaver.Inhibit asks), 1 the computer awake
};

inline QDBusArgument &operator<<(QDBusArgument &arg, const PlasmaInhibition &i)
{
    arg.beginStructure();
    arg << i.app << i.reason;
    arg.endStructure();
    return arg;
}

inline const QDBusArgument &operator>>(const QDBusArgument &arg, PlasmaInhibition &i)
{
    arg.beginStructure();
    arg >> i.app >> i.reason;
    arg.endStructure();
    return arg;
}

// A row of ActiveInhibitions.
struct PlasmaInhibitionRow {
    QString what;
    QString who;
    QString why;
    QString mode;
    uint flags = 0;
};

inline QDBusArgument &operator<<(QDBusArgument &arg, const PlasmaInhibitionRow &r)
{
    arg.beginStructure();
    arg << r.what << r.who << r.why << r.mode << r.flags;
    arg.endStructure();
    return arg;
}

inline const QDBusArgument &operator>>(const QDBusArgument &arg, PlasmaInhibitionRow &r)
{
    arg.beginStructure();
    arg >> r.what >> r.who >> r.why >> r.mode >> r.flags;
    arg.endStructure();
    return arg;
}

} // namespace pellmora::test

Q_DECLARE_METATYPE(pellmora::test::PlasmaInhibition)
Q_DECLARE_METATYPE(pellmora::test::PlasmaInhibitionRow)

namespace pellmora::test {

class StandInPolicyAgent : public QDBusVirtualObject {
public:
    static QString path() { return QStringLiteral("/org/kde/Solid/PowerManagement/PolicyAgent"); }
    static QString service() { return QStringLiteral("org.kde.Solid.PowerManagement"); }
    static QString interface() { return QStringLiteral("org.kde.Solid.PowerManagement.PolicyAgent"); }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        std::lock_guard lock(m_mutex);
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && message.member() == QLatin1String("Get")
            && message.arguments().value(0).toString() == interface()
            && message.arguments().value(1).toString() == QLatin1String("ActiveInhibitions")) {
            if (!typedList)
                return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                                QStringLiteral("No such property")));
            // a(ssssu): what in logind's words, who, why, mode, flags (active, allowed).
            QList<PlasmaInhibitionRow> rows;
            for (const PlasmaInhibition &i : std::as_const(m_list)) {
                QStringList what;
                if (i.policies & 4u)
                    what << QStringLiteral("idle");
                if (i.policies & 1u)
                    what << QStringLiteral("sleep");
                rows << PlasmaInhibitionRow {what.join(QLatin1Char(':')), i.app, i.reason, QStringLiteral("block"), 3u};
            }
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(rows)))));
        }
        if (message.interface() != interface())
            return false;
        if (message.member() == QLatin1String("ListInhibitions"))
            return connection.send(message.createReply(QVariant::fromValue(m_list)));
        if (message.member() == QLatin1String("HasInhibition")) {
            const uint asked = message.arguments().value(0).toUInt();
            const bool any = std::any_of(m_list.cbegin(), m_list.cend(), [&](const PlasmaInhibition &i) { return (i.policies & asked) != 0; });
            return connection.send(message.createReply(QVariant(any)));
        }
        return false;
    }
    void set(QList<PlasmaInhibition> list)
    {
        std::lock_guard lock(m_mutex);
        m_list = std::move(list);
    }
    // Plasma with the ActiveInhibitions property (set before serving).
    std::atomic<bool> typedList {false};

private:
    std::mutex m_mutex;
    QList<PlasmaInhibition> m_list;
};

class StandInScreenSaver : public QDBusVirtualObject {
public:
    static QString path() { return QStringLiteral("/org/freedesktop/ScreenSaver"); }
    static QString service() { return QStringLiteral("org.freedesktop.ScreenSaver"); }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("HasInhibit"))
            return false;
        return connection.send(message.createReply(QVariant(inhibited.load())));
    }
    std::atomic<bool> inhibited {false};
};

// A private bus with the stand-ins ready to be served and a client connection for the program.
class DesktopServicesBus {
public:
    DesktopServicesBus()
    {
        qDBusRegisterMetaType<PlasmaInhibition>();
        qDBusRegisterMetaType<QList<PlasmaInhibition>>();
        qDBusRegisterMetaType<PlasmaInhibitionRow>();
        qDBusRegisterMetaType<QList<PlasmaInhibitionRow>>();
        if (!bus.isRunning())
            return;
        m_thread.start();
        service = bus.connect(QStringLiteral("desktop"));
        client = bus.connect(QStringLiteral("pellmora"));
    }
    ~DesktopServicesBus()
    {
        if (!bus.isRunning())
            return;
        for (const QString &path : std::as_const(m_paths))
            service.unregisterObject(path);
        m_thread.quit();
        m_thread.wait();
    }
    bool isRunning() const { return bus.isRunning(); }
    bool serve(const QString &path, const QString &name, QDBusVirtualObject *object)
    {
        object->moveToThread(&m_thread);
        bool registered = false;
        QMetaObject::invokeMethod(
            object, [&] { registered = service.registerVirtualObject(path, object); }, Qt::BlockingQueuedConnection);
        m_paths << path;
        return registered && service.registerService(name);
    }
    bool servePlasma() { return serve(StandInPolicyAgent::path(), StandInPolicyAgent::service(), &plasma); }
    bool serveScreenSaver() { return serve(StandInScreenSaver::path(), StandInScreenSaver::service(), &screenSaver); }

    // Declared first: ended last, after the connections and the thread.
    PrivateBus bus;
    StandInPolicyAgent plasma;
    StandInScreenSaver screenSaver;
    QDBusConnection service {QString()};
    QDBusConnection client {QString()};

private:
    QThread m_thread;
    QStringList m_paths;
};

} // namespace pellmora::test
