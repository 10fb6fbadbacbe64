#pragma once

#include "Storage/Database.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sqlite3.h>

namespace pellmora {

// Reaches the connection so tests can make SQLite itself fail where a user's disk would.
struct DatabaseTestPeer {
    static sqlite3 *handle(Database &db) { return db.m_db; }
};

namespace test {

// A second, independent connection to the same file, as another process would have.
class RawConnection {
public:
    explicit RawConnection(const QString &path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_busy_timeout(m_db, 3000);
    }
    ~RawConnection() { sqlite3_close_v2(m_db); }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool exec(const char *sql)
    {
        char *error = nullptr;
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
        if (rc != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << (error ? error : "?");
        sqlite3_free(error);
        return rc == SQLITE_OK;
    }
    // First column of the first row as text ("" when none).
    QString scalar(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        QString out;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            if (const auto *text = sqlite3_column_text(stmt, 0))
                out = QString::fromUtf8(reinterpret_cast<const char *>(text));
        sqlite3_finalize(stmt);
        return out;
    }
    sqlite3 *get() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

class DatabaseFixture : public ::testing::Test {
protected:
    QString path() const { return m_folder.file(QStringLiteral("data/activity.sqlite")); }
    Database &db()
    {
        if (!m_db)
            m_db = std::make_unique<Database>(path());
        return *m_db;
    }
    void reopen()
    {
        m_db.reset();
        m_db = std::make_unique<Database>(path());
    }
    void close() { m_db.reset(); }

    // A time of 1 May 2024 (UTC), from "HH:MM" or "HH:MM:SS.s".
    static Timestamp at(const char *hms)
    {
        const QStringList parts = QString::fromLatin1(hms).split(u':');
        double seconds = parts.value(0).toDouble() * 3600 + parts.value(1).toDouble() * 60 + parts.value(2).toDouble();
        return Timestamp::fromSecondsSince1970(1'714'521'600 + seconds);
    }

    static ActivitySample sample(const QString &title = QStringLiteral("Inbox"), SessionKind kind = SessionKind::focus,
                                 const QString &bundle = QStringLiteral("org.mozilla.firefox"))
    {
        return ActivitySample { bundle, QStringLiteral("Firefox"), title, QStringLiteral("https://mail.example.org/"),
                                QStringLiteral("mail.example.org"), std::nullopt, kind };
    }

    static ActivitySession session(const ActivitySample &s, Timestamp start, Timestamp end)
    {
        return ActivitySession::from(s, 0, start, end);
    }

    TempFolder m_folder;
    std::unique_ptr<Database> m_db;
};

} // namespace test
} // namespace pellmora
