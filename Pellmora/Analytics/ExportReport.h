#pragma once

#include "Analytics/ResourceExporter.h"

#include <QString>

namespace pellmora::ExportReport {

// "report.md": the range in plain sentences and small tables. Outside text (names, labels,
// details, the title) is escaped so it cannot change the document's structure.
QString report(const ResourceExporter::Snapshot &snapshot, const ResourceExporter::Context &context);

// "README.txt": what the folder holds and the settings in force. `appRows` is the number of rows
// of "apps-minutes.csv".
QString readme(const ResourceExporter::Snapshot &snapshot, const QString &settings, int64_t sessions,
    int64_t appRows, const ResourceExporter::Context &context);

// The change of one compared figure: "5% less", "about the same", "up from none", ...
QString changeText(double before, double after);

} // namespace pellmora::ExportReport
