#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_file;

namespace pellmora {

// What happened to a store's file that the user is told of: the file taken from its place while
// the store records on, and where its copy went at the end.
struct StoreFileEvent {
    enum class Kind {
        // Deleted (or another file renamed over it): the store records on into its own file, which
        // only it still reaches, and writes it back at the end.
        deleted,
        replaced,
        // A file put at the path after the deletion: left alone; the copy goes beside it.
        pathTaken,
        // Moved to another name or folder: left there, with what its -wal held; nothing more is
        // written to it.
        moved,
        // No folder the copy could go to has room for it: what it holds is lost at the end unless
        // space is freed first (`detail`: how much is needed and where). Then room again.
        noRoom,
        roomAgain,
        // At the end: the copy is at `place` (the file's own path, or beside it, or elsewhere).
        writtenBack,
        // At the end: no copy could be made anywhere (`detail`: why); what it held is lost.
        lost,
        // At the end: what failed writes kept (a full disk) could not be written (`detail`: what).
        unsavedLost,
    };
    Kind kind = Kind::deleted;
    QString file;   // the store's path
    QString place;  // writtenBack: where the copy is
    QString detail; // for the words: sizes, reasons
};

// Looks at a store's files while the program runs, for what another program did to them that
// SQLite would meet only later, or never before a checkpoint folds the log into them: the main
// file cut short, changed in place, deleted, moved or put in its place by another, its first page
// no longer SQLite's, or its -wal deleted. Both stores use it on their queue, with their own
// connection, after each write and before every checkpoint. Every read of the files goes through
// the connection's own file handles: a descriptor of its own opened and closed on the live file
// would drop every lock the process holds on it (POSIX locks belong to the process and the file).
// A look costs a stat call, a read of the -wal's new frame headers and, only when the main file
// changed without a checkpoint of the store's, a read of the whole file.
class StoreFileWatch {
public:
    enum class Fault {
        none,
        // Cut short, a first page that is not SQLite's, or changed in place by another program:
        // left as it is.
        damaged,
        // The path no longer leads to the file and the file has no name left (deleted, or another
        // file renamed over it): its -wal and -shm leave the path, the store records on into its
        // file and writes it back at the end (writeBack()). Found once; later looks tell the
        // events below instead.
        deleted,
        // The file has another name now: what the -wal held goes into it, the -wal and -shm leave
        // the path, and nothing more is written to it.
        moved,
        // The -wal is gone (or another in its place): what it held is reachable only through the
        // connection. Found once; the store copies what it holds, and each later write, into the
        // main file at once.
        logDeleted,
        // Later news of a deleted file (see StoreFileEvent): a file put at its path, no room for
        // its copy, room again.
        pathTaken,
        noRoom,
        roomAgain,
    };
    struct Finding {
        Fault fault = Fault::none;
        QString text; // for the log: "the file was cut from 49152 to 24576 bytes"
        explicit operator bool() const { return fault != Fault::none; }
    };

    explicit StoreFileWatch(QString path);

    // What SQLite says of a file that is damaged: cut short, overwritten, or no database at all.
    static bool isDamage(int extendedCode);

    const QString &path() const { return m_path; }

    // Once the connection is open and has read the file: which file it holds (to know it later
    // wherever it went) and which -shm; from then on the watch counts the connection's commits
    // (it takes the connection's WAL hook: SQLite's automatic checkpoint must be off).
    void opened(sqlite3 *db);
    // The files of `db`'s main database as they are now; outside a write transaction.
    Finding look(sqlite3 *db);
    // After a checkpoint of `db`: with every frame of the log copied, the main file's length is
    // what it holds, and it only gets shorter by a checkpoint after the store's own vacuum. The
    // pages it wrote become what the file is known to hold.
    void checkpointed(sqlite3 *db, bool allCopied);
    // After the store's own vacuum: the file may get shorter at any checkpoint from then on.
    void forgetLength() { m_floor.reset(); }
    // How many frames the log held at the last look: the store checkpoints a long one (SQLite's
    // own automatic checkpoint is off, as it would fold the log in unlooked).
    qint64 logFrames() const { return m_logFrames; }
    static constexpr qint64 longLog = 1000;

