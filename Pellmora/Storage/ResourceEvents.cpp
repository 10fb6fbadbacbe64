#include "Storage/ResourceEvents.h"

namespace pellmora {

namespace {

struct KindInfo {
    ResourceEventKind kind;
    const char *raw;
    const char *title;
    const char *symbol;
};

constexpr KindInfo kindTable[] = {
    {ResourceEventKind::freeze, "freeze", "Frozen", "snowflake"},
    {ResourceEventKind::thaw, "thaw", "Resumed", "play.circle"},
    {ResourceEventKind::wake, "wake", "Woke to check", "bell.badge"},
    {ResourceEventKind::efficient, "efficient", "Efficiency cores", "leaf"},
    {ResourceEventKind::restored, "restored", "Full speed", "hare"},
    {ResourceEventKind::quit, "quit", "Quit", "xmark.circle"},
    {ResourceEventKind::slowdown, "slowdown", "Slowdown", "tortoise"},
    {ResourceEventKind::pressure, "pressure", "Memory pressure", "memorychip"},
    {ResourceEventKind::runaway, "runaway", "Runaway CPU", "flame"},
    {ResourceEventKind::override_, "override", "Temporary rule", "clock.badge"},
    {ResourceEventKind::optimizerOn, "optimizerOn", "Optimizer on", "bolt.circle"},
    {ResourceEventKind::optimizerOff, "optimizerOff", "Optimizer off", "bolt.slash"},
    {ResourceEventKind::recovered, "recovered", "Recovered", "arrow.uturn.backward.circle"},
    {ResourceEventKind::appOpened, "appOpened", "App opened", "plus.app"},
    {ResourceEventKind::appClosed, "appClosed", "App closed", "xmark.app"},
    {ResourceEventKind::macSlept, "macSlept", "Computer went to sleep", "moon.zzz"},
    {ResourceEventKind::macWoke, "macWoke", "Computer woke up", "sun.max"},
    {ResourceEventKind::activity, "activity", "Active or away", "figure.walk"},
    {ResourceEventKind::power, "power", "Power", "powerplug"},
    {ResourceEventKind::thermal, "thermal", "Heat", "thermometer.medium"},
    {ResourceEventKind::configChanged, "configChanged", "Setup changed", "slider.horizontal.3"},
};

static_assert(std::size(kindTable) == 21);

const KindInfo &info(ResourceEventKind kind)
{
    return kindTable[static_cast<size_t>(kind)];
}

} // namespace

namespace ResourceEventKinds {

const std::array<ResourceEventKind, 21> &all()
{
    static const std::array<ResourceEventKind, 21> kinds = [] {
        std::array<ResourceEventKind, 21> out {};
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = kindTable[i].kind;
        return out;
    }();
    return kinds;
}

QString rawValue(ResourceEventKind kind)
{
    return QString::fromLatin1(info(kind).raw);
}

std::optional<ResourceEventKind> fromRaw(const QString &raw)
{
    for (const KindInfo &entry : kindTable) {
        if (raw == QLatin1String(entry.raw))
            return entry.kind;
    }
    return std::nullopt;
}

QString title(ResourceEventKind kind)
{
    return QString::fromUtf8(info(kind).title);
}

QString symbol(ResourceEventKind kind)
{
    return QString::fromLatin1(info(kind).symbol);
}

} // namespace ResourceEventKinds

} // namespace pellmora
