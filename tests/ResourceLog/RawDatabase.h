#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace pellmora::test {

// A second connection to a database file, to build old files and read columns as stored.
class RawDatabase {
public:
    explicit RawDatabase(const QString &path);
    ~RawDatabase();
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    bool exec(const QString &sql);
    // First column of the first row; invalid for NULL or no row.
    QVariant value(const QString &sql);
    // Every row, columns joined with "|" (NULL as "NULL").
    QStringList rows(const QString &sql);
    QStringList columns(const QString &table);

private:
    sqlite3 *m_db = nullptr;
};

} // namespace pellmora::test
