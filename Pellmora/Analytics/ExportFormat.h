#pragma once

#include "Analytics/Report.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>

namespace pellmora::ExportFormat {

// Number and text forms shared by the export files. Everything appends UTF-8 to `out` and never
// follows the locale. A value that is not finite appends nothing, so its field stays empty.

// Fixed point with the given number of decimals, as C's "%.Nf" writes it.
void fixed(QByteArray &out, double value, int decimals);
void integer(QByteArray &out, int64_t value);
void unsignedInteger(QByteArray &out, uint64_t value);
// Bytes in MB of 1,048,576 with one decimal.
void megabytes(QByteArray &out, double bytes);
// Bytes per second in MB/s of 1,000,000 with two decimals.
void megabytesPerSecond(QByteArray &out, double bytesPerSecond);
// A share from 0 to 1 as a percentage with one decimal.
void percent(QByteArray &out, double share);

// Halves away from zero; 0 for a value that is not finite, clamped to the 64-bit range.
int64_t roundHalfAway(double value);
// A byte amount as a signed count: negative and non-finite give 0, larger than int64 clamps.
int64_t byteCount(double bytes);
int64_t byteCount(uint64_t bytes);

// The stored kernel level as a word: "normal", "warning" (2 or 3), "critical" (4 or more).
const char *pressureWord(int level);
// Application log state: 1 "efficiency_cores", 2 "frozen", else "running".
const char *appStateWord(int state);
// Second-row state limited to 0...3: "active", "idle", "away", "paused".
const char *secondStateWord(int state);
inline const char *yesNo(bool value) { return value ? "yes" : "no"; }

// A CSV field: quoted (inner quotes doubled) when it holds a comma, a double quote, a line feed
// or a carriage return; otherwise unchanged.
void csvField(QByteArray &out, const QString &text);

// Outside text made inert inside a Markdown line or table cell: line breaks become blanks;
// backslashes, pipes, backticks, emphasis and link brackets are escaped, angle brackets become
// entities, and a number sign at the start loses its heading meaning.
QString markdown(const QString &text);

// ISO 8601 local time with whole seconds and the offset ("2025-03-01T14:05:00+01:00", "Z" for a
// zero offset); fractions of a second are cut. One writer per thread: it caches the offset.
class IsoWriter {
public:
    explicit IsoWriter(const QTimeZone &zone);
    void append(QByteArray &out, int64_t secondsSince1970);
    void append(QByteArray &out, const QDateTime &moment);
    void append(QByteArray &out, Timestamp moment);
    QByteArray text(const QDateTime &moment);
    const QTimeZone &zone() const { return m_calendar.timeZone(); }

private:
    Calendar m_calendar;
};

// The day of a moment in this computer's time zone, the day the user calls it: "2025-03-01".
QString localDay(const QDateTime &moment);

} // namespace pellmora::ExportFormat
