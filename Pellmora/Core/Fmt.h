#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace pellmora::Fmt {

// Short texts for durations, shares, times and CPU amounts, the same in every window.
// Pure; safe from any thread. Dates and numbers follow the current locale and time zone at each call.

// "45s", "1m", "1h", "1h 5m" (seconds rounded, halves away from zero).
QString duration(double seconds);
// "0m", "59m", "1h 0m" (minutes truncated; hours always with their minutes).
QString menuBar(double seconds);
// "33%"; "0%" when total is not above 0.
QString percent(double part, double total);
// "1h focused · 10m alongside", "45s alongside"; nothing when alongside is under a second.
std::optional<QString> split(double focused, double alongside);
// "9:05 AM – 10:30 AM" in the locale's short time style.
QString timeRange(const QDateTime &start, const QDateTime &end);
// "Today", "Yesterday", else the weekday, day and abbreviated month ("Monday, Dec 8").
QString relativeDay(const QDateTime &date);
// The short time within today, else day, abbreviated month, hour and minute ("Dec 8, 9:41 AM").
QString lastSeen(const QDateTime &date);
// "1.5 s" (one fraction digit, locale digits) up to 9,999 ms; "10 s" above.
QString seconds(qint64 milliseconds);
// "25% of a core" below one core; "2.3 cores" from one on.
QString cores(double amount);
// `one` for exactly one ("1 session"), else `many` with the number for %1 ("0 sessions", "3 sessions").
QString count(qint64 n, const QString &one, const QString &many);

} // namespace pellmora::Fmt
