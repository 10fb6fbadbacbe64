// UPower answered by a stand-in on a bus started for the test.
#include "Platform/PowerSupply.h"
#include "Platform/SerialQueue.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace pellmora;

namespace {

// Just enough of UPower: EnumerateDevices and the properties of the daemon and its devices.
// It answers on the bus connection's own thread.
class FakeUPower : public QDBusVirtualObject {
public:
    struct Device {
        uint type = 2;
        bool powerSupply = true;
        double percentage = 64.4;
        uint state = 2; // discharging
        qlonglong timeToEmpty = 7500;
        qlonglong timeToFull = 0;
    };

    void setOnBattery(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_onBattery = on;
    }
    void setDevice(const QString &path, std::optional<Device> device)
    {
        std::lock_guard lock(m_mutex);
        if (device)
            m_devices[path] = *device;
        else
            m_devices.remove(path);
    }
    void setOrder(QStringList paths)
    {
        std::lock_guard lock(m_mutex);
        m_order = std::move(paths);
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        std::lock_guard lock(m_mutex);
        QDBusMessage reply;
        if (message.member() == QLatin1String("EnumerateDevices")) {
            QList<QDBusObjectPath> paths;
            for (const QString &p : std::as_const(m_order))
                paths << QDBusObjectPath(p);
            reply = message.createReply(QVariant::fromValue(paths));
        } else if (message.member() == QLatin1String("GetAll") && message.path() == QLatin1String("/org/freedesktop/UPower")) {
            reply = message.createReply(QVariant::fromValue(QVariantMap {{"OnBattery", m_onBattery}}));
        } else if (message.member() == QLatin1String("GetAll") && m_devices.contains(message.path())) {
            const Device &d = m_devices[message.path()];
            reply = message.createReply(QVariant::fromValue(QVariantMap {
                {"Type", d.type}, {"PowerSupply", d.powerSupply}, {"IsPresent", true}, {"Percentage", d.percentage},
                {"State", d.state}, {"TimeToEmpty", d.timeToEmpty}, {"TimeToFull", d.timeToFull}}));
        } else {
            reply = message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("no such device"));
        }
        return connection.send(reply);
    }

private:
    std::mutex m_mutex;
    bool m_onBattery = true;
    QHash<QString, Device> m_devices;
    QStringList m_order;
};


// The reader blocks on its calls, so it runs on a queue while this thread serves the stand-in.
std::optional<BatteryInfo> readOnQueue(UPowerBattery &reader)
{
    SerialQueue queue("upower-test");
    std::optional<BatteryInfo> result;
    std::atomic<bool> done {false};
    queue.async([&] {
        result = reader.battery();
        done = true;
    });
    pellmora::test::waitUntil([&] { return done.load(); }, 10000);
    return result;
}

} // namespace

TEST(UPowerBattery, ReadsTheSystemBatteryFromTheService)
{
    pellmora::test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon could not start";
    const QString mousePath = QStringLiteral("/org/freedesktop/UPower/devices/mouse_0");
    const QString batteryPath = QStringLiteral("/org/freedesktop/UPower/devices/battery_BAT0");
    FakeUPower upower;
    FakeUPower::Device mouse;
    mouse.powerSupply = false; // a wireless mouse's cell comes first and is skipped
    upower.setDevice(mousePath, mouse);
    upower.setDevice(batteryPath, FakeUPower::Device {});
    upower.setOrder({mousePath, batteryPath});
    QDBusConnection service = bus.connect(QStringLiteral("upower-service"));
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/UPower"), &upower, QDBusConnection::SubPath));

    UPowerBattery reader(bus.connect(QStringLiteral("upower-client")));
    EXPECT_FALSE(readOnQueue(reader)); // the service has no name yet
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.UPower")));
    UPowerBattery fresh(bus.connect(QStringLiteral("upower-client")));
    const auto discharging = readOnQueue(fresh);
    ASSERT_TRUE(discharging);
    EXPECT_EQ(*discharging, (BatteryInfo {64, false, false, 125, std::nullopt}));

    FakeUPower::Device charging;
    charging.state = 1;
    charging.percentage = 99.5;
    charging.timeToEmpty = 0;
    charging.timeToFull = 90;
    upower.setDevice(batteryPath, charging);
    upower.setOnBattery(false);
    const auto plugged = readOnQueue(fresh);
    ASSERT_TRUE(plugged);
    EXPECT_EQ(*plugged, (BatteryInfo {100, true, true, std::nullopt, 1}));

    // The battery goes away: nothing, and no stale value.
    upower.setDevice(batteryPath, std::nullopt);
    EXPECT_FALSE(readOnQueue(fresh));
    service.unregisterObject(QStringLiteral("/org/freedesktop/UPower"), QDBusConnection::UnregisterTree);
}
