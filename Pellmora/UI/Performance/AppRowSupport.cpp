#include "UI/Performance/AppRowSupport.h"

#include "Platform/AppIdentity.h"
#include "System/KernelStats.h"
#include "UI/Performance/PerformanceServices.h"


namespace pellmora::AppRowSupport {

QList<RunningApp> runningApps(const PerformanceServices &services)
{
    return services.runningApps ? services.runningApps() : Workspace::shared().runningApplications();
}

std::optional<RunningApp> frontmostApp(const PerformanceServices &services)
{
    return services.frontmostApp ? services.frontmostApp() : Workspace::shared().frontmostApplication();
}

std::optional<QString> installedName(const PerformanceServices &services, const QString &id)
{
    if (services.installedName)
        return services.installedName(id);
    const AppIdentity identity = AppIdentityResolver::shared().forId(id);
    if (identity.desktopEntryPath.isEmpty() || identity.name.isEmpty())
        return std::nullopt;
    return identity.name;
}

int efficiencyCores(const PerformanceServices &services)
{
    return services.efficiencyCores ? services.efficiencyCores() : KernelStats::efficiencyCores();
}

orvanta::Time toTime(const QDateTime &moment)
{
    return orvanta::timeFromReference(double(moment.toMSecsSinceEpoch()) / 1000.0 - orvanta::kUnixSecondsAtReference);
}

QDateTime fromTime(orvanta::Time time)
{
    const double unix = orvanta::secondsSinceReference(time) + orvanta::kUnixSecondsAtReference;
    return QDateTime::fromMSecsSinceEpoch(qint64(unix * 1000.0));
}

orvanta::CalendarFields calendarOf(const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    return orvanta::CalendarFields::fromIsoWeekday(local.date().dayOfWeek(), local.time().hour(), local.time().minute());
}

} // namespace pellmora::AppRowSupport
