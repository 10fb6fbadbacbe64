#pragma once

#include "Core/Models.h"

#include <QList>

#include <functional>
#include <optional>

namespace pellmora {

class ActivityMonitor;
class Database;
struct StoredSessionRow;

// What a read hands its sessions to, one at a time.
class SessionReader {
public:
    virtual ~SessionReader() = default;
    // A session, valid only during the call.
    virtual void session(const ActivitySession &s) = 0;
    // A stored row (see StoredSessionRow: its texts stay at their addresses until the read
    // ends); by default made into a session.
    virtual void row(const StoredSessionRow &r);
    // Told, when the source knows, before the first session how many at most will come.
    virtual void expect(qint64 sessions) { Q_UNUSED(sessions); }
};

// Where report loads read the sessions of a period: the stored rows plus, once the capture loop
// hands them out, the still-open sessions. Called from worker threads, so implementations must be
// safe there.
class SessionSource {
public:
    virtual ~SessionSource() = default;
    // Sessions that overlap [from, to), unclipped, in any order.
    virtual QList<ActivitySession> sessions(Timestamp from, Timestamp to) = 0;
    // The same sessions handed to `reader` one at a time, in any order. A source that can reads
    // them as they come and makes no list (a month may hold a million); by default it is
    // sessions() walked. What the reader throws reaches the caller.
    virtual void read(Timestamp from, Timestamp to, SessionReader &reader);
    // read() with every session handed to `visit`.
    void read(Timestamp from, Timestamp to, const std::function<void(const ActivitySession &)> &visit);
    // A cheap number that differs whenever sessions() might answer differently for [from, to);
    // none when the source cannot tell (every read is then taken as new).
    virtual std::optional<quint64> changeStamp(Timestamp from, Timestamp to);
};

// The stored sessions of the activity database.
class DatabaseSessionSource final : public SessionSource {
public:
    explicit DatabaseSessionSource(Database &database);
    QList<ActivitySession> sessions(Timestamp from, Timestamp to) override;
    void read(Timestamp from, Timestamp to, SessionReader &reader) override;
    using SessionSource::read;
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
    void read(Timestamp from, Timestamp to, SessionReader &reader) override;
    using SessionSource::read;
    // The database's stamp with the open sessions as the loop last published them.
    std::optional<quint64> changeStamp(Timestamp from, Timestamp to) override;

private:
    ActivityMonitor *m_monitor;
};

} // namespace pellmora
