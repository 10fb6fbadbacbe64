#include "Analytics/SessionSource.h"

#include "Storage/Database.h"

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

} // namespace pellmora