    // Once the -wal was found gone: the store copies each write into the main file at once.
    bool logGone() const { return m_logGone; }
    // The path no longer leads to the store's file: nothing of it may be opened by its name.
    bool detached() const { return m_place != Place::atPath; }
    // The file was deleted: the store records on into it, and writeBack() puts a copy back.
    bool deleted() const { return m_place == Place::deleted; }
    // While deleted: another file is at the path now.
    bool pathTaken() const { return m_pathTaken; }

    // At closing, for a deleted file: writes a whole copy of everything `db` holds to the path,
    // or, when another file is there (never written over) or the folder cannot take it, beside it
    // under a name that says so, or in the home or temporary folder; each first under a
    // temporary name, renamed once whole. What it did, for the user.
    StoreFileEvent writeBack(sqlite3 *db);

    // A copy of everything `db` holds at `path`, which must not hold a file: written under a
    // temporary name beside it and renamed there once whole (never over a file put there
    // meanwhile); nothing of it is left when it fails. The error text when it could not be made.
    static std::optional<QString> writeCopy(sqlite3 *db, const QString &path);

    // The name a copy takes beside `path` when the path is taken: "activity-recovered-
    // 20260503-142210.sqlite".
    static QString recoveredName(const QString &path);

private:
    enum class Place { atPath, deleted, moved };
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        friend bool operator==(const Identity &, const Identity &) = default;
    };
    struct Stamp {
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds
        qint64 changed = 0;  // nanoseconds: no one sets it back
        friend bool operator==(const Stamp &, const Stamp &) = default;
    };

    // What look() finds, while a read of the file holds its lengths still.
    Finding find(sqlite3 *db);
    // The news of a file that left its path.
    Finding lookAway(sqlite3 *db);
    // The file left its path: what its -wal holds goes into it and its -wal and -shm leave the
    // path (when they are still its own).
    Finding leavePath(sqlite3 *db, bool somethingAtPath);
    // How many names the connection's file has left; none when it cannot be told.
    std::optional<quint64> linksOfOwnFile() const;
    std::optional<qint64> dataVersion(sqlite3 *db) const;
    // The bytes a whole copy needs and whether any folder it may go to has them.
    bool roomForCopy(sqlite3 *db, QString *detail) const;

    // Changed in place: the pages that differ from what the file was known to hold, beyond those
    // the -wal wrote since; none when the file is as it was.
    // With `framesUnseen`, pages that differ are taken as what the file holds now.
    std::optional<QString> changedInPlace(sqlite3_file *file, const Stamp &now, qint64 pageSize, bool framesUnseen);
    // The -wal's frames written since the last look: their pages may change in the main file.
    void readNewFrames(sqlite3 *db, qint64 pageSize);
    // Every page's sum, and the file's stamp (none when the file cannot be read whole).
    bool takeBaseline(sqlite3_file *file, const Stamp &now, qint64 pageSize);

    QString m_path;
    Place m_place = Place::atPath;
    std::optional<Identity> m_own; // the main file the connection holds
    std::optional<Identity> m_shm; // its -shm
    // The main file's length when last seen whole, and the file's data version then.
    std::optional<qint64> m_floor;
    std::optional<qint64> m_floorVersion;
    std::optional<bool> m_wal; // the journal mode, asked once
    // The -wal's identity when first seen: SQLite keeps it open for the connection's life.
    std::optional<Identity> m_log;
    bool m_logGone = false;

    // What the main file is known to hold: a sum for each page, taken when the store first looked
    // and renewed for the pages each checkpoint of the store's wrote, with the file's stamp then.
    std::vector<quint64> m_pageSums;
    std::optional<Stamp> m_stamp;
    // Commits to the log by any connection at the last look, and the connection's own since (its
    // WAL hook counts them): another connection's commits tell that frames may have gone unseen.
    std::optional<quint32> m_commits;
    quint32 m_ownCommits = 0;
    bool m_logStartedOver = false; // since the last look
    // Pages the -wal wrote since: a checkpoint may copy them into the main file. Read from the
    // frames' headers as they come; the log starts over under new salts.
    std::vector<bool> m_written;
    quint32 m_salt[2] = { 0, 0 };
    qint64 m_nextFrame = 0;
    qint64 m_logFrames = 0;

    // The path no longer leads to the file: look() takes it off the path once its read is over.
    bool m_leaving = false;
    // A deleted file's news, each said once until it changes.
    bool m_pathTaken = false;
    bool m_noRoom = false;
};

} // namespace pellmora
