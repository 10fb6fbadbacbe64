#pragma once

// What both stores do before they write anything to a file they open: find out whether it is
// theirs. A file another program made is never changed, and a full disk is told from other
// failures, so that a start on one waits for space instead of stopping.

#include <QString>
#include <QStringList>

#include <optional>

struct sqlite3;

namespace pellmora::StoreOpening {

// A store's own tables: the script that makes them (constant text) and the columns that opening
// adds to a file made by an earlier version, which such a file may lack.
struct Tables {
    const char *schemaScript = nullptr;
    QStringList addedColumns;
};

enum class Holding {
    empty,   // no file, a file of no bytes, or a database without tables: the store makes its own
    ours,    // the store's tables (perhaps an earlier version's), and maybe others beside them
    foreign, // another program's tables: left exactly as it is
};

struct Finding {
    Holding holding = Holding::empty;
    // For a foreign file, what it holds instead, for the message: "the tables notes and tags".
    QString detail;
};

// Reads the tables through `db` (a connection to the file) and decides; nothing is written.
// None when they cannot be read: the connection's error says why.
std::optional<Finding> inspect(sqlite3 *db, const Tables &tables);

// The same from the main file alone, as it lies on disk: read without a lock, without making a
// -wal or -shm file beside it and without writing anything, so that it also answers on a full
// disk. Its -wal, if any, is not read: the opening reads the file again through its own
// connection before it writes. None with SQLite's words in `error` when it cannot be read.
std::optional<Finding> inspectFile(const QString &path, const Tables &tables, QString *error);

// Before a connection that found another program's file closes: a -wal beside the file that holds
// that program's writes is not folded into it (an empty one goes as SQLite's closing removes it).
void leaveLogAsItIs(sqlite3 *db);

// Whether the last failure on `db` came from a disk without space: SQLite's "database or disk is
// full", or an input/output error whose system error says so (the -shm file of a WAL database
// cannot be made on a full disk, which SQLite calls "disk I/O error"); a quota or a file-size
// limit reached counts the same.
bool lacksSpace(sqlite3 *db);

// The words for a file SQLite refused to open as it is reached through a symbolic link (the file
// itself, or a folder on the way): links are not followed, and where the data folder comes from.
QString linkMessage(const QString &path);

// The words for a foreign file: what it is not and what it holds, naming the file.
QString foreignMessage(const QString &path, const QString &storeName, const Finding &finding);

} // namespace pellmora::StoreOpening
