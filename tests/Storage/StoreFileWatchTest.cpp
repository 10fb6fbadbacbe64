// Both stores' files handled by another program while the store writes at its pace and nothing
// reads: cut short, deleted, another file moved over it, the first page overwritten, the -wal
// deleted. The next write finds it and says it once (one log line, the handler once); closing as
// at Quit or a termination signal changes nothing of a damaged or another program's file, writes a
// deleted one back and loses no row of it. What a deleted -wal held, and every write after it,
// goes into the main file at once.
#include "Storage/DatabaseFixture.h"
#include "Storage/ResourceStore.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>

using namespace pellmora;
using namespace pellmora::test;

namespace {

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                          : QByteArray();
}

// One store as the program drives it: a row per write, as the loop or the recorder writes them.
class Store {
public:
    virtual ~Store() = default;
    virtual QString path() const = 0;
    virtual void open() = 0;
    virtual void write(int row) = 0; // returns once it is done
    virtual bool saving() = 0;
    virtual void close() = 0;
    virtual const char *countSql() const = 0;
    virtual const char *logPrefix() const = 0;
    std::atomic<int> told = 0;
};

class ActivityStore : public Store {
public:
    explicit ActivityStore(QString path)
        : m_path(std::move(path))
    {
    }
    QString path() const override { return m_path; }
    void open() override
    {
        m_db = std::make_unique<Database>(m_path);
        m_db->setDamageHandler([this](const QString &) { ++told; });
    }
    void write(int row) override
    {
        ActivitySample s;
        s.bundleID = QStringLiteral("org.gnome.TextEditor");
        s.appName = QStringLiteral("Text Editor");
        s.title = QStringLiteral("document %1 ").arg(row) + QString(300, u'x');
        const Timestamp start = Timestamp::fromSecondsSince1970(1'797'238'800 + row * 15.0);
        m_db->insert(s, start, start + 15);
    }
    bool saving() override { return m_db->savingState() == SavingState::saving; }
    void close() override { m_db.reset(); }
    const char *countSql() const override { return "SELECT COUNT(*) FROM sessions"; }
    const char *logPrefix() const override { return "Pellmora SQL error"; }

private:
    QString m_path;
    std::unique_ptr<Database> m_db;
};

class ResourceLogStore : public Store {
public:
    explicit ResourceLogStore(QString path)
        : m_path(std::move(path))
    {
    }
    QString path() const override { return m_path; }
    void open() override
    {
        QString error;
        m_store = ResourceStore::open(m_path, &error);
        ASSERT_TRUE(m_store) << error.toStdString();
        m_store->setDamageHandler([this](const QString &) { ++told; });
    }
    void write(int row) override
    {
        // A batch of twenty second rows, as every 20 seconds.
        std::vector<SystemSecond> seconds;
        for (int i = 0; i < 20; ++i) {
            SystemSecond s;
            s.at = QDateTime::fromSecsSinceEpoch(1'797'238'800 + row * 20 + i, Qt::UTC);
            s.cpu = 0.3;
            s.memoryUsed = 512ull << 20;
            s.frontApp = QStringLiteral("org.gnome.TextEditor");
            seconds.push_back(s);
        }
        m_store->write(seconds);
        m_store->flush();
    }
    bool saving() override { return m_store->isSaving(); }
    void close() override { m_store.reset(); }
    const char *countSql() const override { return "SELECT COUNT(*) / 20 FROM system_seconds"; }
    const char *logPrefix() const override { return "Pellmora resource log SQL error"; }

private:
    QString m_path;
    std::unique_ptr<ResourceStore> m_store;
};

enum class Fault { cut, firstPageOverwritten, deleted, replaced, logDeleted };

void apply(Fault fault, const QString &path)
{
    switch (fault) {
    case Fault::cut: {
        const qint64 size = QFileInfo(path).size();
        ASSERT_GT(size, 8 * 4096);
        ASSERT_TRUE(QFile::resize(path, size / 2 / 4096 * 4096));
        break;
    }
    case Fault::firstPageOverwritten: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(QByteArray(4096, '\xee')), 4096);
        break;
    }
    case Fault::deleted:
        ASSERT_TRUE(QFile::remove(path));
        break;
    case Fault::replaced: {
        // Another program's database moved over the name.
        const QString other = path + QStringLiteral(".other");
        {
            RawConnection raw(other);
            ASSERT_TRUE(raw.exec("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('kept')"));
        }
        ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
        break;
    }
    case Fault::logDeleted:
        ASSERT_TRUE(QFile::remove(path + QStringLiteral("-wal")));
        break;
    }
}

