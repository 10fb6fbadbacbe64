#pragma once

// What the applications and optimization cards share: the desktop through the page's services
// (with the program's own where a service is left empty) and the optimizer's clock.

#include "Platform/Workspace.h"

#include "OrvantaCore/Rules.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace pellmora {

struct PerformanceServices;

namespace AppRowSupport {

QList<RunningApp> runningApps(const PerformanceServices &services);
std::optional<RunningApp> frontmostApp(const PerformanceServices &services);
std::optional<QString> installedName(const PerformanceServices &services, const QString &id);
int efficiencyCores(const PerformanceServices &services);

orvanta::Time toTime(const QDateTime &moment);
QDateTime fromTime(orvanta::Time time);
orvanta::CalendarFields calendarOf(const QDateTime &moment);

} // namespace AppRowSupport
} // namespace pellmora
