#include "Storage/StoreFileWatch.h"

#include "Platform/DataFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    enum { absent, present, unknown } kind = unknown;
    qint64 size = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    bool exists() const { return kind == present; }
};

FileState stateOf(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return { errno == ENOENT || errno == ENOTDIR ? FileState::absent : FileState::unknown };
    return { FileState::present,
             qint64(st.st_size),
             quint64(st.st_dev),
             quint64(st.st_ino),
             qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
             qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec };
}

// lstat: a dangling link is something at the path too.
bool somethingAt(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// The files SQLite has open for the connection: read through them, nothing is opened or closed.
sqlite3_file *mainFileOf(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return nullptr;
    return file;
}

sqlite3_file *logFileOf(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return nullptr;
    return file;
}

bool readAt(sqlite3_file *file, void *into, qint64 size, qint64 offset)
{
    return file->pMethods->xRead(file, into, int(size), offset) == SQLITE_OK;
}

std::optional<qint64> lengthOf(sqlite3_file *file)
{
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return std::nullopt;
    return qint64(size);
}

quint32 bigEndian32(const unsigned char *bytes)
{
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
}

// A page's sum: four lanes of eight bytes at a time, so that a file of a few hundred megabytes is
// summed at the speed it is read.
quint64 pageSum(const unsigned char *bytes, size_t size)
{
    quint64 lane[4] = { 0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL, 0x27d4eb2f165667c5ULL };
    size_t at = 0;
    for (; at + 32 <= size; at += 32)
        for (int i = 0; i < 4; ++i) {
            quint64 word;
            std::memcpy(&word, bytes + at + 8 * i, 8);
            lane[i] = (lane[i] ^ word) * 0xbf58476d1ce4e5b9ULL;
            lane[i] ^= lane[i] >> 29;
        }
    quint64 h = size;
    for (; at < size; ++at)
        h = (h ^ bytes[at]) * 0x100000001b3ULL;
    for (const quint64 l : lane)
        h = (h ^ l) * 0x94d049bb133111ebULL, h ^= h >> 31;
    return h;
}

// Each page's sum of the first `length` bytes of `file`; none when they cannot be read.
std::optional<std::vector<quint64>> pageSums(sqlite3_file *file, qint64 length, qint64 pageSize)
{
    const qint64 pages = (length + pageSize - 1) / pageSize;
    std::vector<quint64> sums(size_t(std::max<qint64>(pages, 0)));
    const qint64 perRead = std::max<qint64>(1, (1 << 20) / pageSize);
    std::vector<unsigned char> buffer(size_t(perRead * pageSize));
    for (qint64 first = 0; first < pages; first += perRead) {
        const qint64 count = std::min(perRead, pages - first);
        const qint64 bytes = std::min(count * pageSize, length - first * pageSize);
        // A short read (the file cut meanwhile) fills with zeros and says so: not read whole.
        if (!readAt(file, buffer.data(), bytes, first * pageSize))
            return std::nullopt;
        for (qint64 i = 0; i < count; ++i)
            sums[size_t(first + i)] =
                pageSum(buffer.data() + i * pageSize, size_t(std::min(pageSize, bytes - i * pageSize)));
    }
    return sums;
}

// SQLite's count of the transactions committed to the log by any connection: the third 32-bit
// word of the wal-index header at the start of the -shm (native byte order), read through the
// connection's own mapping of it. None where there is no such mapping.
std::optional<quint32> walCommits(sqlite3_file *file)
{
    if (!file || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return std::nullopt;
    volatile void *region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region)
        return std::nullopt;
    return static_cast<const volatile quint32 *>(region)[2];
}

// Whether `header` starts an SQLite database with pages of `pageSize` bytes.
bool isSQLiteHeader(const unsigned char *header, qint64 pageSize)
{
    static constexpr char magic[] = "SQLite format 3"; // with its terminating zero: 16 bytes
    if (std::memcmp(header, magic, sizeof magic) != 0)
        return false;
    const qint64 stored = (qint64(header[16]) << 8) | header[17];
    return (stored == 1 ? 65'536 : stored) == pageSize;
}

QString megabytes(qint64 bytes)
{
    return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / 1e6, 'f', bytes < 10'000'000 ? 1 : 0));
}

// The nearest folder of `path` that exists (a deleted data folder is made again at the end).
QString nearestFolder(QString folder)
{
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            break;
        folder = up;
    }
    return folder;
}

std::optional<qint64> freeBytes(const QString &folder)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0 || (fs.f_flag & ST_RDONLY) != 0)
        return std::nullopt;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

