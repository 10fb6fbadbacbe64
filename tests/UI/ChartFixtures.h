#pragma once

#include "Analytics/Report.h"

#include <QLocale>
#include <QTimeZone>

namespace pellmora::test {

// A zone with clock changes, so that 23- and 25-hour days can be tested anywhere.
inline Calendar berlin()
{
    return Calendar(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
}

inline QLocale english()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// Local wall-clock moment in the calendar's zone.
inline Timestamp at(const Calendar &calendar, int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min, s), calendar.timeZone()));
}

inline ClassifiedSession session(qint64 id, Timestamp start, Timestamp end, ActivityCategory category = ActivityCategory::development,
                                 SessionKind kind = SessionKind::focus)
{
    ClassifiedSession s;
    s.id = id;
    s.start = start;
    s.end = end;
    s.bundleID = QStringLiteral("org.example.editor");
    s.appName = QStringLiteral("Editor");
    s.title = QStringLiteral("main.cpp");
    s.category = category;
    s.kind = kind;
    return s;
}

inline ActivityReport report(const Calendar &calendar, CalendarUnit periodUnit, Timestamp inside)
{
    const DateInterval interval = *calendar.dateInterval(periodUnit, inside);
    return ActivityReport::empty(interval, periodUnit == CalendarUnit::day ? CalendarUnit::hour : CalendarUnit::day);
}

} // namespace pellmora::test
