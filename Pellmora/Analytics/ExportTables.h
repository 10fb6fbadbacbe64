#pragma once

#include "Analytics/ExportFormat.h"
#include "Analytics/Report.h"
#include "Storage/ResourceEvents.h"
#include "Storage/ResourceRecords.h"

#include <QByteArray>

namespace pellmora::ExportTables {

// The header lines of the export's CSV files, each ending in its line feed.
extern const char systemHeader[];
extern const char appsHeader[];
extern const char eventsHeader[];
extern const char impactHeader[];
extern const char secondsHeader[];
extern const char activityHeader[];

// Per-application figures the computer measures. Those it does not measure are stored as 0;
// their cells are left empty so a reader never takes them for a measured zero.
struct AppMeasures {
    bool energy = false;
    bool wakeups = false;
    bool operator==(const AppMeasures &) const = default;
};

// Whole-computer figures the computer measures, the same way: RAM traffic where its memory
// controller can be read, the efficiency cores' load where the processor has two kinds of core.
struct SystemMeasures {
    bool ramTraffic = true;
    bool efficiencyCores = true;
    bool operator==(const SystemMeasures &) const = default;
};

// One data line each, line feed included, appended to `out`.
void systemRow(QByteArray &out, const SystemMinute &minute, ExportFormat::IsoWriter &iso,
               SystemMeasures measured = {});
void appRow(QByteArray &out, const AppMinute &minute, ExportFormat::IsoWriter &iso, AppMeasures measured);
void eventRow(QByteArray &out, const ResourceEvent &event, ExportFormat::IsoWriter &iso);
void impactRow(QByteArray &out, const ConfigGroup &group, ExportFormat::IsoWriter &iso);
void secondRow(QByteArray &out, const SystemSecond &second, ExportFormat::IsoWriter &iso,
               SystemMeasures measured = {});
void activityRow(QByteArray &out, const ClassifiedSession &session, ExportFormat::IsoWriter &iso);

} // namespace pellmora::ExportTables