// Where a copy of a store's file may go when its folder cannot take it: the home, then the
// temporary folder.
QStringList elsewhere()
{
    QStringList folders;
    for (const QString &folder : { QDir::homePath(), QDir::tempPath() })
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && !folders.contains(folder))
            folders << folder;
    return folders;
}

// Removes what a failed copy left of itself (never anything that was there before it).
void removeCopy(const QByteArray &temporary)
{
    for (const char *suffix : { "", "-journal", "-wal", "-shm" })
        ::unlink((temporary + suffix).constData());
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

void StoreFileWatch::opened(sqlite3 *db)
{
    if (!db)
        return;
    // The connection's own commits, to tell another's from them (and the log's length after each).
    sqlite3_wal_hook(
        db,
        [](void *watch, sqlite3 *, const char *, int frames) {
            auto *self = static_cast<StoreFileWatch *>(watch);
            ++self->m_ownCommits;
            self->m_logFrames = frames;
            return SQLITE_OK;
        },
        this);
    int moved = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved)
        return;
    const QByteArray path = QFile::encodeName(m_path);
    const FileState main = stateOf(path);
    if (main.exists())
        m_own = Identity { main.device, main.inode };
    const FileState shm = stateOf(path + "-shm");
    if (shm.exists())
        m_shm = Identity { shm.device, shm.inode };
}