qint64 rowsIn(const QString &path, const char *countSql)
{
    RawConnection raw(path);
    EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), QStringLiteral("ok"));
    return raw.scalar(countSql).toLongLong();
}

} // namespace

TEST(StoreFileWatch, AFaultUnderAWritingStoreIsFoundByItsNextWriteSaidOnceAndLosesNothing)
{
    struct Case {
        const char *name;
        Fault fault;
    };
    const Case cases[] = { { "cut to half", Fault::cut },
                           { "first 4 KiB overwritten", Fault::firstPageOverwritten },
                           { "deleted", Fault::deleted },
                           { "another file moved over it", Fault::replaced },
                           { "-wal deleted", Fault::logDeleted } };
    for (const bool resourceLog : { false, true }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(resourceLog ? "resource log, " : "activity, ") + c.name);
            // A failed assertion ends its case only.
            [&] {
                TempFolder folder;
                const QString path = folder.file(resourceLog ? QStringLiteral("data/resources.sqlite")
                                                             : QStringLiteral("data/activity.sqlite"));
                std::unique_ptr<Store> store;
                if (resourceLog)
                    store = std::make_unique<ResourceLogStore>(path);
                else
                    store = std::make_unique<ActivityStore>(path);
                // History of earlier runs in the main file, then this run's rows in the log beside it.
                store->open();
                int row = 0;
                for (; row < 150; ++row)
                    store->write(row);
                store->close();
                store->open();
                for (int i = 0; i < 10; ++i, ++row)
                    store->write(row);
                ASSERT_TRUE(store->saving());
                ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);

                LogCapture log;
                apply(c.fault, path);
                const QByteArray afterFault = digestOf(path);
                store->write(row++);
                for (int i = 0; i < 10; ++i)
                    store->write(row++);
                const QString lines = log.messages().join(u'\n');
                if (c.fault == Fault::logDeleted) {
                    // Found and said, but nothing is lost by it: the writes go on into the main file.
                    EXPECT_TRUE(store->saving());
                    EXPECT_EQ(store->told, 0);
                    EXPECT_EQ(log.count(QStringLiteral("-wal file of ") + path + QStringLiteral(" was deleted")), 1) << lines.toStdString();
                    EXPECT_EQ(log.messages().size(), 1) << lines.toStdString();
                    // The main file alone, as a kill would leave it, holds every row.
                    const QString copy = folder.file(QStringLiteral("copy.sqlite"));
                    ASSERT_TRUE(QFile::copy(path, copy));
                    EXPECT_EQ(rowsIn(copy, store->countSql()), row);
                } else {
                    EXPECT_FALSE(store->saving()) << "not found by the write after it";
                    EXPECT_EQ(store->told, 1);
                    EXPECT_EQ(log.count(QString::fromLatin1(store->logPrefix())), 1) << lines.toStdString();
                }
                store->close();
                EXPECT_EQ(log.count(QString::fromLatin1(store->logPrefix())), c.fault == Fault::logDeleted ? 0 : 1)
                    << log.messages().join(u'\n').toStdString();
                EXPECT_LE(store->told, 1);

                switch (c.fault) {
                case Fault::cut:
                case Fault::firstPageOverwritten:
                    // Left as it is: nothing folded in at closing, the log kept beside it for a repair.
                    EXPECT_EQ(digestOf(path), afterFault);
                    EXPECT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
                    break;
                case Fault::replaced:
                    // The other file is left as it is, no log of the store's stays beside it, and
                    // the other program still finds in it what it wrote.
                    EXPECT_EQ(digestOf(path), afterFault);
                    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
                    EXPECT_EQ(RawConnection(path).scalar("SELECT text FROM notes"), QStringLiteral("kept"));
                    break;
                case Fault::deleted:
                    // Written back whole at closing, every row of the run with it.
                    ASSERT_TRUE(QFileInfo::exists(path));
                    EXPECT_LE(QFileInfo(path + QStringLiteral("-wal")).size(), 0) << "a log of the deleted file beside it";
                    EXPECT_EQ(rowsIn(path, store->countSql()), row);
                    break;
                case Fault::logDeleted:
                    EXPECT_EQ(rowsIn(path, store->countSql()), row);
                    break;
                }
            }();
        }
    }
}
