#include "Platform/PowerSupply.h"

#include "Platform/ProcFs.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <algorithm>
#include <cmath>
#include <dirent.h>

namespace pellmora {

namespace {

std::optional<std::int64_t> number(const SysfsBattery::Uevent &u, const char *key)
{
    auto it = u.find(key);
    if (it == u.end())
        return std::nullopt;
    try {
        std::size_t used = 0;
        const long long v = std::stoll(it->second, &used);
        if (used != it->second.size())
            return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

std::string text(const SysfsBattery::Uevent &u, const char *key)
{
    auto it = u.find(key);
    return it == u.end() ? std::string() : it->second;
}

std::optional<int> positiveMinutes(double minutes)
{
    if (!(minutes >= 1.0) || minutes > 1e7)
        return std::nullopt;
    return static_cast<int>(minutes);
}

constexpr auto upowerService = "org.freedesktop.UPower";
constexpr auto upowerPath = "/org/freedesktop/UPower";
constexpr int dbusTimeoutMs = 500;

} // namespace

SysfsBattery::SysfsBattery(std::string root)
    : m_root(std::move(root))
{
}

SysfsBattery::Uevent SysfsBattery::parseUevent(const std::string &textIn)
{
    Uevent out;
    std::size_t pos = 0;
    while (pos < textIn.size()) {
        std::size_t nl = textIn.find('\n', pos);
        if (nl == std::string::npos)
            nl = textIn.size();
        std::string line = textIn.substr(pos, nl - pos);
        pos = nl + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        constexpr std::string_view prefix = "POWER_SUPPLY_";
        if (key.compare(0, prefix.size(), prefix) == 0)
            key.erase(0, prefix.size());
        out[key] = line.substr(eq + 1);
    }
    return out;
}

std::optional<BatteryInfo> SysfsBattery::fromUevent(const Uevent &u, std::optional<bool> mainsOnline)
{
    if (number(u, "PRESENT").value_or(1) == 0)
        return std::nullopt;
    const std::string status = text(u, "STATUS");
    BatteryInfo b;
    if (auto capacity = number(u, "CAPACITY")) {
        b.level = static_cast<int>(std::clamp<std::int64_t>(*capacity, 0, 100));
    } else {
        auto now = number(u, "ENERGY_NOW");
        auto full = number(u, "ENERGY_FULL");
        if (!now || !full) {
            now = number(u, "CHARGE_NOW");
            full = number(u, "CHARGE_FULL");
        }
        if (!now || !full || *full <= 0)
            return std::nullopt;
        // In floating point: drivers report up to 64-bit counters, and NOW may be negative.
        b.level = static_cast<int>(std::clamp(static_cast<double>(*now) * 100.0 / static_cast<double>(*full), 0.0, 100.0));
    }
    b.isCharging = status == "Charging";
    b.isPluggedIn = mainsOnline.value_or(status == "Charging" || status == "Full" || status == "Not charging");

    // The kernel's own estimate when the driver gives one, else energy (or charge) over the
    // present draw.
    if (auto s = number(u, "TIME_TO_EMPTY_NOW"))
        b.minutesRemaining = positiveMinutes(static_cast<double>(*s) / 60.0);
    if (auto s = number(u, "TIME_TO_FULL_NOW"))
        b.minutesToFull = positiveMinutes(static_cast<double>(*s) / 60.0);
    auto estimate = [&](const char *nowKey, const char *fullKey, const char *rateKey, bool toFull) -> std::optional<int> {
        const auto now = number(u, nowKey);
        const auto rate = number(u, rateKey);
        if (!now || !rate || *rate == 0)
            return std::nullopt;
        double amount = static_cast<double>(*now);
        if (toFull) {
            const auto full = number(u, fullKey);
            if (!full)
                return std::nullopt;
            amount = static_cast<double>(*full) - static_cast<double>(*now);
        }
        return positiveMinutes(amount / std::abs(static_cast<double>(*rate)) * 60.0);
    };
    if (!b.minutesRemaining && status == "Discharging") {
        b.minutesRemaining = estimate("ENERGY_NOW", "ENERGY_FULL", "POWER_NOW", false);
        if (!b.minutesRemaining)
            b.minutesRemaining = estimate("CHARGE_NOW", "CHARGE_FULL", "CURRENT_NOW", false);
    }
    if (!b.minutesToFull && status == "Charging") {
        b.minutesToFull = estimate("ENERGY_NOW", "ENERGY_FULL", "POWER_NOW", true);
        if (!b.minutesToFull)
            b.minutesToFull = estimate("CHARGE_NOW", "CHARGE_FULL", "CURRENT_NOW", true);
    }
    return b;
}

std::optional<BatteryInfo> SysfsBattery::battery()
{
    const std::string base = m_root + "/sys/class/power_supply/";
    DIR *dir = ::opendir(base.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    while (dirent *e = ::readdir(dir)) {
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());

    std::optional<Uevent> battery;
    std::optional<bool> mainsOnline;
    for (const std::string &name : names) {
        std::string raw;
        if (!readKernelFile(base + name + "/uevent", raw))
            continue;
        Uevent u = parseUevent(raw);
        const std::string type = text(u, "TYPE");
        if (type == "Battery") {
            if (!battery && text(u, "SCOPE") != "Device")
                battery = std::move(u);
        } else if (auto online = number(u, "ONLINE")) {
            mainsOnline = mainsOnline.value_or(false) || *online != 0;
        }
    }
    if (!battery)
        return std::nullopt;
    return fromUevent(*battery, mainsOnline);
}

UPowerBattery::UPowerBattery()
    : UPowerBattery(QDBusConnection::systemBus())
{
}

UPowerBattery::UPowerBattery(const QDBusConnection &bus)
    : m_bus(bus)
{
}

bool UPowerBattery::isAvailable()
{
    // Ask the bus again every minute: UPower may start after us.
    const auto now = std::chrono::steady_clock::now();
    if (m_available && now - m_checkedAt < std::chrono::seconds(60))
        return *m_available;
    m_checkedAt = now;
    m_available = m_bus.isConnected() && m_bus.interface()
        && m_bus.interface()->isServiceRegistered(QString::fromLatin1(upowerService)).value();
    if (!*m_available)
        m_device.reset();
    return *m_available;
}

std::optional<BatteryInfo> UPowerBattery::fromProperties(const QVariantMap &device, bool onBattery)
{
    constexpr uint batteryType = 2;
    if (device.value(QStringLiteral("Type")).toUInt() != batteryType
        || !device.value(QStringLiteral("PowerSupply")).toBool()
        || !device.value(QStringLiteral("IsPresent"), true).toBool())
        return std::nullopt;
    enum State : uint { charging = 1, discharging = 2, empty = 3, full = 4, pendingCharge = 5, pendingDischarge = 6 };
    const uint state = device.value(QStringLiteral("State")).toUInt();
    BatteryInfo b;
    b.level = static_cast<int>(std::clamp(std::lround(device.value(QStringLiteral("Percentage")).toDouble()), 0L, 100L));
    b.isCharging = state == charging;
    b.isPluggedIn = !onBattery;
    b.minutesRemaining = positiveMinutes(device.value(QStringLiteral("TimeToEmpty")).toDouble() / 60.0);
    b.minutesToFull = positiveMinutes(device.value(QStringLiteral("TimeToFull")).toDouble() / 60.0);
    return b;
}

QVariantMap UPowerBattery::allProperties(const QString &path, const QString &interface, bool *ok)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(upowerService), path,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << interface;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, dbusTimeoutMs);
    *ok = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    if (!*ok)
        return {};
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

std::optional<QString> UPowerBattery::findBattery()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(upowerService),
        QString::fromLatin1(upowerPath), QString::fromLatin1(upowerService), QStringLiteral("EnumerateDevices"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, dbusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst());
    for (const QDBusObjectPath &p : paths) {
        bool ok = false;
        const QVariantMap props = allProperties(p.path(), QStringLiteral("org.freedesktop.UPower.Device"), &ok);
        if (ok && fromProperties(props, true))
            return p.path();
    }
    return std::nullopt;
}

std::optional<BatteryInfo> UPowerBattery::battery()
{
    if (!isAvailable())
        return std::nullopt;
    if (!m_device) {
        // A machine without a battery keeps none: search again only once a minute.
        const auto now = std::chrono::steady_clock::now();
        if (m_searchedAt && now - *m_searchedAt < std::chrono::seconds(60))
            return std::nullopt;
        m_searchedAt = now;
        m_device = findBattery();
        if (!m_device)
            return std::nullopt;
    }
    bool ok = false;
    const QVariantMap daemon = allProperties(QString::fromLatin1(upowerPath), QString::fromLatin1(upowerService), &ok);
    const bool onBattery = ok && daemon.value(QStringLiteral("OnBattery")).toBool();
    const QVariantMap device = allProperties(*m_device, QStringLiteral("org.freedesktop.UPower.Device"), &ok);
    if (!ok) {
        m_device.reset(); // unplugged or renamed: look again next time
        return std::nullopt;
    }
    return fromProperties(device, onBattery);
}

LinuxBattery::LinuxBattery(std::string root)
    : m_live(root.empty())
    , m_sysfs(std::move(root))
{
}

std::optional<BatteryInfo> LinuxBattery::battery()
{
    // UPower only describes the live machine; a recorded tree goes to the kernel files.
    if (m_live && m_upower.isAvailable())
        return m_upower.battery();
    return m_sysfs.battery();
}

} // namespace pellmora
