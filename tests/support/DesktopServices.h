#pragma once

// Desktop session services on a private bus, served from a thread of their own so that blocking
// calls from the test's threads are answered: KDE Plasma's power management (PolicyAgent, where
// org.freedesktop.ScreenSaver.Inhibit lands, listing inhibitions by the name each application
// gave) and a screensaver that only answers HasInhibit.
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QThread>

#include <atomic>
#include <mutex>

namespace pellmora::test {

struct PlasmaInhibition {
    QString app;
    QString reason;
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

} // namespace pellmora::test

Q_DECLARE_METATYPE(pellmora::test::PlasmaInhibition)

namespace pellmora::test {

class StandInPolicyAgent : public QDBusVirtualObject {
public:
    static QString path() { return QStringLiteral("/org/kde/Solid/PowerManagement/PolicyAgent"); }
    static QString service() { return QStringLiteral("org.kde.Solid.PowerManagement"); }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("ListInhibitions")
            || message.interface() != QLatin1String("org.kde.Solid.PowerManagement.PolicyAgent"))
            return false;
        std::lock_guard lock(m_mutex);
        return connection.send(message.createReply(QVariant::fromValue(m_list)));
    }
    void set(QList<PlasmaInhibition> list)
    {
        std::lock_guard lock(m_mutex);
        m_list = std::move(list);
    }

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
