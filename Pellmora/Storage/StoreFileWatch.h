#pragma once

#include <QString>

#include <optional>
#include <utility>

struct sqlite3;

namespace pellmora {

// Looks at a store's files while the program runs, for what another program did to them that
// SQLite would meet only later, or never before a checkpoint folds the log into them: the main
// file cut short, deleted or put in its place by another, its first page no longer SQLite's, or
// its -wal deleted. Both stores use it on their queue, with their own connection, after each
// write and before every checkpoint; a look costs a few stat calls and one 100-byte read.
class StoreFileWatch {
public:
    enum class Fault {
        none,
        damaged,    // cut short, or a first page that is not SQLite's: left as it is
        deleted,    // nothing at the path any more: the connection alone still holds the file
        // Another file at the path: the connection's own is elsewhere or gone. What the log held
        // goes into the connection's own file, and the log leaves the path at once.
        replaced,
        // The -wal is gone (or another in its place): what it held is reachable only through the
        // connection. Found once; the store copies what it holds, and each later write, into the
        // main file at once.
        logDeleted,
    };
    struct Finding {
        Fault fault = Fault::none;
        QString text; // for the log: "the file was cut from 49152 to 24576 bytes"
        explicit operator bool() const { return fault != Fault::none; }
    };

    explicit StoreFileWatch(QString path);

    // The finding of a main file deleted under the store.
    static QString deletedText() { return QStringLiteral("the file was deleted"); }

    // What SQLite says of a file that is damaged: cut short, overwritten, or no database at all.
    static bool isDamage(int extendedCode);

    const QString &path() const { return m_path; }

    // The files of `db`'s main database as they are now; outside a write transaction.
    Finding look(sqlite3 *db);
    // After a checkpoint of `db`: with every frame of the log copied, the main file's length is
    // what it holds, and it only gets shorter by a checkpoint after the store's own vacuum.
    void checkpointed(sqlite3 *db, bool allCopied);
    // After the store's own vacuum: the file may get shorter at any checkpoint from then on,
    // SQLite's own automatic one (once the log holds 1,000 pages) included.
    void forgetLength() { m_floor.reset(); }

    // Once the -wal was found gone: the store copies each write into the main file at once.
    bool logGone() const { return m_logGone; }
    // After the main file was found deleted, at closing: writes a copy of everything `db` holds
    // where the file was, unless something is there by then (never written over); the folder is
    // made again when it is gone. Logs what it did.
    void writeBackIfDeleted(sqlite3 *db);

    // A copy of everything `db` holds at `path`, which must not hold a file; the error text when
    // it could not be made.
    static std::optional<QString> writeCopy(sqlite3 *db, const QString &path);

private:
    // What look() finds, while a read of the file holds its lengths still.
    Finding find(sqlite3 *db);
    std::optional<qint64> dataVersion(sqlite3 *db) const;

    QString m_path;
    // The main file's length when last seen whole, and the file's data version then.
    std::optional<qint64> m_floor;
    std::optional<qint64> m_floorVersion;
    std::optional<bool> m_wal; // the journal mode, asked once
    // The -wal's identity when first seen: SQLite keeps it open for the connection's life.
    std::optional<std::pair<quint64, quint64>> m_log;
    bool m_logGone = false;
    bool m_deleted = false;
};

} // namespace pellmora
