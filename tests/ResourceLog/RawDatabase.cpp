#include "RawDatabase.h"

#include <QFile>

namespace pellmora::test {

RawDatabase::RawDatabase(const QString &path)
{
    sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_busy_timeout(m_db, 3000);
}

RawDatabase::~RawDatabase()
{
    sqlite3_close_v2(m_db);
}

bool RawDatabase::exec(const QString &sql)
{
    return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

QVariant RawDatabase::value(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    QVariant out;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW) {
        switch (sqlite3_column_type(stmt, 0)) {
        case SQLITE_INTEGER: out = qlonglong(sqlite3_column_int64(stmt, 0)); break;
        case SQLITE_FLOAT: out = sqlite3_column_double(stmt, 0); break;
        case SQLITE_TEXT:
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            break;
        default: break;
        }
    }
    sqlite3_finalize(stmt);
    return out;
}

QStringList RawDatabase::rows(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    QStringList out;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return {QStringLiteral("prepare failed: ") + QString::fromUtf8(sqlite3_errmsg(m_db))};
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList cells;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL)
                cells << QStringLiteral("NULL");
            else
                cells << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
        }
        out << cells.join(QLatin1Char('|'));
    }
    sqlite3_finalize(stmt);
    return out;
}

QStringList RawDatabase::columns(const QString &table)
{
    QStringList names;
    for (const QString &row : rows(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table)))
        names << row;
    return names;
}

} // namespace pellmora::test
