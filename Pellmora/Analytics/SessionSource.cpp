#include "Analytics/SessionSource.h"

#include "Storage/Database.h"
#include "Tracking/ActivityMonitor.h"

namespace pellmora {

DatabaseSessionSource::DatabaseSessionSource(Database &database)
    : m_database(database)
{
}

QList<ActivitySession> DatabaseSessionSource::sessions(Timestamp from, Timestamp to)
{
    // The database waits on its own queue, never on the caller's.
    return m_database.sessions(from, to);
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

} // namespace pellmora
