#include "Platform/DataFolder.h"
#include "Storage/Database.h"
#include "Storage/ResourceStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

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
