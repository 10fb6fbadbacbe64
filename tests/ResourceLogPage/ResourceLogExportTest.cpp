#include "PageFixture.h"

#include "Platform/FileManager.h"
#include "UI/Kit/FileChooser.h"
#include "UI/ResourceLog/ResourceLogExport.h"
#include "support/LocalZone.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QToolButton>

using namespace pellmora;
using namespace pellmora::test;
using Kind = ResourceLogExport::Kind;

namespace {

// The shared chooser answers from a script for the length of a test.
class ExportTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        auto scripted = std::make_unique<ScriptedFileChooser>();
        chooser = scripted.get();
        FileChooser::setShared(std::move(scripted));
        out = folder.file(QStringLiteral("out"));
        QDir().mkpath(out);
    }
    void TearDown() override
    {
        PageTest::TearDown();
        FileChooser::setShared(nullptr);
    }

    // Runs one export to its end.
    void run(ResourceLogView &view, Kind kind)
    {
        QSignalSpy finished(view.exporter(), &ResourceLogExport::finished);
        view.exporter()->start(kind);
        ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    }

    ScriptedFileChooser *chooser = nullptr;
    QString out;
};

QStringList names(const QString &path)
{
    return QDir(path).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST_F(ExportTest, MenuItemsInOrder)
{
    auto view = page(dayRange(seedDay()));
    QStringList items;
    for (QAction *a : view->exporter()->menu()->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList {"This range", "Report for Claude (Markdown)\u2026", "CSV Files\u2026", "JSON\u2026",
                                   "All of it", "Everything, All Time (Folder)\u2026"}));
    EXPECT_EQ(view->exporter()->button()->text(), "Export");
    EXPECT_TRUE(view->exporter()->button()->toolTip().startsWith("Export the resource log. \"Everything\" writes"));
}

TEST_F(ExportTest, BaseNameIsTheLocalDay)
{
    for (const char *zone : {"Europe/Berlin", "America/New_York"}) {
        const LocalZone local(zone);
        const QDateTime midnight = QDateTime(QDate(2026, 3, 10), QTime(0, 0), QTimeZone(zone));
        EXPECT_EQ(ResourceLogExport::baseName({midnight, midnight.addDays(1)}), "pellmora-2026-03-10") << zone;
    }
}

