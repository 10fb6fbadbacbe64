#pragma once

#include "Analytics/Report.h"

#include <QDateTime>
#include <QTimeZone>

namespace pellmora::test {

inline const QTimeZone berlin("Europe/Berlin");

// A moment given as wall-clock time in `zone`.
inline Timestamp at(int y, int mo, int d, int h = 0, int mi = 0, double s = 0, const QTimeZone &zone = berlin)
{
    const QDateTime dt(QDate(y, mo, d), QTime(h, mi), zone);
    return Timestamp::fromDateTime(dt) + s;
}

inline ActivitySession session(qint64 id, Timestamp start, double seconds, const QString &bundleID,
                               const QString &title = {}, std::optional<QString> url = std::nullopt,
                               std::optional<QString> domain = std::nullopt,
                               SessionKind kind = SessionKind::focus, std::optional<QString> project = std::nullopt)
{
    ActivitySession s;
    s.id = id;
    s.start = start;
    s.end = start + seconds;
    s.bundleID = bundleID;
    s.appName = bundleID.section(u'.', -1);
    s.title = title;
    s.url = std::move(url);
    s.domain = std::move(domain);
    s.project = std::move(project);
    s.kind = kind;
    return s;
}

inline ClassifiedSession classified(qint64 id, Timestamp start, double seconds, const QString &bundleID,
                                    const QString &title = {}, std::optional<QString> url = std::nullopt,
                                    std::optional<QString> domain = std::nullopt,
                                    ActivityCategory category = ActivityCategory::other,
                                    SessionKind kind = SessionKind::focus)
{
    const ActivitySession s = session(id, start, seconds, bundleID, title, std::move(url), std::move(domain), kind);
    return ClassifiedSession { s.id, s.start, s.end, s.bundleID, s.appName, s.title, s.url, s.domain,
                               std::nullopt, category, s.kind };
}

} // namespace pellmora::test
