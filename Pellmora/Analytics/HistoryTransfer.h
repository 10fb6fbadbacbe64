#pragma once

#include "Analytics/Report.h"
#include "Storage/Database.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace pellmora {

class SessionSource;

// Exporting the activity history to a session CSV file and importing such files back: the work
// behind the settings window's Data tab, run on workers.
namespace HistoryTransfer {

enum class ExportRange { today, week, month, all };
inline constexpr std::array<ExportRange, 4> allExportRanges { ExportRange::today, ExportRange::week,
                                                              ExportRange::month, ExportRange::all };
// "Today", "Last 7 days", "Last 30 days", "All time": raw value and label alike.
QString rawValue(ExportRange range);
std::optional<ExportRange> exportRangeFromRaw(const QString &raw);

// The span a range exports, ending now. "All time" starts at the earliest stored session, or a
// year back while that is unknown; when the earliest session starts after now (a clock set back)
// there is nothing to export and the answer is none.
std::optional<DateInterval> interval(ExportRange range, Timestamp now, std::optional<Timestamp> earliest,
                                     const Calendar &calendar);

// "activity-2025-03-07.csv": the date in UTC.
QString suggestedFileName(Timestamp now);

struct ExportResult {
    qint64 count = 0;
    std::optional<QString> error; // the reason the file could not be written
};

// The sessions overlapping `span` (whole, never cut at its edges), classified with the current
// categories and project rules, focus before alongside at equal starts, sorted by start, written
// as CSV to `path` atomically. No span writes the header alone.
ExportResult exportSessions(SessionSource &source, const std::optional<DateInterval> &span, const QString &path,
                            const Calendar &calendar);

struct ImportResult {
    Database::ImportSummary summary;
    qint64 unreadable = 0;
    std::optional<QString> error; // nothing was imported
};

// Reads and parses every file first (a file that cannot be read, is not UTF-8 or is no export
// stops everything), then merges all their sessions in one call.
ImportResult importFiles(const QStringList &paths, Database &database);

// "Exported 1,204 sessions to activity-2025-03-07.csv."
QString exportLine(qint64 count, const QString &fileName, const QLocale &locale = QLocale());
// "Added 40 sessions, skipped 3 already in your history, extended 2, ignored 3 unreadable rows."
QString importLine(const Database::ImportSummary &summary, qint64 unreadable, const QLocale &locale = QLocale());

} // namespace HistoryTransfer
} // namespace pellmora
