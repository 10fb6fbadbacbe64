#include "Platform/FileManager.h"

#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace pellmora;

namespace {

// A file manager on the private bus that records what it was asked to show.
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList items;
    QStringList folders;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &) { items << uris; }
    void ShowFolders(const QStringList &uris, const QString &) { folders << uris; }
};

struct Result {
    std::optional<FileManager::Outcome> outcome;
    QList<QUrl> opened;
};

Result reveal(const QDBusConnection &bus, const QString &path)
{
    Result result;
    FreedesktopFileManager manager(bus, [&result](const QUrl &url) {
        result.opened << url;
        return true;
    });
    manager.reveal(path, [&result](FileManager::Outcome o) { result.outcome = o; });
    for (int i = 0; i < 500 && !result.outcome; ++i)
        QTest::qWait(10);
    return result;
}

} // namespace

TEST(FileManager, AsksTheFreedesktopFileManagerToShowAFileOrAFolder)
{
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection service = bus.connect(QStringLiteral("fm-service"));
    RecordingFileManager fm;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QDBusConnection client = bus.connect(QStringLiteral("fm-client"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pellmora-2026-12-14 report.md"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    Result r = reveal(client, file);
    EXPECT_EQ(r.outcome, FileManager::Outcome::shown);
    EXPECT_TRUE(r.opened.isEmpty());
    ASSERT_EQ(fm.items.size(), 1);
    EXPECT_EQ(QUrl(fm.items.front()).toLocalFile(), QFileInfo(file).absoluteFilePath());
    EXPECT_TRUE(fm.items.front().startsWith(QStringLiteral("file:///")));
    EXPECT_TRUE(fm.items.front().contains(QStringLiteral("%20"))); // encoded, not raw text

    r = reveal(client, dir.path());
    EXPECT_EQ(r.outcome, FileManager::Outcome::shown);
    ASSERT_EQ(fm.folders.size(), 1);
    EXPECT_EQ(QUrl(fm.folders.front()).toLocalFile(), QDir(dir.path()).absolutePath());
}

TEST(FileManager, OpensTheFolderWhenNoFileManagerAnswers)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("export.csv"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // A bus without the service.
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    Result r = reveal(bus.connect(QStringLiteral("lonely")), file);
    EXPECT_EQ(r.outcome, FileManager::Outcome::openedFolder);
    ASSERT_EQ(r.opened.size(), 1);
    EXPECT_EQ(r.opened.front().toLocalFile(), QDir(dir.path()).absolutePath());

    // No bus at all.
    r = reveal(QDBusConnection(QStringLiteral("not-connected")), file);
    EXPECT_EQ(r.outcome, FileManager::Outcome::openedFolder);
    ASSERT_EQ(r.opened.size(), 1);

    // A path that is not there is not shown at all.
    r = reveal(QDBusConnection(QStringLiteral("not-connected")), dir.filePath(QStringLiteral("gone")));
    EXPECT_EQ(r.outcome, FileManager::Outcome::failed);
    EXPECT_TRUE(r.opened.isEmpty());
}

TEST(FileManager, TheSharedOneCanBeReplacedByAFake)
{
    auto fake = std::make_unique<FakeFileManager>();
    FakeFileManager *raw = fake.get();
    FileManager::setShared(std::move(fake));
    std::optional<FileManager::Outcome> outcome;
    FileManager::shared().reveal(QStringLiteral("/tmp/x"), [&](FileManager::Outcome o) { outcome = o; });
    EXPECT_EQ(raw->revealed, QStringList{QStringLiteral("/tmp/x")});
    EXPECT_EQ(outcome, FileManager::Outcome::shown);
    FileManager::setShared(nullptr);
}

#include "FileManagerTest.moc"
