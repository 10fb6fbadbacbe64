#include "Core/Fmt.h"

#include "Platform/LocaleDates.h"

#include <QLocale>
#include <QTimeZone>

#include <cmath>

namespace pellmora::Fmt {

namespace {

// Nearest whole number, halves away from zero.
qint64 rounded(double x)
{
    return std::isfinite(x) ? qint64(std::round(x)) : 0;
}

QDate localDate(const QDateTime &t, const QTimeZone &zone)
{
    return t.toTimeZone(zone).date();
}

} // namespace

QString duration(double seconds)
{
    const qint64 n = rounded(seconds);
    if (n < 60)
        return QString::number(n) + u's';
    if (n < 3600)
        return QString::number(n / 60) + u'm';
    const qint64 h = n / 3600;
    const qint64 m = n / 60 - h * 60;
    if (m == 0)
        return QString::number(h) + u'h';
    return QString::number(h) + QStringLiteral("h ") + QString::number(m) + u'm';
}

QString menuBar(double seconds)
{
    const qint64 m = std::isfinite(seconds) ? qint64(std::trunc(seconds / 60)) : 0;
    if (m > 59)
        return QString::number(m / 60) + QStringLiteral("h ") + QString::number(m % 60) + u'm';
    return QString::number(m < 0 ? 0 : m) + u'm';
}

QString percent(double part, double total)
{
    if (!(total > 0))
        return QStringLiteral("0%");
    return QString::number(rounded(part / total * 100)) + u'%';
}

std::optional<QString> split(double focused, double alongside)
{
    if (!(alongside >= 1))
        return std::nullopt;
    if (focused >= 1)
        return duration(focused) + QStringLiteral(" focused \u00B7 ") + duration(alongside)
            + QStringLiteral(" alongside");
    return duration(alongside) + QStringLiteral(" alongside");
}

QString timeRange(const QDateTime &start, const QDateTime &end)
{
    return LocaleDates::shortTime(start) + QStringLiteral(" \u2013 ") + LocaleDates::shortTime(end);
}

QString relativeDay(const QDateTime &date)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate day = localDate(date, zone);
    const QDate today = localDate(QDateTime::currentDateTimeUtc(), zone);
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return LocaleDates::format(date, QStringLiteral("EEEEdMMM"), QLocale(), zone);
}

QString lastSeen(const QDateTime &date)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (localDate(date, zone) == localDate(QDateTime::currentDateTimeUtc(), zone))
        return LocaleDates::shortTime(date, QLocale(), zone);
    return LocaleDates::format(date, QStringLiteral("dMMMjmm"), QLocale(), zone);
}

QString seconds(qint64 milliseconds)
{
    if (milliseconds > 9999)
        return QString::number(milliseconds / 1000) + QStringLiteral(" s");
    return QLocale().toString(double(milliseconds) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

QString cores(double amount)
{
    if (amount < 1)
        return QString::number(rounded(amount * 100)) + QStringLiteral("% of a core");
    return QLocale().toString(amount, 'f', 1) + QStringLiteral(" cores");
}

QString count(qint64 n, const QString &one, const QString &many)
{
    return n == 1 ? one : many.arg(n);
}

} // namespace pellmora::Fmt
