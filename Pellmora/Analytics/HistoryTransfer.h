#pragma once

#include "Analytics/Report.h"
#include "Storage/Database.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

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

// "activity-2025-03-07.csv": the user's local date.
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

// The end of one file that was not read (a quote never closed).
struct UnreadFileRest {
    QString fileName;
    qint64 fromLine = 0;
    qint64 lines = 0;
};

// Where one file's unreadable rows are: the lines of the first few and how many there are.
struct UnreadableFileLines {
    QString fileName;
    std::vector<qint64> lines;
    qint64 count = 0;
};

struct ImportResult {
    Database::ImportSummary summary;
    qint64 unreadable = 0;
    std::vector<UnreadFileRest> unreadRests; // in the order of the files
    std::optional<QString> error; // nothing was imported
    std::vector<UnreadableFileLines> unreadableLines; // files with unreadable rows, in their order
};

// Reads and parses every file first (a file that cannot be read, is not UTF-8 or is no export
// stops everything), then merges all their sessions in one call.
ImportResult importFiles(const QStringList &paths, Database &database);

// "Exported 1,204 sessions to activity-2025-03-07.csv."
QString exportLine(qint64 count, const QString &fileName, const QLocale &locale = QLocale());
// "Added 40 sessions, skipped 3 already in your history, extended 2, ignored 3 unreadable rows."
// ("1 session", "1 unreadable row").
QString importLine(const Database::ImportSummary &summary, qint64 unreadable, const QLocale &locale = QLocale());
// The same, then a sentence for each file with unreadable rows: "Lines 4 and 1,004 could not be
// read." ("Line 4 …"; past five lines "Lines 4, 9, 17, 30, 41 and 12 more …"; "In “b.csv”,
// lines …" when several files were imported); then one for each file whose end could not be
// read: "The rest of the file, from line 4, could not be read: a quote is never closed (158,514
// lines not read)." (the file's name instead of "the file" when several were imported).
QString importLine(const ImportResult &result, const QLocale &locale = QLocale());

} // namespace HistoryTransfer
} // namespace pellmora