StoreFileWatch::Finding StoreFileWatch::look(sqlite3 *db)
{
    const Finding finding = find(db);
    // Outside the look's own read of the file, which would keep a checkpoint from copying it all.
    if (m_leaving) {
        m_leaving = false;
        return leavePath(db, m_pathTaken);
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
    if (m_place != Place::atPath)
        return lookAway(db);

    // The path no longer names the file SQLite has open (SQLite compares the inodes).
    int moved = 0;
    const bool hasMoved = sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved;
    const FileState main = stateOf(path);
    if (main.kind == FileState::unknown)
        return {}; // the folder cannot be looked into this moment
    if (!main.exists() || hasMoved) {
        m_leaving = true;
        m_pathTaken = main.exists();
        return {};
    }
    if (!m_own)
        m_own = Identity { main.device, main.inode };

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

    sqlite3_file *file = mainFileOf(db);
    if (!file)
        return {};
    // A new file's first page may still be in the log only.
    if (main.size > 0) {
        unsigned char header[100];
        if (!readAt(file, header, sizeof header, 0) || !isSQLiteHeader(header, *page))
            return { Fault::damaged, QStringLiteral("its first page is no longer an SQLite database's") };
    }

    FileState log;
    if (*m_wal && !m_logGone) {
        log = stateOf(path + "-wal");
        // SQLite keeps the -wal open and never makes it again while the connection lives.
        const std::optional<Identity> seen =
            log.exists() ? std::optional(Identity { log.device, log.inode }) : std::nullopt;
        if (log.kind == FileState::absent || (m_log && seen && *m_log != *seen)) {
            m_logGone = true;
            qWarning("Pellmora: the -wal file of %s was %s; what it held is copied into the file now, and each write "
                     "goes into it at once",
                     qUtf8Printable(m_path), log.exists() ? "replaced" : "deleted");
            return { Fault::logDeleted, log.exists() ? QStringLiteral("its -wal file was replaced")
                                                     : QStringLiteral("its -wal file was deleted") };
        }
        if (seen)
            m_log = seen;
    }
    // Pages past the file's end must all be in the log, as the latest writes. Once the -wal is
    // gone its length says nothing: the store copies each write into the file at once.
    const qint64 missing = *pageCount - (main.size + *page - 1) / *page;
    const qint64 frames = std::max<qint64>(0, log.size - 32) / (*page + 24);
    // One page more for the lock page, which is never written.
    if (!m_logGone && missing > frames + 1)
        return { Fault::damaged, QStringLiteral("the file holds %1 of its %2 pages").arg(main.size / *page).arg(*pageCount) };
    m_floor = std::max(sameWriter ? m_floor.value_or(0) : 0, main.size);

    // Changed in place (a backup copied over it, bytes overwritten in the middle): only a
    // checkpoint writes the main file, so a file stamped otherwise than the store's last
    // checkpoint left it is read whole, and each page must be as it was or one the log wrote since.
    readNewFrames(db, *page);
    // Pages of another connection's frames that no look saw may have been copied into the file:
    // only when it committed and the log started over since the last look (frames that stay in the
    // log are read by the next look, wherever they came from). Another connection's checkpoint
    // alone, however it ends the log, copies frames this look saw.
    const std::optional<quint32> commits = walCommits(file);
    const bool otherCommitted = !commits || !m_commits || *commits - *m_commits != m_ownCommits;
    const bool framesUnseen = otherCommitted && m_logStartedOver;
    m_commits = commits;
    m_ownCommits = 0;
    m_logStartedOver = false;
    const Stamp now { main.size, main.modified, main.changed };
    if (!m_stamp) {
        takeBaseline(file, now, *page);
    } else if (now != *m_stamp) {
        if (const std::optional<QString> change = changedInPlace(file, now, *page, framesUnseen))
            return { Fault::damaged, *change };
    }
    return {};
}

StoreFileWatch::Finding StoreFileWatch::leavePath(sqlite3 *db, bool somethingAtPath)
{
    // What the log holds goes into the connection's own file, wherever it is now; then the log
    // and its index leave the path, or SQLite would take them for the next file's there (it checks
    // no more than the log's own sums), and closing would delete them by name. The connection
    // keeps them open and goes on using them.
    const int copied = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    const QByteArray path = QFile::encodeName(m_path);
    const std::pair<const char *, std::optional<Identity>> companions[] = { { "-wal", m_log }, { "-shm", m_shm } };
    for (const auto &[suffix, identity] : companions) {
        const FileState state = stateOf(path + suffix);
        if (identity && state.exists() && Identity { state.device, state.inode } == *identity)
            ::unlink((path + suffix).constData());
    }
    m_logGone = true; // nothing of the log is at the path any more
    const std::optional<quint64> links = linksOfOwnFile();
    if (links && *links > 0) {
        m_place = Place::moved;
        return { Fault::moved,
                 copied == SQLITE_OK ? QStringLiteral("it was moved to another name or folder")
                                     : QStringLiteral("it was moved to another name or folder before what its -wal "
                                                      "held could be copied into it") };
    }
    m_place = Place::deleted;
    m_pathTaken = somethingAtPath;
    return { Fault::deleted,
             somethingAtPath ? QStringLiteral("another file was put in its place") : QStringLiteral("the file was deleted") };
}

StoreFileWatch::Finding StoreFileWatch::lookAway(sqlite3 *db)
{
    if (m_place != Place::deleted)
        return {};
    const FileState atPath = stateOf(QFile::encodeName(m_path));
    if (atPath.kind != FileState::unknown && atPath.exists() != m_pathTaken) {
        m_pathTaken = atPath.exists();
        if (m_pathTaken)
            return { Fault::pathTaken, QStringLiteral("another file was put where it was") };
    }
    QString detail;
    const bool room = roomForCopy(db, &detail);
    if (room == m_noRoom) {
        m_noRoom = !room;
        return { room ? Fault::roomAgain : Fault::noRoom, detail };
    }
    return {};
}

bool StoreFileWatch::roomForCopy(sqlite3 *db, QString *detail) const
{
    const std::optional<qint64> pages = Pragma(db, "PRAGMA page_count").integer();
    const std::optional<qint64> freePages = Pragma(db, "PRAGMA freelist_count").integer();
    const std::optional<qint64> page = Pragma(db, "PRAGMA page_size").integer();
    if (!pages || !freePages || !page)
        return !m_noRoom; // unknown this moment: as it was
    // The copy holds the pages in use, written with a journal of a few pages beside it.
    const qint64 needed = (*pages - *freePages) * *page + (1 << 20);
    QStringList folders { nearestFolder(QFileInfo(m_path).absolutePath()) };
    folders << elsewhere();
    QStringList free;
    for (const QString &folder : std::as_const(folders)) {
        const std::optional<qint64> bytes = freeBytes(folder);
        if (bytes && *bytes >= needed) {
            *detail = QStringLiteral("%1 free in %2").arg(megabytes(*bytes), folder);
            return true;
        }
        free << QStringLiteral("%1 in %2").arg(bytes ? megabytes(*bytes) : QStringLiteral("none"), folder);
    }
    *detail = QStringLiteral("it needs %1; free: %2").arg(megabytes(needed), free.join(QStringLiteral(", ")));
    return false;
}

std::optional<quint64> StoreFileWatch::linksOfOwnFile() const
{
    if (!m_own)
        return std::nullopt;
    // Among the process's descriptors, the one SQLite holds the file with: a look at its status
    // opens nothing.
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return std::nullopt;
    std::optional<quint64> links;
    while (const dirent *entry = ::readdir(fds)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != 0)
            continue;
        struct stat st;
        if (::fstat(int(fd), &st) == 0 && S_ISREG(st.st_mode) && quint64(st.st_dev) == m_own->device
            && quint64(st.st_ino) == m_own->inode) {
            links = quint64(st.st_nlink);
            break;
        }
    }
    ::closedir(fds);
    return links;
}

