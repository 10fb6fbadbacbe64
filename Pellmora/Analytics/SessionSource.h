#pragma once

#include "Core/Models.h"

#include <QList>

#include <functional>
#include <optional>

namespace pellmora {

class ActivityMonitor;
class Database;

// Where report loads read the sessions of a period: the stored rows plus, once the capture loop
// hands them out, the still-open sessions. Called from worker threads, so implementations must be
// safe there.
class SessionSource {
public:
    virtual ~SessionSource() = default;
    // Sessions that overlap [from, to), unclipped, in any order.
    virtual QList<ActivitySession> sessions(Timestamp from, Timestamp to) = 0;
    // The same sessions handed to `visit` one at a time, in the order sessions() gives them; a
    // session is valid only during its call. A source that can reads them as they come and makes
    // no list (a month may hold a million); by default it is sessions() walked. What `visit`
    // throws reaches the caller.
    virtual void read(Timestamp from, Timestamp to, const std::function<void(const ActivitySession &)> &visit);
    // A cheap number that differs whenever sessions() might answer differently for [from, to);
    // none when the source cannot tell (every read is then taken as new).
    virtual std::optional<quint64> changeStamp(Timestamp from, Timestamp to);
};

// The stored sessions of the activity database.
class DatabaseSessionSource final : public SessionSource {
public:
    explicit DatabaseSessionSource(Database &database);
    QList<ActivitySession> sessions(Timestamp from, Timestamp to) override;
    void read(Timestamp from, Timestamp to, const std::function<void(const ActivitySession &)> &visit) override;
    std::optional<quint64> changeStamp(Timestamp from, Timestamp to) override;

private:
    Database &m_database;
};

// The stored sessions plus the capture loop's open ones: what reports and exports read.
class MonitorSessionSource final : public SessionSource {
public:
    // ActivityMonitor::shared() when none is given.
    explicit MonitorSessionSource(ActivityMonitor *monitor = nullptr);
    QList<ActivitySession> sessions(Timestamp from, Timestamp to) override;
    void read(Timestamp from, Timestamp to, const std::function<void(const ActivitySession &)> &visit) override;
    // The database's stamp with the open sessions as the loop last published them.
    std::optional<quint64> changeStamp(Timestamp from, Timestamp to) override;

private:
    ActivityMonitor *m_monitor;
};

} // namespace pellmora
