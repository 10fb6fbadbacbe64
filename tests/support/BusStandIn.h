#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QThread>

#include <utility>

namespace pellmora::test {

// A D-Bus service of a stand-in object's scriptable slots, on a bus of the test's own. It serves
// from a thread of its own, so a test that blocks its main thread while it waits still gets its
// calls answered.
template <typename Object>
class BusStandIn {
public:
    template <typename... Args>
    BusStandIn(const QString &busAddress, const QString &service, const QString &path, Args &&...args)
        : m_name(QStringLiteral("pellmora-stand-in-%1").arg(quintptr(this)))
    {
        m_thread.start();
        m_object = new Object(std::forward<Args>(args)...);
        m_object->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_object,
            [this, busAddress, service, path] {
                QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_name);
                m_ok = bus.registerObject(path, m_object, QDBusConnection::ExportScriptableSlots)
                       && bus.registerService(service);
            },
            Qt::BlockingQueuedConnection);
    }
    ~BusStandIn()
    {
        QMetaObject::invokeMethod(
            m_object,
            [this] {
                QDBusConnection::disconnectFromBus(m_name);
                delete m_object;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    BusStandIn(const BusStandIn &) = delete;
    BusStandIn &operator=(const BusStandIn &) = delete;

    bool isServing() const { return m_ok; }

protected:
    // Lives on the serving thread: only what it guards itself may be read from elsewhere.
    const Object &object() const { return *m_object; }

private:
    QString m_name;
    QThread m_thread;
    Object *m_object = nullptr;
    bool m_ok = false;
};

} // namespace pellmora::test
