#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

namespace pellmora::test {

// A stand-in org.kde.StatusNotifierWatcher on a bus of the test's own: it takes registrations
// as a desktop's tray does, and speaks to the items as a host would.
class NotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    explicit NotifierWatcher(QDBusConnection connection)
        : m_connection(connection)
    {
        m_connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), this, QDBusConnection::ExportScriptableSlots);
    }
    ~NotifierWatcher() override { stop(); }

    bool start() { return m_connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")); }
    void stop() { m_connection.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")); }

    QStringList registered() const { return m_registered; }
    int registrations() const { return m_count; }

    // org.freedesktop.DBus.Properties.Get on an item.
    QVariant property(const QString &service, const QString &name) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.kde.StatusNotifierItem") << name;
        const QDBusMessage reply = m_connection.call(call, QDBus::BlockWithGui, 3000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }

    // A host's call of one of the item's methods with two integers (Activate, ContextMenu...).
    bool call(const QString &service, const QString &method, int x, int y) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                              QStringLiteral("org.kde.StatusNotifierItem"), method);
        message << x << y;
        return m_connection.call(message, QDBus::BlockWithGui, 3000).type() == QDBusMessage::ReplyMessage;
    }

    QDBusConnection connection() const { return m_connection; }

public Q_SLOTS:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service)
    {
        ++m_count;
        if (!m_registered.contains(service))
            m_registered << service;
    }

private:
    QDBusConnection m_connection;
    QStringList m_registered;
    int m_count = 0;
};

} // namespace pellmora::test