void StoreFileWatch::readNewFrames(sqlite3 *db, qint64 pageSize)
{
    sqlite3_file *log = logFileOf(db);
    const std::optional<qint64> length = log ? lengthOf(log) : std::nullopt;
    unsigned char header[32];
    if (!length || *length < 32 || !readAt(log, header, sizeof header, 0)) {
        m_logStartedOver = m_logStartedOver || m_nextFrame > 0;
        m_nextFrame = 0;
        m_logFrames = 0;
        return;
    }
    const quint32 salt[2] = { bigEndian32(header + 16), bigEndian32(header + 20) };
    if (salt[0] != m_salt[0] || salt[1] != m_salt[1]) {
        // Started over: frames are written from the first again.
        m_logStartedOver = true;
        m_salt[0] = salt[0];
        m_salt[1] = salt[1];
        m_nextFrame = 0;
    }
    const qint64 frameSize = pageSize + 24;
    while (32 + (m_nextFrame + 1) * frameSize <= *length) {
        unsigned char frame[24];
        if (!readAt(log, frame, sizeof frame, 32 + m_nextFrame * frameSize))
            break;
        // A frame of an earlier round of the log: the current one ends before it.
        if (bigEndian32(frame + 8) != salt[0] || bigEndian32(frame + 12) != salt[1])
            break;
        const quint32 pageNumber = bigEndian32(frame);
        if (pageNumber > 0) {
            if (m_written.size() <= pageNumber)
                m_written.resize(pageNumber + 1);
            m_written[pageNumber] = true;
        }
        ++m_nextFrame;
    }
    m_logFrames = m_nextFrame;
}

bool StoreFileWatch::takeBaseline(sqlite3_file *file, const Stamp &now, qint64 pageSize)
{
    std::optional<std::vector<quint64>> sums = pageSums(file, now.size, pageSize);
    if (!sums)
        return false;
    m_pageSums = std::move(*sums);
    m_stamp = now;
    return true;
}

std::optional<QString> StoreFileWatch::changedInPlace(sqlite3_file *file, const Stamp &now, qint64 pageSize,
                                                      bool framesUnseen)
{
    std::optional<std::vector<quint64>> sums = pageSums(file, now.size, pageSize);
    if (!sums)
        return std::nullopt; // cut meanwhile: the next look says so
    qint64 differing = 0;
    for (size_t i = 0; i < sums->size(); ++i) {
        const size_t pageNumber = i + 1;
        const bool written = pageNumber < m_written.size() && m_written[pageNumber];
        if (!written && (i >= m_pageSums.size() || m_pageSums[i] != (*sums)[i]))
            ++differing;
    }
    // Pages no look saw the frames of cannot be told from a change in place: what the file holds
    // now is taken as known.
    if (differing > 0 && !framesUnseen)
        return QStringLiteral("another program changed it in place: %1 of its %2 pages are not what Pellmora wrote")
            .arg(differing)
            .arg(sums->size());
    // Only pages the log wrote changed: another connection's checkpoint copied them.
    m_pageSums = std::move(*sums);
    m_stamp = now;
    return std::nullopt;
}

void StoreFileWatch::checkpointed(sqlite3 *db, bool allCopied)
{
    // A vacuum's checkpoint may have made the file shorter. One that copied only part of the log
    // (a reader held the rest) leaves that to a later checkpoint, maybe another connection's.
    const FileState main = stateOf(QFile::encodeName(m_path));
    m_floor = allCopied && main.exists() ? std::optional(main.size) : std::nullopt;
    m_floorVersion = dataVersion(db);
    if (m_place != Place::atPath || !main.exists())
        return;
    sqlite3_file *file = mainFileOf(db);
    const std::optional<qint64> page = Pragma(db, "PRAGMA page_size").integer();
    if (!file || !page || *page <= 0)
        return;
    const Stamp now { main.size, main.modified, main.changed };
    const qint64 pages = (main.size + *page - 1) / *page;
    // Before the first look (the opening's checkpoint, maybe on the caller's thread) the first
    // look learns the file; so does the next look after a read that failed.
    if (m_stamp) {
        // The pages the checkpoint may have written, read in runs.
        const size_t before = m_pageSums.size();
        m_pageSums.resize(size_t(std::max<qint64>(pages, 0)));
        std::vector<unsigned char> buffer;
        qint64 i = 0;
        bool whole = true;
        while (i < pages && whole) {
            const auto due = [&](qint64 at) {
                const size_t pageNumber = size_t(at + 1);
                return size_t(at) >= before || (pageNumber < m_written.size() && m_written[pageNumber]);
            };
            if (!due(i)) {
                ++i;
                continue;
            }
            qint64 end = i + 1;
            while (end < pages && end - i < 512 && due(end))
                ++end;
            const qint64 bytes = std::min(end * *page, main.size) - i * *page;
            buffer.resize(size_t(bytes));
            whole = readAt(file, buffer.data(), bytes, i * *page);
            for (qint64 p = i; whole && p < end; ++p)
                m_pageSums[size_t(p)] =
                    pageSum(buffer.data() + (p - i) * *page, size_t(std::min<qint64>(*page, bytes - (p - i) * *page)));
            i = end;
        }
        if (whole) {
            m_stamp = now;
        } else {
            m_pageSums.clear();
            m_stamp.reset();
        }
    }
    // Every frame copied: none of them writes the file again.
    if (allCopied)
        std::fill(m_written.begin(), m_written.end(), false);
}

