#include "Storage/StoreOpening.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <map>
#include <mutex>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace pellmora::StoreOpening {

namespace {

// Every schema object but SQLite's own (sqlite_sequence and the like).
constexpr const char *objectsSql
    = "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name";
constexpr const char *columnsSql = "SELECT name FROM pragma_table_info(?1)";

class Statement {
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt *get() const { return m_stmt; }
    QString text(int column) const
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column)) : QString();
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// Column names, lower case (SQLite compares names without case); none when they cannot be read.
std::optional<QSet<QString>> columnsOf(sqlite3 *db, const QString &table)
{
    Statement info(db, columnsSql);
    if (!info)
        return std::nullopt;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(info.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    QSet<QString> names;
    int step;
    while ((step = sqlite3_step(info.get())) == SQLITE_ROW)
        names.insert(info.text(0).toLower());
    if (step != SQLITE_DONE)
        return std::nullopt;
    return names;
}

// The store's tables as its script makes them, each with the columns any file of it holds.
using Shape = std::map<QString, QSet<QString>>;

Shape shapeOf(const Tables &tables)
{
    static std::mutex mutex;
    static QHash<const char *, Shape> made;
    std::lock_guard lock(mutex);
    if (const auto known = made.constFind(tables.schemaScript); known != made.constEnd())
        return *known;
    Shape shape;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK
        && sqlite3_exec(db, tables.schemaScript, nullptr, nullptr, nullptr) == SQLITE_OK) {
        QStringList names;
        {
            Statement objects(db, objectsSql);
            while (objects && sqlite3_step(objects.get()) == SQLITE_ROW)
                if (objects.text(0) == QLatin1String("table"))
                    names << objects.text(1);
        }
        for (const QString &name : names) {
            QSet<QString> columns = columnsOf(db, name).value_or(QSet<QString>());
            for (const QString &added : tables.addedColumns)
                columns.remove(added.toLower());
            shape[name.toLower()] = columns;
        }
    }
    sqlite3_close_v2(db);
    made.insert(tables.schemaScript, shape);
    return shape;
}

QString listed(QStringList names)
{
    for (QString &name : names)
        name = QStringLiteral("“%1”").arg(name);
    constexpr int shown = 5;
    if (names.size() > shown) {
        const qsizetype more = names.size() - shown;
        names = names.mid(0, shown);
        names << QStringLiteral("%1 more").arg(more);
    }
    if (names.size() == 1)
        return names.first();
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace

std::optional<Finding> inspect(sqlite3 *db, const Tables &tables)
{
    const Shape shape = shapeOf(tables);
    QStringList tableNames;
    QStringList others; // indexes, views and triggers
    {
        Statement objects(db, objectsSql);
        if (!objects)
            return std::nullopt;
        int step;
        while ((step = sqlite3_step(objects.get())) == SQLITE_ROW)
            (objects.text(0) == QLatin1String("table") ? tableNames : others) << objects.text(1);
        if (step != SQLITE_DONE)
            return std::nullopt;
    }
    if (tableNames.isEmpty() && others.isEmpty())
        return Finding { Holding::empty, {} };

    int ours = 0;
    for (const QString &table : std::as_const(tableNames)) {
        const auto own = shape.find(table.toLower());
        if (own == shape.end())
            continue;
        const std::optional<QSet<QString>> present = columnsOf(db, table);
        if (!present)
            return std::nullopt;
        QStringList missing;
        for (const QString &column : own->second)
            if (!present->contains(column))
                missing << column;
        if (!missing.isEmpty()) {
            missing.sort();
            return Finding { Holding::foreign,
                             QStringLiteral("a table %1 without the column%2 %3")
                                 .arg(listed({ table }), missing.size() == 1 ? QString() : QStringLiteral("s"),
                                      listed(missing)) };
        }
        ++ours;
    }
    if (ours > 0)
        return Finding { Holding::ours, {} };
    if (tableNames.isEmpty())
        return Finding { Holding::foreign, QStringLiteral("no tables but %1").arg(listed(others)) };
    return Finding { Holding::foreign,
                     QStringLiteral("the table%1 %2")
                         .arg(tableNames.size() == 1 ? QString() : QStringLiteral("s"), listed(tableNames)) };
}

std::optional<Finding> inspectFile(const QString &path, const Tables &tables, QString *error)
{
    // Only a file of some length holds tables; anything else (nothing there, a folder, a link) is
    // for the opening itself to take or refuse.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return Finding { Holding::empty, {} };
    // "immutable": no lock, no -wal or -shm, nothing written, whatever journal the file has.
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(path, "/") + "?immutable=1";
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    std::optional<Finding> finding;
    if (sqlite3_open_v2(uri.constData(), &db, flags, nullptr) == SQLITE_OK)
        finding = inspect(db, tables);
    if (!finding && error) {
        const char *message = db ? sqlite3_errmsg(db) : nullptr;
        *error = message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
    }
    sqlite3_close_v2(db);
    return finding;
}

void leaveLogAsItIs(sqlite3 *db)
{
    const char *log = sqlite3_filename_wal(sqlite3_db_filename(db, "main"));
    struct stat st;
    if (log && ::stat(log, &st) == 0 && st.st_size > 0)
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

bool lacksSpace(sqlite3 *db)
{
    if (!db)
        return false;
    const int code = sqlite3_extended_errcode(db) & 0xff;
    if (code == SQLITE_FULL)
        return true;
    if (code != SQLITE_IOERR && code != SQLITE_CANTOPEN)
        return false;
    // Over a quota or a file-size limit there is no room either. SQLite takes the system error
    // after its own clean-up, which may have replaced it: the file system's free room tells too.
    const int systemError = sqlite3_system_errno(db);
    if (systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG)
        return true;
    const char *file = sqlite3_db_filename(db, "main");
    if (!file || !*file)
        return false;
    struct statvfs fs;
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(file)).absolutePath());
    constexpr unsigned long long least = 1 << 20; // less than a few -shm and -wal files need
    return ::statvfs(folder.constData(), &fs) == 0 && (unsigned long long)fs.f_bavail * fs.f_frsize < least;
}

QString linkMessage(const QString &path)
{
    // The link itself, or the first folder on the way that is one.
    QString link;
    for (QString at = path; !at.isEmpty() && at != QStringLiteral("/"); at = QFileInfo(at).path()) {
        struct stat st;
        if (::lstat(QFile::encodeName(at).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            link = at;
            break;
        }
        if (QFileInfo(at).path() == at)
            break;
    }
    const QString folder = QFileInfo(path).absolutePath();
    const QString what = link.isEmpty() || link == path
        ? QStringLiteral("“%1” is a symbolic link").arg(path)
        : QStringLiteral("“%1” lies in “%2”, which is a symbolic link").arg(path, link);
    return QStringLiteral("%1, and Pellmora does not follow links to its data files. It keeps them in its data "
                          "folder, “%2”, which is the folder Pellmora inside XDG_DATA_HOME (~/.local/share when that "
                          "is not set). To keep them elsewhere, set XDG_DATA_HOME to a folder reached without links; "
                          "the link is left as it is.")
        .arg(what, folder);
}

QString foreignMessage(const QString &path, const QString &storeName, const Finding &finding)
{
    return QStringLiteral("“%1” is not Pellmora’s %2: it holds %3. Pellmora leaves it exactly as it is; "
                          "move it elsewhere and Pellmora makes a new one in its place.")
        .arg(path, storeName, finding.detail);
}

} // namespace pellmora::StoreOpening
