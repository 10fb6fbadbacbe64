#include "Storage/StoreFileWatch.h"

#include "Platform/DataFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pellmora {

namespace {

// Finalizes on every path out.
class Pragma {
public:
    Pragma(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Pragma() { sqlite3_finalize(m_stmt); }
    Pragma(const Pragma &) = delete;
    Pragma &operator=(const Pragma &) = delete;

    // The first row's first column, when there is one.
    std::optional<qint64> integer()
    {
        if (!m_stmt || sqlite3_step(m_stmt) != SQLITE_ROW)
            return std::nullopt;
        return sqlite3_column_int64(m_stmt, 0);
    }
    std::optional<QByteArray> text()
    {
        if (!m_stmt || sqlite3_step(m_stmt) != SQLITE_ROW)
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, 0)));
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

struct FileState {
    bool exists = false;
    qint64 size = 0;
    std::pair<quint64, quint64> id;
};

FileState stateOf(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return {};
    return { true, qint64(st.st_size), { quint64(st.st_dev), quint64(st.st_ino) } };
}

// Whether the file starts as an SQLite database with pages of `pageSize` bytes; a file shorter
// than the header does not.
bool headerIsSQLite(const QByteArray &path, qint64 pageSize)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return true; // gone or unreadable this moment: the other looks tell
    unsigned char header[100];
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    if (got != ssize_t(sizeof header))
        return false;
    static constexpr char magic[] = "SQLite format 3"; // with its terminating zero: 16 bytes
    if (std::memcmp(header, magic, sizeof magic) != 0)
        return false;
    const qint64 stored = (qint64(header[16]) << 8) | header[17];
    return (stored == 1 ? 65'536 : stored) == pageSize;
}

} // namespace

bool StoreFileWatch::isDamage(int extendedCode)
{
    const int primary = extendedCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || extendedCode == SQLITE_IOERR_SHORT_READ;
}

StoreFileWatch::StoreFileWatch(QString path)
    : m_path(std::move(path))
{
}

std::optional<qint64> StoreFileWatch::dataVersion(sqlite3 *db) const
{
    return Pragma(db, "PRAGMA data_version").integer();
}

StoreFileWatch::Finding StoreFileWatch::look(sqlite3 *db)
{
    const Finding finding = find(db);
    if (finding.fault == Fault::replaced) {
        // A log left beside another database would be taken for its own by the next connection
        // to it (SQLite checks no more than the log's own sums): what it holds goes into the
        // connection's own file, wherever that is now, and the emptied log leaves the path.
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        const QByteArray logPath = QFile::encodeName(m_path) + "-wal";
        const FileState log = stateOf(logPath);
        if (m_log && log.exists && log.id == *m_log && log.size == 0)
            ::unlink(logPath.constData());
    }
    return finding;
}

StoreFileWatch::Finding StoreFileWatch::find(sqlite3 *db)
{
    if (!db)
        return {};
    const QByteArray path = QFile::encodeName(m_path);
    // The page count's statement holds a read of the file while the lengths are taken: no other
    // connection's checkpoint moves them under it. It also opens the -wal when nothing read yet.
    Pragma pages(db, "PRAGMA page_count");
    Pragma pageSize(db, "PRAGMA page_size");
    const std::optional<qint64> pageCount = pages.integer();
    const std::optional<qint64> page = pageSize.integer();
    if (!pageCount || !page || *page <= 0)
        return {}; // the statements failed: reads tell
    if (!m_wal) {
        const std::optional<QByteArray> mode = Pragma(db, "PRAGMA journal_mode").text();
        if (!mode)
            return {};
        m_wal = *mode == "wal";
    }

    // The path no longer names the file SQLite has open (SQLite compares the inodes).
    int moved = 0;
    const bool hasMoved = sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved;
    const FileState main = stateOf(path);
    if (!main.exists) {
        m_deleted = true;
        return { Fault::deleted, deletedText() };
    }
    if (hasMoved)
        return { Fault::replaced, QStringLiteral("another file was put in its place") };

    const std::optional<qint64> version = dataVersion(db);
    if (!version)
        return {};
    // Only a checkpoint writes the main file, and only a vacuum's makes it shorter: a file
    // shorter than last seen was cut by another program, and a checkpoint would fill the gap with
    // zeros. A commit by another connection (its own vacuum) makes the last length unknown.
    const bool sameWriter = version == m_floorVersion;
    m_floorVersion = version;
    if (sameWriter && m_floor && main.size < *m_floor)
        return { Fault::damaged, QStringLiteral("the file was cut from %1 to %2 bytes").arg(*m_floor).arg(main.size) };

    // A new file's first page may still be in the log only.
    if (main.size > 0 && !headerIsSQLite(path, *page))
        return { Fault::damaged, QStringLiteral("its first page is no longer an SQLite database's") };

    FileState log;
    if (*m_wal && !m_logGone) {
        log = stateOf(path + "-wal");
        // SQLite keeps the -wal open and never makes it again while the connection lives.
        if (!log.exists || (m_log && *m_log != log.id)) {
            m_logGone = true;
            qWarning("Pellmora: the -wal file of %s was %s; what it held is copied into the file now, and each write "
                     "goes into it at once",
                     qUtf8Printable(m_path), log.exists ? "replaced" : "deleted");
            return { Fault::logDeleted, log.exists ? QStringLiteral("its -wal file was replaced")
                                                   : QStringLiteral("its -wal file was deleted") };
        }
        m_log = log.id;
    }
    // Pages past the file's end must all be in the log, as the latest writes. Once the -wal is
    // gone its length says nothing: the store copies each write into the file at once.
    const qint64 missing = *pageCount - (main.size + *page - 1) / *page;
    const qint64 frames = std::max<qint64>(0, log.size - 32) / (*page + 24);
    // One page more for the lock page, which is never written.
    if (!m_logGone && missing > frames + 1)
        return { Fault::damaged, QStringLiteral("the file holds %1 of its %2 pages").arg(main.size / *page).arg(*pageCount) };
    m_floor = std::max(sameWriter ? m_floor.value_or(0) : 0, main.size);
    return {};
}

void StoreFileWatch::checkpointed(sqlite3 *db, bool allCopied)
{
    // A vacuum's checkpoint may have made the file shorter. One that copied only part of the log
    // (a reader held the rest) leaves that to a later checkpoint, maybe another connection's.
    const FileState main = stateOf(QFile::encodeName(m_path));
    m_floor = allCopied && main.exists ? std::optional(main.size) : std::nullopt;
    m_floorVersion = dataVersion(db);
}

void StoreFileWatch::writeBackIfDeleted(sqlite3 *db)
{
    if (!m_deleted || !db)
        return;
    m_deleted = false;
    if (const auto failure = writeCopy(db, m_path))
        qWarning("Pellmora: the deleted %s could not be written back (%s)", qUtf8Printable(m_path), qUtf8Printable(*failure));
    else
        qWarning("Pellmora: the deleted %s was written back", qUtf8Printable(m_path));
}

std::optional<QString> StoreFileWatch::writeCopy(sqlite3 *db, const QString &path)
{
    QString folderError;
    if (!DataFolder::ensureExists(QFileInfo(path).absolutePath(), &folderError))
        return folderError;
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return QStringLiteral("another file is there");
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
    const QByteArray target = QFile::encodeName(path);
    sqlite3_bind_text(stmt, 1, target.constData(), int(target.size()), SQLITE_TRANSIENT);
    const int status = sqlite3_step(stmt);
    std::optional<QString> error;
    if (status != SQLITE_DONE)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return error;
}

} // namespace pellmora
