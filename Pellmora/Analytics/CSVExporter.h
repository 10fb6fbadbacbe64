#pragma once

#include "Analytics/Report.h"

#include <QString>
#include <QTimeZone>

#include <vector>

namespace pellmora::CSVExporter {

// The header line of a session export.
inline constexpr char header[] = "start,end,duration_seconds,kind,app,bundle_id,category,project,title,url,domain";

// Sessions as CSV text: the header, one line per session in the given order, each line ending
// in a line feed. Times are ISO 8601 in `zone` with milliseconds and the offset; numbers never
// follow the locale. Addresses lose any "user:password@" part.
QString csv(const std::vector<ClassifiedSession> &sessions, const QTimeZone &zone = QTimeZone::systemTimeZone());

// One field in its CSV form: quoted (inner quotes doubled) when it holds a comma, a quote or a
// line break.
QString escape(const QString &field);

// "2024-06-05T09:05:00.250+02:00" ("Z" for a zero offset), milliseconds cut, not rounded.
QString isoDate(Timestamp t, const Calendar &calendar);

} // namespace pellmora::CSVExporter
