#pragma once

// Reports for the dashboard pages' tests, made by hand so each case shows exactly what it needs.
#include "Analytics/Report.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace pellmora::test {

inline const Calendar &calendar()
{
    static const Calendar c = Calendar::current();
    return c;
}

// A local moment in the user's zone.
inline Timestamp at(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min, s), calendar().timeZone()));
}

inline TimelineEntry entry(qint64 id, Timestamp start, double active, const QString &title)
{
    TimelineEntry e;
    e.id = id;
    e.start = start;
    e.end = start + active;
    e.active = active;
    e.title = title;
    return e;
}

// An entry with an address (none when null) and a domain.
inline TimelineEntry entry(qint64 id, Timestamp start, double active, const QString &title, const char *url,
                           const QString &domain)
{
    TimelineEntry e = entry(id, start, active, title);
    if (url)
        e.url = QString::fromUtf8(url);
    e.domain = domain;
    return e;
}

inline TimelineBlock block(qint64 id, const QString &app, Timestamp start, double active,
                           std::vector<TimelineEntry> entries = {}, SessionKind kind = SessionKind::focus,
                           ActivityCategory category = ActivityCategory::development)
{
    TimelineBlock b;
    b.id = id;
    b.bundleID = QStringLiteral("org.example.") + app.toLower();
    b.appName = app;
    b.start = start;
    b.end = start + active;
    b.active = active;
    b.kind = kind;
    b.category = category;
    if (entries.empty())
        entries.push_back(entry(id * 100, start, active, app + QStringLiteral(" window")));
    b.entries = std::move(entries);
    b.headline = b.entries.front().title;
    return b;
}

inline VideoUsage video(const QString &id, double duration, double alongside, qint64 views,
                        Timestamp last = at(2026, 3, 9, 10), bool isShort = false)
{
    VideoUsage v;
    v.videoID = id;
    v.title = QStringLiteral("Video ") + id;
    v.url = QStringLiteral("https://www.youtube.com/watch?v=") + id;
    v.duration = duration;
    v.alongside = alongside;
    v.views = views;
    v.isShort = isShort;
    v.firstWatched = at(2026, 3, 9, 8);
    v.lastWatched = last;
    return v;
}

// A report of the blocks (in any order; the report keeps them by start), its times summed.
inline std::shared_ptr<const ActivityReport> timelineReport(std::vector<TimelineBlock> blocks)
{
    auto r = std::make_shared<ActivityReport>();
    std::stable_sort(blocks.begin(), blocks.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    for (const TimelineBlock &b : blocks) {
        // The sessions behind the block, for the day strips.
        ClassifiedSession session;
        session.id = b.id;
        session.start = b.start;
        session.end = b.end;
        session.bundleID = b.bundleID;
        session.appName = b.appName;
        session.title = b.headline;
        session.category = b.category;
        session.kind = b.kind;
        (b.kind == SessionKind::focus ? r->sessions : r->alongsideSessions).push_back(session);
        if (b.kind == SessionKind::focus)
            r->total += b.active;
        else if (b.kind == SessionKind::watching)
            r->watchingTime += b.active;
        else
            r->listeningTime += b.active;
    }
    if (!blocks.empty()) {
        r->interval = {calendar().startOfDay(blocks.front().start), calendar().startOfDay(blocks.back().start) + 86400};
        r->granularity = CalendarUnit::day;
    }
    r->blocks = std::move(blocks);
    return r;
}

} // namespace pellmora::test
