#pragma once

#include <QDBusConnection>
#include <QVariantMap>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellmora {

// The internal battery.
struct BatteryInfo {
    int level = 0;                        // percent, normally 0 to 100
    bool isCharging = false;
    bool isPluggedIn = false;             // on mains power
    std::optional<int> minutesRemaining;  // only a positive estimate
    std::optional<int> minutesToFull;     // only a positive estimate

    bool operator==(const BatteryInfo &) const = default;
};

class BatterySource {
public:
    virtual ~BatterySource() = default;
    // Absent on a machine without an internal battery.
    virtual std::optional<BatteryInfo> battery() = 0;
};

// /sys/class/power_supply: the first system battery (scope not "Device", so not a mouse's),
// plugged in when a mains or USB supply is online.
class SysfsBattery : public BatterySource {
public:
    explicit SysfsBattery(std::string root = {});
    std::optional<BatteryInfo> battery() override;

    // One supply's uevent file as key/value pairs without the POWER_SUPPLY_ prefix.
    using Uevent = std::map<std::string, std::string>;
    static Uevent parseUevent(const std::string &text);
    // Pure: the reading from the battery's fields and whether some other supply is online.
    static std::optional<BatteryInfo> fromUevent(const Uevent &battery, std::optional<bool> mainsOnline);

private:
    std::string m_root;
};

// UPower on the system bus (or the bus given). Answers nothing while the service is not there.
class UPowerBattery : public BatterySource {
public:
    UPowerBattery();
    explicit UPowerBattery(const QDBusConnection &bus);
    std::optional<BatteryInfo> battery() override;
    bool isAvailable();

    // Pure: a reading from a device's properties (org.freedesktop.UPower.Device) and the daemon's
    // OnBattery; absent when the device is not a present system battery.
    static std::optional<BatteryInfo> fromProperties(const QVariantMap &device, bool onBattery);

private:
    std::optional<QString> findBattery();
    QVariantMap allProperties(const QString &path, const QString &interface, bool *ok);

    QDBusConnection m_bus;
    std::optional<QString> m_device;
    std::optional<bool> m_available;
    std::chrono::steady_clock::time_point m_checkedAt;
    std::optional<std::chrono::steady_clock::time_point> m_searchedAt;
};

// UPower when it runs, else the kernel's power-supply class.
class LinuxBattery : public BatterySource {
public:
    explicit LinuxBattery(std::string root = {});
    std::optional<BatteryInfo> battery() override;

private:
    bool m_live;
    UPowerBattery m_upower;
    SysfsBattery m_sysfs;
};

} // namespace pellmora
