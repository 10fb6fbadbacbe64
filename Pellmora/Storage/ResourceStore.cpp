#include "Storage/ResourceStoreConnection.h"

#include "Platform/DataFolder.h"
#include "Platform/SerialQueue.h"

#include <QFile>
#include <QFileInfo>

namespace pellmora {

using Statement = ResourceStore::Connection::Statement;

QString ResourceStore::defaultPath()
{
    return DataFolder::path() + QStringLiteral("/resources.sqlite");
}

namespace {
std::atomic<ResourceStore *> g_sharedResourceStore {nullptr};
std::mutex g_reasonMutex;
QString g_unavailableReason; // under g_reasonMutex
} // namespace

ResourceStore *ResourceStore::shared()
{
    static ResourceStore *instance = [] {
        QString error;
        std::unique_ptr<ResourceStore> store = open(defaultPath(), &error);
        if (!store) {
            qWarning("Pellmora: resource log unavailable: %s", qUtf8Printable(error));
            std::lock_guard lock(g_reasonMutex);
            g_unavailableReason = error;
        }
        g_sharedResourceStore.store(store.get());
        return store.release(); // lives for the rest of the process; closeShared() closes it
    }();
    return instance;
}

QString ResourceStore::sharedUnavailableReason()
{
    std::lock_guard lock(g_reasonMutex);
    return g_unavailableReason;
}

bool ResourceStore::sharedFails()
{
    if (ResourceStore *store = g_sharedResourceStore.load())
        return !store->isSaving();
    return !sharedUnavailableReason().isEmpty();
}

void ResourceStore::closeShared()
{
    if (ResourceStore *store = g_sharedResourceStore.load())
        store->close();
}

std::unique_ptr<ResourceStore> ResourceStore::open(const QString &path, QString *error)
{
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return nullptr;
    };

    QString folderError;
    if (!DataFolder::ensureExists(QFileInfo(path).absolutePath(), &folderError))
        return fail(folderError);

    // Nothing is written to a file before it is known to be ours or empty: first the main file as
    // it lies on disk, read without writing anything (and so also on a full disk).
    {
        // That read takes no lock: a file another connection is checkpointing into may read torn.
        // What it cannot read, the connection below reads again with its locks and its -wal.
        const auto onDisk = StoreOpening::inspectFile(path, Connection::tables(), nullptr);
        if (onDisk && onDisk->holding == StoreOpening::Holding::foreign)
            return fail(StoreOpening::foreignMessage(path, QStringLiteral("resource log"), *onDisk));
    }

    auto connection = std::make_unique<Connection>();
    const QByteArray nativePath = QFile::encodeName(path);
    // The connection is used by one thread at a time (opening here, then only the queue), so
    // SQLite's per-call connection mutex would only cost: a third of a month's summary.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(nativePath.constData(), &connection->db, flags, nullptr) != SQLITE_OK) {
        const char *message = connection->db ? sqlite3_errmsg(connection->db) : nullptr;
        const QString text = sqlite3_extended_errcode(connection->db) == SQLITE_CANTOPEN_SYMLINK
            ? StoreOpening::linkMessage(path)
            : message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
        return fail(QStringLiteral("Could not open database: ") + text);
    }
    sqlite3_busy_timeout(connection->db, 3000);

    if (auto failure = connection->setUp())
        return fail(QStringLiteral("Database error: ") + *failure);

    return std::unique_ptr<ResourceStore>(new ResourceStore(path, std::move(connection)));
}

ResourceStore::ResourceStore(QString path, std::unique_ptr<Connection> connection)
    : m_path(std::move(path))
    , m_connection(std::move(connection))
    , m_queue(std::make_unique<SerialQueue>("Pellmora.resourceStore"))
    , m_readers(std::make_unique<Readers>(m_path))
{
    m_connection->watch = std::make_unique<StoreFileWatch>(m_path);
    if (m_connection->setUpWhole)
        m_connection->watch->opened(m_connection->db);
}

ResourceStore::~ResourceStore()
{
    close();
    m_readers.reset();
    m_queue.reset();
}

void ResourceStore::close()
{
    // Readers first: a checkpoint cannot empty a log that an open read still uses.
    m_readers->closeAll();
    m_queue->sync([c = m_connection.get()] {
        c->writeKept(); // the last chance for what failed writes kept
        c->tellKeptLost();
        c->close(true);
    });
}

