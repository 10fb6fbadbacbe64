#include "Analytics/HistoryTransfer.h"

#include "Analytics/CSVExporter.h"
#include "Analytics/CSVImporter.h"
#include "Analytics/ReportBuilder.h"
#include "Analytics/SessionSource.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pellmora::HistoryTransfer {

QString rawValue(ExportRange range)
{
    switch (range) {
    case ExportRange::today: return QStringLiteral("Today");
    case ExportRange::week: return QStringLiteral("Last 7 days");
    case ExportRange::month: return QStringLiteral("Last 30 days");
    case ExportRange::all: return QStringLiteral("All time");
    }
    return {};
}

std::optional<ExportRange> exportRangeFromRaw(const QString &raw)
{
    for (ExportRange range : allExportRanges)
        if (rawValue(range) == raw)
            return range;
    return std::nullopt;
}

std::optional<DateInterval> interval(ExportRange range, Timestamp now, std::optional<Timestamp> earliest,
                                     const Calendar &calendar)
{
    constexpr double day = 86400;
    switch (range) {
    case ExportRange::today: return DateInterval { calendar.startOfDay(now), now };
    case ExportRange::week: return DateInterval { now - 7 * day, now };
    case ExportRange::month: return DateInterval { now - 30 * day, now };
    case ExportRange::all:
        if (!earliest)
            return DateInterval { now - 365 * day, now };
        if (*earliest > now)
            return std::nullopt;
        return DateInterval { *earliest, now };
    }
    return std::nullopt;
}

QString suggestedFileName(Timestamp now)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(now.secondsSince1970() * 1000)));
    return QStringLiteral("activity-") + local.date().toString(Qt::ISODate) + QStringLiteral(".csv");
}

ExportResult exportSessions(SessionSource &source, const std::optional<DateInterval> &span, const QString &path,
                            const Calendar &calendar)
{
    std::vector<ClassifiedSession> rows;
    if (span) {
        const QList<ActivitySession> sessions = source.sessions(span->start, span->end);
        // Widen the span so that every session read is written whole.
        DateInterval widened = *span;
        for (const ActivitySession &s : sessions) {
            widened.start = std::min(widened.start, s.start);
            widened.end = std::max(widened.end, s.end);
        }
        ActivityReport report = ReportBuilder::build(sessions, widened, CalendarUnit::day, calendar);
        rows.reserve(report.sessions.size() + report.alongsideSessions.size());
        rows.insert(rows.end(), report.sessions.begin(), report.sessions.end());
        rows.insert(rows.end(), report.alongsideSessions.begin(), report.alongsideSessions.end());
        std::stable_sort(rows.begin(), rows.end(),
                         [](const ClassifiedSession &a, const ClassifiedSession &b) { return a.start < b.start; });
    }
    const QByteArray text = CSVExporter::csv(rows, calendar.timeZone()).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        ExportResult failed;
        failed.error = file.errorString();
        return failed;
    }
    return ExportResult { qint64(rows.size()), std::nullopt };
}

ImportResult importFiles(const QStringList &paths, Database &database)
{
    ImportResult result;
    try {
        qint64 lines = 0;
        for (const QString &path : paths)
            lines += CSVImporter::checkFile(path);
        QList<ActivitySession> sessions;
        sessions.reserve(lines);
        for (const QString &path : paths) {
            const CSVImporter::FileTally tally = CSVImporter::parseFile(path, sessions);
            result.unreadable += tally.unreadable;
            if (tally.unreadable > 0)
                result.unreadableLines.push_back({ QFileInfo(path).fileName(), tally.unreadableLines, tally.unreadable });
            if (tally.unreadRest)
                result.unreadRests.push_back({ QFileInfo(path).fileName(), tally.unreadRest->fromLine, tally.unreadRest->lines });
        }
#ifdef __GLIBC__
        // The reader's scratch memory was freed on this thread while the merge allocates on the
        // database's: hand it back rather than keep both at once.
        malloc_trim(0);
#endif
        result.summary = database.importSessions(sessions);
    } catch (const CSVImporter::ImportError &e) {
        result = ImportResult { {}, 0, {}, e.errorDescription(), {} };
    } catch (const CSVImporter::FileError &e) {
        result = ImportResult { {}, 0, {}, e.errorDescription(), {} };
    } catch (const DatabaseError &e) {
        result = ImportResult { {}, 0, {}, e.description(), {} };
    }
    return result;
}

QString exportLine(qint64 count, const QString &fileName, const QLocale &locale)
{
    return (count == 1 ? QStringLiteral("Exported %1 session to %2.") : QStringLiteral("Exported %1 sessions to %2."))
        .arg(locale.toString(count), fileName);
}

QString importLine(const Database::ImportSummary &summary, qint64 unreadable, const QLocale &locale)
{
    QStringList parts { (summary.added == 1 ? QStringLiteral("Added %1 session") : QStringLiteral("Added %1 sessions"))
                            .arg(locale.toString(summary.added)) };
    if (summary.duplicates > 0)
        parts.append(QStringLiteral("skipped %1 already in your history").arg(locale.toString(summary.duplicates)));
    if (summary.extended > 0)
        parts.append(QStringLiteral("extended %1").arg(locale.toString(summary.extended)));
    if (unreadable > 0)
        parts.append((unreadable == 1 ? QStringLiteral("ignored %1 unreadable row") : QStringLiteral("ignored %1 unreadable rows"))
                         .arg(locale.toString(unreadable)));
    return parts.join(QStringLiteral(", ")) + u'.';
}

QString importLine(const ImportResult &result, const QLocale &locale)
{
    QString line = importLine(result.summary, result.unreadable, locale);
    const bool severalUnreadable = result.unreadableLines.size() > 1;
    for (const UnreadableFileLines &file : result.unreadableLines) {
        if (file.lines.empty())
            continue;
        QStringList numbers;
        for (qint64 at : file.lines)
            numbers.append(locale.toString(at));
        const qint64 more = file.count - qint64(file.lines.size());
        QString list;
        if (more > 0) {
            list = numbers.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(locale.toString(more));
        } else {
            const QString lastNumber = numbers.takeLast();
            list = numbers.isEmpty() ? lastNumber : numbers.join(QStringLiteral(", ")) + QStringLiteral(" and ") + lastNumber;
        }
        const bool one = file.count == 1;
        if (severalUnreadable) {
            line += (one ? QStringLiteral(" In \u201C%1\u201D, line %2 could not be read.")
                         : QStringLiteral(" In \u201C%1\u201D, lines %2 could not be read."))
                        .arg(file.fileName, list);
        } else {
            line += (one ? QStringLiteral(" Line %1 could not be read.") : QStringLiteral(" Lines %1 could not be read.")).arg(list);
        }
    }
    const bool several = result.unreadRests.size() > 1;
    for (const UnreadFileRest &rest : result.unreadRests) {
        const QString file = several ? QStringLiteral("\u201C%1\u201D").arg(rest.fileName) : QStringLiteral("the file");
        line += QStringLiteral(" The rest of %1, from line %2, could not be read: a quote is never closed (%3).")
                    .arg(file, locale.toString(rest.fromLine),
                         (rest.lines == 1 ? QStringLiteral("%1 line not read") : QStringLiteral("%1 lines not read"))
                             .arg(locale.toString(rest.lines)));
    }
    return line;
}

} // namespace pellmora::HistoryTransfer
