#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QThread>

namespace pellmora::test {

// A stand-in org.freedesktop.portal.Desktop on a bus of the test's own that answers the
// appearance settings (the colour scheme: 1 dark, 2 light). It serves from a thread of its own,
// so a test that blocks its main thread while it waits still gets its calls answered.
class PortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit PortalSettings(uint scheme)
        : m_scheme(scheme)
    {
    }

public Q_SLOTS:
    Q_SCRIPTABLE QDBusVariant Read(const QString &space, const QString &key)
    {
        if (space == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
        return QDBusVariant(QVariant());
    }

private:
    uint m_scheme;
};

class PortalStandIn {
public:
    PortalStandIn(const QString &busAddress, uint scheme)
        : m_name(QStringLiteral("pellmora-portal-%1").arg(quintptr(this)))
    {
        m_thread.start();
        m_settings = new PortalSettings(scheme);
        m_settings->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_settings,
            [this, busAddress] {
                QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_name);
                m_ok = bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_settings,
                                          QDBusConnection::ExportScriptableSlots)
                       && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~PortalStandIn()
    {
        QMetaObject::invokeMethod(
            m_settings,
            [this] {
                QDBusConnection::disconnectFromBus(m_name);
                delete m_settings;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    PortalStandIn(const PortalStandIn &) = delete;
    PortalStandIn &operator=(const PortalStandIn &) = delete;

    bool isServing() const { return m_ok; }

private:
    QString m_name;
    QThread m_thread;
    PortalSettings *m_settings = nullptr;
    bool m_ok = false;
};

} // namespace pellmora::test