QString StoreFileWatch::recoveredName(const QString &path)
{
    const QFileInfo info(path);
    return info.absoluteDir().filePath(QStringLiteral("%1-recovered-%2.%3")
                                           .arg(info.completeBaseName(),
                                                QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
                                                info.suffix()));
}

StoreFileEvent StoreFileWatch::writeBack(sqlite3 *db)
{
    StoreFileEvent event { StoreFileEvent::Kind::lost, m_path, {}, {} };
    if (m_place != Place::deleted || !db)
        return event;
    // Its own place first; beside it when another file is there (never written over) or the
    // folder cannot take it; then the home and the temporary folder, with the program's name.
    const QString beside = recoveredName(m_path);
    QStringList places { m_path, beside };
    for (const QString &folder : elsewhere())
        places << QDir(folder).filePath(QStringLiteral("Pellmora-") + QFileInfo(beside).fileName());
    QStringList failures;
    for (const QString &place : std::as_const(places)) {
        if (place == m_path && somethingAt(QFile::encodeName(place)))
            continue;
        if (place == m_path || place == beside) {
            // A data folder deleted with the file is made again.
            QString folderError;
            if (!DataFolder::ensureExists(QFileInfo(place).absolutePath(), &folderError)) {
                failures << folderError;
                continue;
            }
        }
        if (const std::optional<QString> failure = writeCopy(db, place)) {
            failures << QStringLiteral("%1: %2").arg(place, *failure);
            continue;
        }
        event.kind = StoreFileEvent::Kind::writtenBack;
        event.place = place;
        if (place == m_path)
            qWarning("Pellmora: the deleted %s was written back", qUtf8Printable(m_path));
        else
            qWarning("Pellmora: the deleted %s could not go back to its place; everything it held is in %s",
                     qUtf8Printable(m_path), qUtf8Printable(place));
        return event;
    }
    event.detail = failures.join(QStringLiteral("; "));
    qWarning("Pellmora: the deleted %s could not be written anywhere (%s); what it held is lost", qUtf8Printable(m_path),
             qUtf8Printable(event.detail));
    return event;
}

std::optional<QString> StoreFileWatch::writeCopy(sqlite3 *db, const QString &path)
{
    const QByteArray target = QFile::encodeName(path);
    if (somethingAt(target))
        return QStringLiteral("another file is there");
    const QFileInfo info(path);
    // A name of its own beside the target, so that only a whole copy ever takes the target's name.
    const auto taken = [](const QByteArray &name) {
        for (const char *suffix : { "", "-journal", "-wal", "-shm" })
            if (somethingAt(name + suffix))
                return true;
        return false;
    };
    QByteArray temporary;
    for (int attempt = 0; temporary.isEmpty() || taken(temporary); ++attempt)
        temporary = QFile::encodeName(info.absoluteDir().filePath(
            QStringLiteral(".%1.%2-%3.writing").arg(info.fileName()).arg(::getpid()).arg(attempt)));
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_bind_text(stmt, 1, temporary.constData(), int(temporary.size()), SQLITE_TRANSIENT);
    const int status = sqlite3_step(stmt);
    std::optional<QString> error;
    if (status != SQLITE_DONE)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    if (!error) {
        // On the disk before it takes the name: the copy is a file of its own, not the live one.
        const int fd = ::open(temporary.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 || ::fsync(fd) != 0)
            error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
    }
    if (!error && ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the flag: a second name, taken only when free, then the first goes.
            if (::link(temporary.constData(), target.constData()) != 0)
                error = errno == EEXIST ? QStringLiteral("another file is there") : QString::fromLocal8Bit(std::strerror(errno));
        } else {
            error = errno == EEXIST ? QStringLiteral("another file is there") : QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    removeCopy(temporary);
    if (error)
        return error;
    if (const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

} // namespace pellmora