bool ResourceStore::isSaving() const
{
    return m_connection->saving.load() && m_connection->keptRows.load() == 0 && !m_connection->damageKnown.load()
        && !m_connection->noRoomForCopy.load();
}

void ResourceStore::setCheckpointInterval(double seconds)
{
    m_queue->sync([&] { m_connection->checkpointInterval = seconds; });
}

void ResourceStore::setMonotonicClock(std::function<double()> clock)
{
    m_queue->sync([&] {
        m_connection->clock = std::move(clock);
        m_connection->lastCheckpoint.reset();
    });
}

ResourceStore::Readers::Readers(const QString &path)
    : m_path(QFile::encodeName(path))
{
}

ResourceStore::Readers::~Readers() = default;

std::unique_ptr<ResourceStore::Connection> ResourceStore::Readers::take()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return nullptr;
        if (!m_free.empty()) {
            std::unique_ptr<Connection> reader = std::move(m_free.back());
            m_free.pop_back();
            return reader;
        }
    }
    auto reader = std::make_unique<Connection>();
    // Each connection is used by one thread at a time, as the queue's is.
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(m_path.constData(), &reader->db, flags, nullptr) != SQLITE_OK)
        return nullptr; // the connection closes what was opened
    sqlite3_busy_timeout(reader->db, 3000);
    return reader;
}

void ResourceStore::Readers::give(std::unique_ptr<Connection> connection)
{
    // As many stay open as the page's loads use at once; more close.
    constexpr size_t kept = 4;
    std::lock_guard lock(m_mutex);
    if (m_free.size() < kept && !m_closed)
        m_free.push_back(std::move(connection));
}

void ResourceStore::Readers::closeAll()
{
    std::vector<std::unique_ptr<Connection>> closing;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        closing.swap(m_free);
    }
}

void ResourceStore::flush()
{
    m_queue->sync([] {});
}

void ResourceStore::checkInBackground(std::function<void(bool, const QString &)> done)
{
    m_queue->async([c = m_connection.get(), done = std::move(done)] { c->check(done); });
}

void ResourceStore::Connection::check(std::function<void(bool, const QString &)> done)
{
    if (!db)
        return; // closed
    if (!setUpWhole) {
        pendingCheck = std::move(done); // a full disk: checked once the setup is done
        return;
    }
    QString finding;
    {
        // The first problem only: enough to know, and it bounds the work on a wrecked file.
        Statement quick(*this, "PRAGMA quick_check(1)");
        finding = quick && quick.next() ? quick.text(0) : resourcecolumns::errorText(db);
    }
    const bool passed = finding == QLatin1String("ok");
    if (!passed) {
        if (!std::exchange(damageLogged, true))
            qWarning("Pellmora resource log SQL error: the resource log failed its check (%s); it is left as it is",
                qUtf8Printable(finding.simplified()));
        markDamaged(finding);
    }
    if (done)
        done(passed, finding);
}

void ResourceStore::setDamageHandler(std::function<void(const QString &finding)> handler)
{
    m_queue->sync([&] {
        Connection *c = m_connection.get();
        c->damageHandler = std::move(handler);
        if (c->damageKnown.load() && c->damageHandler && !std::exchange(c->damageTold, true))
            c->damageHandler(QStringLiteral("the database is damaged"));
    });
}

void ResourceStore::setFailureHandler(std::function<void(const QString &reason)> handler)
{
    m_queue->sync([&] {
        Connection *c = m_connection.get();
        c->failureHandler = std::move(handler);
        // A start on a full disk was said before anyone listened.
        if (!c->setUpWhole && c->failureHandler && !std::exchange(c->failureTold, true))
            c->failureHandler(QStringLiteral("database or disk is full"));
    });
}

void ResourceStore::setFileEventHandler(std::function<void(const StoreFileEvent &)> handler)
{
    m_queue->sync([&] {
        Connection *c = m_connection.get();
        c->fileEventHandler = std::move(handler);
        if (c->fileEventHandler)
            for (const StoreFileEvent &event : std::exchange(c->waitingEvents, {}))
                c->fileEventHandler(event);
    });
}

int64_t ResourceStore::fileSize()
{
    return fileSize(defaultPath());
}

int64_t ResourceStore::fileSize(const QString &databasePath)
{
    int64_t total = 0;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QFileInfo info(databasePath + QLatin1String(suffix));
        if (info.exists())
            total += info.size();
    }
    return total;
}

} // namespace pellmora