TEST_F(ExportTest, ReportAndJson)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    chooser->replies.push_back({folder.file(QStringLiteral("out/day-report.md"))});
    run(*view, Kind::report);
    ASSERT_EQ(chooser->requests.size(), 1u);
    EXPECT_EQ(chooser->requests[0].suggestedName, "pellmora-2026-03-10-report.md");
    EXPECT_TRUE(chooser->requests[0].filter.contains("*.md"));
    QFile report(folder.file(QStringLiteral("out/day-report.md")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(report.readAll().startsWith("#"));
    EXPECT_EQ(revealed, QStringList {report.fileName()});

    chooser->replies.push_back({folder.file(QStringLiteral("out/day.json"))});
    run(*view, Kind::json);
    EXPECT_EQ(chooser->requests[1].suggestedName, "pellmora-2026-03-10.json");
    QFile json(folder.file(QStringLiteral("out/day.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    EXPECT_TRUE(json.readAll().trimmed().startsWith("{"));
    // Written whole through a temporary name: nothing else is left in the folder.
    EXPECT_EQ(names(out), (QStringList {"day-report.md", "day.json"}));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ExportTest, CsvFilesWithAndWithoutSeconds)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    chooser->replies.push_back({out});
    run(*view, Kind::csv);
    EXPECT_EQ(names(out), (QStringList {"pellmora-2026-03-10-apps.csv", "pellmora-2026-03-10-events.csv",
                                        "pellmora-2026-03-10-seconds.csv", "pellmora-2026-03-10-system.csv"}));
    EXPECT_EQ(revealed, QStringList {out});
    // The dialog carries its message in its body and names its button.
    ASSERT_EQ(chooser->requests.size(), 1u);
    EXPECT_EQ(chooser->requests[0].kind, ScriptedFileChooser::Request::Kind::folder);
    EXPECT_TRUE(chooser->requests[0].message.startsWith("Choose a folder for the CSV files"));
    EXPECT_EQ(chooser->requests[0].acceptLabel, "Export Here");

    // A day without second rows: three files.
    const QString other = folder.file(QStringLiteral("other"));
    QDir().mkpath(other);
    SystemMinute m;
    m.minute = utc("2026-03-12T09:00:00Z");
    store->write(m, {});
    view->setRange(dayRange(utc("2026-03-12T00:00:00Z")), QStringLiteral("Thursday"));
    chooser->replies.push_back({other});
    run(*view, Kind::csv);
    EXPECT_EQ(names(other), (QStringList {"pellmora-2026-03-12-apps.csv", "pellmora-2026-03-12-events.csv",
                                          "pellmora-2026-03-12-system.csv"}));
}

TEST_F(ExportTest, AFailedWriteShowsOneAlertAndKeepsEarlierFiles)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    // A folder in place of the apps file makes its write fail.
    QDir().mkpath(out + QStringLiteral("/pellmora-2026-03-10-apps.csv"));
    chooser->replies.push_back({out});
    run(*view, Kind::csv);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains("pellmora-2026-03-10-apps.csv")) << alerts[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/pellmora-2026-03-10-system.csv")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/pellmora-2026-03-10-events.csv")));
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(ExportTest, CancelledDialogDoesNothing)
{
    auto view = page(dayRange(seedDay()));
    QSignalSpy finished(view->exporter(), &ResourceLogExport::finished);
    view->exporter()->start(Kind::report);
    view->exporter()->start(Kind::everything);
    QCoreApplication::processEvents();
    EXPECT_EQ(chooser->requests.size(), 2u);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(view->exporter()->isExporting());
    EXPECT_TRUE(names(out).isEmpty());
}

TEST_F(ExportTest, WithoutAStoreNothingIsAsked)
{
    auto view = page(dayRange(seedDay()), false);
    view->exporter()->start(Kind::csv);
    EXPECT_TRUE(chooser->requests.empty());
}

TEST_F(ExportTest, EverythingWritesTheFolderAndShowsTheSpinner)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    QSignalSpy exporting(view->exporter(), &ResourceLogExport::exportingChanged);
    chooser->replies.push_back({out});
    view->exporter()->start(Kind::everything);
    EXPECT_TRUE(view->exporter()->isExporting());
    EXPECT_FALSE(view->exporter()->button()->isEnabled());
    EXPECT_TRUE(view->exportingIndicator()->isVisibleTo(view.get()));
    ASSERT_TRUE(waitUntil([&] { return !view->exporter()->isExporting(); }, 60000));
    EXPECT_TRUE(view->exporter()->button()->isEnabled());
    EXPECT_FALSE(view->exportingIndicator()->isVisibleTo(view.get()));
    ASSERT_EQ(revealed.size(), 1) << alerts.join(" ").toStdString();
    // From the oldest minute to now: the folder is named after the log's first and last day.
    EXPECT_EQ(QFileInfo(revealed[0]).fileName(), "pellmora-2026-03-10-to-2026-03-20");
    EXPECT_TRUE(QFileInfo::exists(revealed[0] + QStringLiteral("/report.md")));
    EXPECT_EQ(exporting.count(), 2);
}

TEST_F(ExportTest, EverythingFailureAlertsAndEnablesTheMenu)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    // The export folder's name is taken by a file.
    QFile blocker(out + QStringLiteral("/pellmora-2026-03-10-to-2026-03-20"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    chooser->replies.push_back({out});
    view->exporter()->start(Kind::everything);
    ASSERT_TRUE(waitUntil([&] { return !view->exporter()->isExporting(); }, 60000));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_TRUE(view->exporter()->button()->isEnabled());
}

TEST_F(ExportTest, WithoutAFileManagerTheMessageSaysWhereTheFilesWent)
{
    // No file manager on the bus: the folder goes to the desktop's default handler, which may be
    // a web browser; the user is told where the export is.
    fillDay(*store, seedDay());
    struct Case {
        FileManager::Outcome outcome;
        const char *message; // none: nothing is said
    };
    const Case cases[] = {
        {FileManager::Outcome::openedFolder, "The export was saved in this folder:"},
        {FileManager::Outcome::shown, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.outcome));
        auto fake = std::make_unique<FakeFileManager>();
        FakeFileManager *manager = fake.get();
        manager->outcome = c.outcome;
        FileManager::setShared(std::move(fake));
        ResourceLogView::Environment env = environment(true);
        env.reveal = nullptr; // the program's own: the shared file manager
        store->flush();
        ResourceLogView view(env);
        view.resize(1100, 900);
        view.setRange(dayRange(seedDay()), QStringLiteral("Today"));
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.data().has_value() && !view.isLoading(); }));
        chooser->replies.push_back({out});
        run(view, Kind::csv);
        EXPECT_EQ(manager->revealed, QStringList {out});
        QMessageBox *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("revealElsewhere") && w->isVisible())
                box = qobject_cast<QMessageBox *>(w);
        ASSERT_EQ(box != nullptr, c.message != nullptr);
        if (box) {
            EXPECT_EQ(box->text(), QString::fromUtf8(c.message));
            EXPECT_EQ(box->informativeText(), out);
            delete box;
        }
        FileManager::setShared(nullptr);
    }
}
