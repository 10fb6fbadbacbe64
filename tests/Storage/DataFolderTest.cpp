#include "Platform/DataFolder.h"
#include "Storage/Database.h"
#include "Storage/ResourceStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace pellmora;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QStringList warnings;
void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings << message;
}

} // namespace

TEST(DataFolderTest, OldFolderMovesIntoPlaceWithItsFiles)
{
    test::TempFolder base;
    writeFile(base.file("Quillmoor/activity.sqlite"), "rows");
    writeFile(base.file("Quillmoor/nested/held.json"), "{}");
    EXPECT_EQ(DataFolder::resolve(base.path()), base.file("Pellmora"));
    EXPECT_FALSE(QFileInfo::exists(base.file("Quillmoor")));
    QFile moved(base.file("Pellmora/activity.sqlite"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "rows");
    EXPECT_TRUE(QFileInfo::exists(base.file("Pellmora/nested/held.json")));
}

TEST(DataFolderTest, ExistingFolderWinsAndOldOneStays)
{
    test::TempFolder base;
    writeFile(base.file("Quillmoor/activity.sqlite"), "old");
    writeFile(base.file("Pellmora/activity.sqlite"), "new");
    EXPECT_EQ(DataFolder::resolve(base.path()), base.file("Pellmora"));
    EXPECT_TRUE(QFileInfo::exists(base.file("Quillmoor/activity.sqlite")));
}

TEST(DataFolderTest, NothingIsCreatedWhenNeitherExists)
{
    test::TempFolder base;
    EXPECT_EQ(DataFolder::resolve(base.path()), base.file("Pellmora"));
    EXPECT_FALSE(QFileInfo::exists(base.file("Pellmora")));
}

TEST(DataFolderTest, FailedMoveIsLoggedAndTheNewPathUsed)
{
    test::TempFolder base;
    writeFile(base.file("Quillmoor/activity.sqlite"), "old");
    const QByteArray native = QFile::encodeName(base.path());
    // Root ignores permissions; an immutable folder stops it too, where the file system allows.
    bool locked = false;
    if (::geteuid() != 0)
        locked = ::chmod(native.constData(), 0500) == 0;
    else
        locked = QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), base.path() }) == 0;
    if (!locked)
        GTEST_SKIP() << "cannot make the folder refuse a rename here";

    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    const QString resolved = DataFolder::resolve(base.path());
    qInstallMessageHandler(previous);
    if (::geteuid() != 0)
        ::chmod(native.constData(), 0700);
    else
        QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), base.path() });

    EXPECT_EQ(resolved, base.file("Pellmora"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Pellmora: couldn't move the old data folder: ")) << warnings[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(base.file("Quillmoor/activity.sqlite")));
}

TEST(DataFolderTest, EnsureExistsMakesAPrivateFolder)
{
    test::TempFolder base;
    const QString folder = base.file("a/b/Pellmora");
    ASSERT_TRUE(DataFolder::ensureExists(folder));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    writeFile(base.file("file"), "x");
    QString error;
    EXPECT_FALSE(DataFolder::ensureExists(base.file("file"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The user took away the folder's write permission: it is respected, for root too, and every
// writer says why it cannot save instead of giving the permission back.
TEST(DataFolderTest, AFolderMadeReadOnlyIsLeftSoAndSaidToBeReadOnly)
{
    test::TempFolder base;
    const QString folder = base.file("Pellmora");
    const QByteArray native = QFile::encodeName(folder);
    ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
    ASSERT_EQ(::chmod(native.constData(), 0500), 0);
    struct Restore {
        QByteArray path;
        ~Restore() { ::chmod(path.constData(), 0700); }
    } restore {native};

    QString error;
    EXPECT_FALSE(DataFolder::ensureExists(folder, &error));
    EXPECT_EQ(error, QStringLiteral("The data folder “%1” is read-only, so Pellmora can’t save anything in it.").arg(folder));
    struct stat st;
    ASSERT_EQ(::stat(native.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0500u);

    // The activity history stops the start with this reason, the resource log is unavailable
    // with it; nothing is written.
    try {
        Database database(folder + "/activity.sqlite");
        ADD_FAILURE() << "the activity database opened in a read-only folder";
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), error);
    }
    QString storeError;
    EXPECT_EQ(ResourceStore::open(folder + "/resources.sqlite", &storeError), nullptr);
    EXPECT_EQ(storeError, error);
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    ASSERT_EQ(::stat(native.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0500u);
}

TEST(DataFolderTest, SharedLocationIsBelowXdgDataHome)
{
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Pellmora";
    EXPECT_EQ(DataFolder::path(), expected);
    EXPECT_EQ(Database::directory(), expected);
    EXPECT_TRUE(expected.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}

TEST(DataFolderTest, SharedDatabaseLivesInTheDataFolder)
{
    Database &db = Database::shared();
    EXPECT_EQ(&db, &Database::shared());
    EXPECT_EQ(db.filePath(), Database::directory() + "/activity.sqlite");
    db.insert(ActivitySample { "org.example.app", "App", "Title", std::nullopt, std::nullopt, std::nullopt, SessionKind::focus },
              Timestamp::fromSecondsSince1970(1000), Timestamp::fromSecondsSince1970(1010));
    EXPECT_GT(Database::fileSize(), 0);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Database::directory()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

namespace {

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether the kernel lists a lock on the file (/proc/locks names it by device and inode).
bool lockedInKernel(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const QByteArray inode = ':' + QByteArray::number(quint64(st.st_ino)) + ' ';
    QFile locks(QStringLiteral("/proc/locks"));
    return locks.open(QIODevice::ReadOnly) && locks.readAll().contains(inode);
}

QByteArray hostName()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QByteArray(name);
}

} // namespace

// One claim holds the folder; any other, even in the same process, finds it held and who holds
// it; when the holder lets go the next claim owns it. Claiming makes the folder and the lock file
// and nothing else: the databases are not touched.
TEST(DataFolderClaim, OneHolderAtATimeAndTheNextAfterIt)
{
    test::TempFolder base;
    const QString folder = base.file("Pellmora");
    const QString lock = folder + "/" + QString::fromLatin1(DataFolder::lockFileName);
    {
        DataFolder::Claim first = DataFolder::Claim::take(folder);
        ASSERT_EQ(first.state(), DataFolder::Claim::State::owned) << first.reason().toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList({ QString::fromLatin1(DataFolder::lockFileName) }));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(contentOf(lock), QByteArray::number(::getpid()) + ' ' + hostName() + '\n');

        DataFolder::Claim second = DataFolder::Claim::take(folder);
        EXPECT_EQ(second.state(), DataFolder::Claim::State::heldElsewhere);
        EXPECT_EQ(second.holder(), QStringLiteral("process %1").arg(::getpid()));
        EXPECT_EQ(contentOf(lock), QByteArray::number(::getpid()) + ' ' + hostName() + '\n') << "a claim that lost wrote";

        // Moved, the claim still holds.
        DataFolder::Claim moved = std::move(first);
        EXPECT_EQ(DataFolder::Claim::take(folder).state(), DataFolder::Claim::State::heldElsewhere);
    }
    EXPECT_EQ(DataFolder::Claim::take(folder).state(), DataFolder::Claim::State::owned);
}

// Another program holding the lock (here flock(1)) keeps the folder; what an earlier, crashed
// holder wrote names no one. Killed, it leaves nothing in the way.
TEST(DataFolderClaim, AHolderThatDiesLeavesNothingInTheWay)
{
    if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
        GTEST_SKIP() << "flock(1) is not installed";
    test::TempFolder base;
    const QString folder = base.file("Pellmora");
    const QString lock = folder + "/" + QString::fromLatin1(DataFolder::lockFileName);
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForFinished(5000));
    writeFile(lock, QByteArray::number(gone.processId()) + ' ' + hostName() + '\n');

    QProcess holder;
    test::makeTestHelper(holder);
    holder.start(QStringLiteral("flock"), { QStringLiteral("--exclusive"), QStringLiteral("--no-fork"), lock, QStringLiteral("sleep"), QStringLiteral("600") });
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(test::waitUntil([&] { return lockedInKernel(lock); }, 5000));
    const DataFolder::Claim held = DataFolder::Claim::take(folder);
    EXPECT_EQ(held.state(), DataFolder::Claim::State::heldElsewhere);
    EXPECT_EQ(held.holder(), QString()) << "named a process that is gone";

    ::kill(pid_t(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(5000));
    const DataFolder::Claim after = DataFolder::Claim::take(folder);
    EXPECT_EQ(after.state(), DataFolder::Claim::State::owned) << after.reason().toStdString();
}

// Something else where the lock file belongs is neither followed nor waited on: the folder is
// then recorded into without a guard, and the log says why.
TEST(DataFolderClaim, WhatIsNoPlainFileAtTheLocksPlaceLeavesTheFolderUnguarded)
{
    struct Case {
        const char *name;
        std::function<void(const QString &lock, const QString &elsewhere)> make;
    };
    const QList<Case> cases {
        { "a named pipe", [](const QString &lock, const QString &) { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0); } },
        { "a folder", [](const QString &lock, const QString &) { ASSERT_TRUE(QDir().mkpath(lock)); } },
        { "a link to a file elsewhere", [](const QString &lock, const QString &elsewhere) {
              writeFile(elsewhere, "kept");
              ASSERT_TRUE(QFile::link(elsewhere, lock));
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder base;
        const QString folder = base.file("Pellmora");
        const QString lock = folder + "/" + QString::fromLatin1(DataFolder::lockFileName);
        ASSERT_TRUE(DataFolder::ensureExists(folder));
        c.make(lock, base.file("elsewhere"));
        const DataFolder::Claim claim = DataFolder::Claim::take(folder);
        EXPECT_EQ(claim.state(), DataFolder::Claim::State::unguarded);
        EXPECT_TRUE(claim.reason().contains(lock)) << claim.reason().toStdString();
        if (QFileInfo::exists(base.file("elsewhere"))) {
            EXPECT_EQ(contentOf(base.file("elsewhere")), "kept");
        }
    }
}

// In a folder made read-only nothing is written, not even the lock file; a copy holding the
// lock file already there is still found.
TEST(DataFolderClaim, AReadOnlyFolderGetsNoLockFileButAHolderIsFound)
{
    test::TempFolder base;
    const QString folder = base.file("Pellmora");
    const QString lock = folder + "/" + QString::fromLatin1(DataFolder::lockFileName);
    const QByteArray native = QFile::encodeName(folder);
    ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
    struct Restore {
        QByteArray path;
        ~Restore() { ::chmod(path.constData(), 0700); }
    } restore {native};
    ASSERT_EQ(::chmod(native.constData(), 0500), 0);
    const DataFolder::Claim none = DataFolder::Claim::take(folder);
    EXPECT_EQ(none.state(), DataFolder::Claim::State::unguarded);
    EXPECT_FALSE(QFileInfo::exists(lock));

    ::chmod(native.constData(), 0700);
    const DataFolder::Claim holder = DataFolder::Claim::take(folder);
    ASSERT_EQ(holder.state(), DataFolder::Claim::State::owned);
    ::chmod(native.constData(), 0500);
    const DataFolder::Claim second = DataFolder::Claim::take(folder);
    EXPECT_EQ(second.state(), DataFolder::Claim::State::heldElsewhere);
    EXPECT_EQ(second.holder(), QStringLiteral("process %1").arg(::getpid()));
}
