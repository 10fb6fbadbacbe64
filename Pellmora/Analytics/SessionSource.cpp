#include "Analytics/SessionSource.h"

#include "Storage/Database.h"
#include "Tracking/ActivityMonitor.h"

#include <QHash>

namespace pellmora {

std::optional<quint64> SessionSource::changeStamp(Timestamp, Timestamp)
{
    return std::nullopt;
}

void SessionReader::row(const StoredSessionRow &r)
{
    session(r.session());
}

void SessionSource::read(Timestamp from, Timestamp to, SessionReader &reader)
{
    const QList<ActivitySession> all = sessions(from, to);
    reader.expect(all.size());
    for (const ActivitySession &s : all)
        reader.session(s);
}

void SessionSource::read(Timestamp from, Timestamp to, const std::function<void(const ActivitySession &)> &visit)
{
    struct Visitor final : SessionReader {
        explicit Visitor(const std::function<void(const ActivitySession &)> &f) : visit(f) {}
        void session(const ActivitySession &s) override { visit(s); }
        const std::function<void(const ActivitySession &)> &visit;
    } visitor(visit);
    read(from, to, visitor);
}

DatabaseSessionSource::DatabaseSessionSource(Database &database)
    : m_database(database)
{
}

QList<ActivitySession> DatabaseSessionSource::sessions(Timestamp from, Timestamp to)
{
    // The database waits on its own queue, never on the caller's.
    return m_database.sessions(from, to);
}

void DatabaseSessionSource::read(Timestamp from, Timestamp to, SessionReader &reader)
{
    m_database.readRows(
        from, to, [&reader](const StoredSessionRow &r) { reader.row(r); }, [&reader](qint64 n) { reader.expect(n); });
}

std::optional<quint64> DatabaseSessionSource::changeStamp(Timestamp, Timestamp)
{
    return m_database.changeStamp();
}

MonitorSessionSource::MonitorSessionSource(ActivityMonitor *monitor)
    : m_monitor(monitor ? monitor : &ActivityMonitor::shared())
{
}

QList<ActivitySession> MonitorSessionSource::sessions(Timestamp from, Timestamp to)
{
    // Waits on the loop's queue and then the database's; neither calls back.
    return m_monitor->sessions(from, to);
}

void MonitorSessionSource::read(Timestamp from, Timestamp to, SessionReader &reader)
{
    m_monitor->readSessions(
        from, to, [&reader](const StoredSessionRow &r) { reader.row(r); },
        [&reader](const ActivitySession &s) { reader.session(s); }, [&reader](qint64 n) { reader.expect(n); });
}

std::optional<quint64> MonitorSessionSource::changeStamp(Timestamp, Timestamp)
{
    // A session closed and not yet written still changes the stamp once its row lands.
    size_t open = 0;
    const auto add = [&open](const LiveActivity &a) {
        open = qHashMulti(open, a.rowID.value_or(-1), a.start.secondsSince1970(), a.lastSeen.secondsSince1970(),
                          a.sample.bundleID, a.sample.title, a.sample.url.value_or(QString()), int(a.sample.kind));
    };
    if (const auto live = m_monitor->live())
        add(*live);
    for (const LiveActivity &a : m_monitor->liveAlongside())
        add(a);
    return m_monitor->database().changeStamp() ^ (quint64(open) * 0x9e3779b97f4a7c15ULL);
}

} // namespace pellmora
