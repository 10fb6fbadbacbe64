#include "SettingsFixture.h"

#include "Analytics/CSVExporter.h"
#include "Analytics/CSVImporter.h"
#include "Analytics/HistoryTransfer.h"
#include "App/Installation.h"
#include "Platform/AppEvents.h"
#include "UI/Kit/FileChooser.h"
#include "UI/Settings/DataSettings.h"
#include "UI/Kit/TextLabel.h"
#include "support/LocalZone.h"

#include <QComboBox>
#include <QDialog>
#include <QTextEdit>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sqlite3.h>

namespace pellmora::test {
namespace {

constexpr double day = 86400;

class DataSettingsTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        auto chooser = std::make_unique<ScriptedFileChooser>();
        files = chooser.get();
        FileChooser::setShared(std::move(chooser));
    }
    void TearDown() override
    {
        SettingsFixture::TearDown();
        FileChooser::setShared(nullptr);
    }

    // Runs the tab's work to its end.
    static bool settle(DataSettings &tab)
    {
        return waitUntil([&] { return tab.pendingWork() == 0; });
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    ScriptedFileChooser *files = nullptr;
};

TEST_F(DataSettingsTest, ShowsWhereTheHistoryLiesHowLargeAndSinceWhen)
{
    DataSettings tab(services);
    EXPECT_EQ(tab.exportRange(), DataSettings::ExportRange::all);
    EXPECT_EQ(tab.rangePicker()->currentText(), QStringLiteral("All time"));
    EXPECT_EQ(tab.retentionDays(), 90);
    EXPECT_EQ(tab.retentionPicker()->currentText(), QStringLiteral("90 days"));
    EXPECT_EQ(tab.locationText()->toolTip(), database->filePath());

    tab.show();
    ASSERT_TRUE(settle(tab));
    EXPECT_EQ(tab.countLabel()->text(), QStringLiteral("0"));
    EXPECT_FALSE(tab.sinceRow()->isVisible());

    const double now = Timestamp::now().secondsSince1970();
    for (int i = 0; i < 1234; ++i)
        record(QStringLiteral("org.gnome.TextEditor"), now - 3 * day + i * 60, now - 3 * day + i * 60 + 30);
    tab.refresh();
    ASSERT_TRUE(settle(tab));
    EXPECT_EQ(tab.sessionCount(), 1234);
    QString digits = tab.countLabel()->text();
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    EXPECT_EQ(digits, QStringLiteral("1234"));
    EXPECT_EQ(tab.countLabel()->text().size(), 5); // with a grouping separator
    EXPECT_TRUE(tab.sinceRow()->isVisible());
    EXPECT_GT(tab.fileSize(), 0);
    EXPECT_FALSE(tab.sizeLabel()->text().isEmpty());
}

// A file another program damaged: the sessions cannot be counted, and the tab says so and why
// instead of "0".
TEST_F(DataSettingsTest, ADamagedFilesCountIsSaidToBeUnknownNotZero)
{
    const QString file = database->filePath();
    {
        sqlite3 *other = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &other), SQLITE_OK);
        const int status = sqlite3_exec(
            other,
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29999)\n"
            "INSERT INTO sessions (start, end, bundle_id, app_name, title, kind)\n"
            "SELECT 1714521600 + i * 80, 1714521600 + i * 80 + 70, 'app' || (i % 40), 'App', 'window ' || i, 0 FROM n",
            nullptr, nullptr, nullptr);
        sqlite3_close(other);
        ASSERT_EQ(status, SQLITE_OK);
    }
    {
        DataSettings whole(services);
        whole.show();
        ASSERT_TRUE(settle(whole));
        EXPECT_EQ(whole.sessionCount(), 30'000);
    }
    database.reset(); // the last connection folds the log into the file
    {
        // Another program overwrites the middle third of it; it still opens.
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        const qint64 pages = damaged.size() / 4096;
        ASSERT_GT(pages, 60);
        damaged.seek(pages / 3 * 4096);
        damaged.write(QByteArray((pages / 3) * 4096, '\xee'));
    }
    database = std::make_unique<Database>(file);
    services.database = database.get();
    services.sessions = std::make_shared<DatabaseSessionSource>(*database);

    DataSettings tab(services);
    tab.show();
    ASSERT_TRUE(settle(tab));
    EXPECT_EQ(tab.sessionCount(), std::nullopt);
    EXPECT_EQ(tab.countFailure(), QStringLiteral("the database file is damaged"));
    EXPECT_EQ(tab.countLabel()->text(), QStringLiteral("Could not be counted: the database file is damaged"));
    EXPECT_TRUE(tab.countLabel()->isVisible());
}

TEST_F(DataSettingsTest, AMonthExportedAndImportedIntoAnotherHistoryComesBackWhole)
{
    const double now = Timestamp::now().secondsSince1970();
    int stored = 0;
    for (int d = 29; d >= 1; --d)
        for (int h = 0; h < 8; ++h) {
            const double start = now - d * day + h * 3600;
            record(h % 2 ? QStringLiteral("org.mozilla.firefox") : QStringLiteral("com.microsoft.VSCode"), start,
                   start + 1800, QStringLiteral("Work, \"quoted\" — %1").arg(h),
                   h % 2 ? std::optional<QString>(QStringLiteral("https://docs.example.org/p%1").arg(h)) : std::nullopt);
            ++stored;
        }
    record(QStringLiteral("org.gnome.Music"), now - day, now - day + 600, QStringLiteral("Song"), std::nullopt,
           SessionKind::listening);
    ++stored;

    DataSettings tab(services);
    const QString path = folder.file(QStringLiteral("month.csv"));
    files->replies.push_back({ path });
    tab.rangePicker()->setCurrentIndex(int(DataSettings::ExportRange::month));
    tab.exportButton()->click();
    ASSERT_EQ(files->requests.size(), 1u);
    EXPECT_EQ(files->requests[0].suggestedName, HistoryTransfer::suggestedFileName(Timestamp::now()));
    EXPECT_EQ(tab.status(), QStringLiteral("Exporting…"));
    ASSERT_TRUE(settle(tab));
    EXPECT_EQ(tab.status(), QStringLiteral("Exported %1 sessions to month.csv.").arg(stored));
    const QByteArray text = read(path);
    EXPECT_TRUE(text.startsWith(CSVExporter::header));
    EXPECT_EQ(text.count('\n'), stored + 1);

    // Another home: a fresh database takes every session back.
    TempFolder other;
    Database fresh(other.file(QStringLiteral("activity.sqlite")));
    SettingsServices otherServices;
    otherServices.settings = settings.get();
    otherServices.database = &fresh;
    DataSettings importer(otherServices);
    QSignalSpy changed(&AppEvents::shared(), &AppEvents::activityDataDidChange);
    files->replies.push_back({ path });
    importer.importButton()->click();
    EXPECT_TRUE(importer.isImporting());
    EXPECT_FALSE(importer.importButton()->isEnabled());
    EXPECT_EQ(importer.importStatus(), QStringLiteral("Importing…"));
    ASSERT_TRUE(settle(importer));
    EXPECT_FALSE(importer.isImporting());
    EXPECT_TRUE(importer.importButton()->isEnabled());
    EXPECT_EQ(importer.importStatus(), QStringLiteral("Added %1 sessions.").arg(stored));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(importer.sessionCount(), stored);
    EXPECT_EQ(fresh.sessionCount(), stored);

    const auto key = [](const ActivitySession &s) {
        return std::make_tuple(qRound64(s.start.secondsSince1970() * 1000), qRound64(s.end.secondsSince1970() * 1000),
                               s.bundleID, s.title, s.url.value_or(QString()), int(s.kind));
    };
    auto before = database->sessions(Timestamp::fromSecondsSince1970(now - 40 * day), Timestamp::fromSecondsSince1970(now));
    auto after = fresh.sessions(Timestamp::fromSecondsSince1970(now - 40 * day), Timestamp::fromSecondsSince1970(now));
    ASSERT_EQ(before.size(), after.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        EXPECT_EQ(key(before[i]), key(after[i])) << i;

    // The same file again adds nothing and says so; the notification still goes out.
    files->replies.push_back({ path });
    importer.importButton()->click();
    ASSERT_TRUE(settle(importer));
    EXPECT_EQ(importer.importStatus(),
              QStringLiteral("Added 0 sessions, skipped %1 already in your history.").arg(stored));
    EXPECT_EQ(changed.count(), 2);
}

// A stray quote that is never closed: its row is named under the button, and the rows after it
// are imported.
TEST_F(DataSettingsTest, AQuoteNeverClosedIsSaidUnderTheButton)
{
    const QString path = folder.file(QStringLiteral("notes.csv"));
    QByteArray bytes = QByteArray(CSVExporter::header) + "\n2024-06-05T09:00:00Z,2024-06-05T09:30:00Z,1800,focused,Ed,org.ed,Other,,T,,\n";
    bytes += "2024-06-05T10:00:00Z,2024-06-05T10:30:00Z,1800,focused,Ed,org.ed,Other,,\"Open,,\n";
    for (int i = 1; i <= 7; ++i)
        bytes += "2024-06-05T1" + QByteArray::number(i) + ":00:00Z,2024-06-05T1" + QByteArray::number(i)
            + ":30:00Z,1800,focused,Ed,org.ed,Other,,T,,\n";
    writeFile(path, bytes);
    DataSettings tab(services);
    tab.resize(620, 480);
    tab.show();
    files->replies.push_back({ path });
    tab.importButton()->click();
    ASSERT_TRUE(settle(tab));
    EXPECT_EQ(tab.importStatus(), QStringLiteral("Added 8 sessions, ignored 1 unreadable row. Line 3 could not be read."));
    EXPECT_EQ(database->sessionCount(), 8);
    // PELLMORA_SCREENSHOTS names a folder to keep the picture in, to look at.
    if (const QString shots = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !shots.isEmpty())
        test::grabInPoints(&tab).save(shots + QStringLiteral("/data-tab-unclosed-quote.png"));
}

// Two stray quotes 40 lines apart: the row of the first is not read and is named under the
// button; the rows between them are imported.
TEST_F(DataSettingsTest, AStrayQuotesRowIsNamedAndTheRowsAfterItAreImported)
{
    const QString path = folder.file(QStringLiteral("notes.csv"));
    QByteArray bytes = QByteArray(CSVExporter::header) + '\n';
    for (int line = 2; line <= 42; ++line) {
        const QByteArray title = line == 4 ? "\"Notes, the beginning" : line == 42 ? "Say \"hi" : "T" + QByteArray::number(line);
        bytes += "2024-06-05T10:" + QByteArray::number(10 + line) + ":00Z,2024-06-05T10:" + QByteArray::number(10 + line)
            + ":30Z,30,focused,Ed,org.ed,Other,," + title + ",,\n";
    }
    writeFile(path, bytes);
    DataSettings tab(services);
    tab.resize(620, 480);
    tab.show();
    files->replies.push_back({ path });
    tab.importButton()->click();
    ASSERT_TRUE(settle(tab));
    EXPECT_EQ(tab.importStatus(), QStringLiteral("Added 40 sessions, ignored 1 unreadable row. Line 4 could not be read."));
    EXPECT_EQ(database->sessionCount(), 40);
    if (const QString shots = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !shots.isEmpty())
        test::grabInPoints(&tab).save(shots + QStringLiteral("/data-tab-stray-quote.png"));
}

TEST_F(DataSettingsTest, AFileThatIsNotUtf8IsRefusedAndNothingOfAnyFileIsImported)
{
    const QString good = folder.file(QStringLiteral("good.csv"));
    writeFile(good, QByteArray(CSVExporter::header) + "\n2024-06-05T09:00:00Z,2024-06-05T09:30:00Z,1800,focused,Ed,org.ed,Other,,T,,\n");
    const QString bad = folder.file(QStringLiteral("latin1.csv"));
    writeFile(bad, QByteArray(CSVExporter::header) + "\n2024-06-05T10:00:00Z,2024-06-05T10:30:00Z,1800,focused,Ed,org.ed,Other,,Caf\xe9,,\n");

    DataSettings tab(services);
    QSignalSpy changed(&AppEvents::shared(), &AppEvents::activityDataDidChange);
    files->replies.push_back({ good, bad });
    tab.importButton()->click();
    ASSERT_TRUE(settle(tab));
    ASSERT_TRUE(tab.importStatus().has_value());
    EXPECT_TRUE(tab.importStatus()->startsWith(QStringLiteral("Import failed: ")));
    EXPECT_TRUE(tab.importStatus()->contains(QStringLiteral("latin1.csv")));
    EXPECT_TRUE(tab.importStatus()->contains(QStringLiteral("not UTF-8")));
    EXPECT_EQ(database->sessionCount(), 0);
    EXPECT_EQ(changed.count(), 0);
    // Said once, on the line under the button: no alert over the window.
    EXPECT_EQ(openConfirmation(&tab), nullptr);
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                             [](QWidget *w) { return w->isVisible() && qobject_cast<QDialog *>(w); }));

    // A file without a required column names what is missing.
    const QString notExport = folder.file(QStringLiteral("other.csv"));
    writeFile(notExport, "when,what\n1,2\n");
    files->replies.push_back({ notExport });
    tab.importButton()->click();
    ASSERT_TRUE(settle(tab));
    EXPECT_EQ(tab.importStatus(), QStringLiteral("Import failed: This doesn't look like a Pellmora export (missing "
                                                 "column: start, end, bundle_id)."));

    // A header alone adds nothing, still tells the rest of the program and reloads.
    const QString empty = folder.file(QStringLiteral("empty.csv"));
    writeFile(empty, QByteArray(CSVExporter::header) + "\n");
    files->replies.push_back({ empty });
    tab.importButton()->click();
    ASSERT_TRUE(settle(tab));
    EXPECT_EQ(tab.importStatus(), QStringLiteral("Added 0 sessions."));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(DataSettingsTest, CancellingAChooserChangesNothing)
{
    DataSettings tab(services);
    tab.exportButton()->click();
    tab.importButton()->click();
    EXPECT_EQ(tab.pendingWork(), 0);
    EXPECT_FALSE(tab.status().has_value());
    EXPECT_FALSE(tab.importStatus().has_value());
    EXPECT_EQ(files->requests.size(), 2u);
}

TEST_F(DataSettingsTest, AFailedWriteLeavesTheChosenFileAsItWasAndSaysWhy)
{
    DataSettings tab(services);
    files->replies.push_back({ folder.file(QStringLiteral("missing-folder/out.csv")) });
    tab.exportButton()->click();
    ASSERT_TRUE(settle(tab));
    ASSERT_TRUE(tab.status().has_value());
    EXPECT_TRUE(tab.status()->startsWith(QStringLiteral("Export failed: ")));
    EXPECT_GT(tab.status()->size(), QStringLiteral("Export failed: ").size());
    EXPECT_EQ(openConfirmation(&tab), nullptr);
}

TEST(HistoryTransfer, RangesEndNowAndAllTimeAfterNowExportsNothing)
{
    const Calendar calendar(QTimeZone("Europe/Berlin"));
    const Timestamp now = Timestamp::fromSecondsSince1970(1'717'577'000); // 2024-06-05 10:43 Berlin
    using R = HistoryTransfer::ExportRange;
    EXPECT_EQ(HistoryTransfer::interval(R::week, now, std::nullopt, calendar),
              (DateInterval { now - 7 * day, now }));
    EXPECT_EQ(HistoryTransfer::interval(R::month, now, std::nullopt, calendar),
              (DateInterval { now - 30 * day, now }));
    EXPECT_EQ(HistoryTransfer::interval(R::today, now, std::nullopt, calendar)->start, calendar.startOfDay(now));
    EXPECT_EQ(HistoryTransfer::interval(R::all, now, std::nullopt, calendar), (DateInterval { now - 365 * day, now }));
    EXPECT_EQ(HistoryTransfer::interval(R::all, now, now - 1000, calendar), (DateInterval { now - 1000, now }));
    EXPECT_FALSE(HistoryTransfer::interval(R::all, now, now + 10, calendar).has_value());

    // The proposed name is the local date: 08:00 on 7 March in a zone ten hours ahead is the 7th.
    {
        const LocalZone brisbane("Australia/Brisbane");
        EXPECT_EQ(HistoryTransfer::suggestedFileName(Timestamp::fromSecondsSince1970(1741298400 - 36000 + 8 * 3600)),
                  QStringLiteral("activity-2025-03-07.csv"));
    }

    QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(HistoryTransfer::exportLine(1204, QStringLiteral("a.csv"), english),
              QStringLiteral("Exported 1,204 sessions to a.csv."));
    EXPECT_EQ(HistoryTransfer::importLine({ 40, 2, 0 }, 3, english),
              QStringLiteral("Added 40 sessions, extended 2, ignored 3 unreadable rows."));
    EXPECT_EQ(HistoryTransfer::importLine({ 0, 0, 312 }, 0, english),
              QStringLiteral("Added 0 sessions, skipped 312 already in your history."));
    // One of a kind is said in the singular.
    EXPECT_EQ(HistoryTransfer::exportLine(1, QStringLiteral("a.csv"), english), QStringLiteral("Exported 1 session to a.csv."));
    EXPECT_EQ(HistoryTransfer::importLine({ 1, 0, 0 }, 1, english), QStringLiteral("Added 1 session, ignored 1 unreadable row."));

    // The end of a file a stray quote swallowed: where it begins and how many lines it holds.
    HistoryTransfer::ImportResult one;
    one.summary = { 3, 0, 0 };
    one.unreadRests = { { QStringLiteral("a.csv"), 4, 158514 } };
    EXPECT_EQ(HistoryTransfer::importLine(one, english),
              QStringLiteral("Added 3 sessions. The rest of the file, from line 4, could not be read: a quote is never "
                             "closed (158,514 lines not read)."));
    HistoryTransfer::ImportResult two;
    two.summary = { 2, 0, 0 };
    two.unreadable = 1;
    two.unreadRests = { { QStringLiteral("a.csv"), 4, 1 }, { QStringLiteral("b.csv"), 1, 2 } };
    EXPECT_EQ(HistoryTransfer::importLine(two, english),
              QStringLiteral("Added 2 sessions, ignored 1 unreadable row. The rest of \u201Ca.csv\u201D, from line 4, could not "
                             "be read: a quote is never closed (1 line not read). The rest of \u201Cb.csv\u201D, from line 1, "
                             "could not be read: a quote is never closed (2 lines not read)."));
}

TEST_F(DataSettingsTest, AllTimeWhoseFirstSessionLiesAfterNowWritesTheHeaderAlone)
{
    const double now = Timestamp::now().secondsSince1970();
    record(QStringLiteral("org.ed"), now + 3600, now + 7200);
    DataSettings tab(services);
    const QString path = folder.file(QStringLiteral("future.csv"));
    files->replies.push_back({ path });
    tab.exportButton()->click();
    ASSERT_TRUE(settle(tab));
    EXPECT_EQ(tab.status(), QStringLiteral("Exported 0 sessions to future.csv."));
    EXPECT_EQ(read(path), QByteArray(CSVExporter::header) + "\n");
}

TEST_F(DataSettingsTest, DeletingOldActivityKeepsWhatEndedAfterTheCutoff)
{
    const double now = Timestamp::now().secondsSince1970();
    record(QStringLiteral("org.old"), now - 120 * day, now - 120 * day + 60);
    record(QStringLiteral("org.straddles"), now - 95 * day, now - 89 * day);
    record(QStringLiteral("org.recent"), now - day, now - day + 60);
    DataSettings tab(services);
    tab.show();
    ASSERT_TRUE(settle(tab));
    QSignalSpy changed(&AppEvents::shared(), &AppEvents::activityDataDidChange);

    tab.pruneButton()->click();
    ConfirmDialog *box = openConfirmation(&tab);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->questionLabel()->text(), QStringLiteral("Delete activity older than 90 days?"));
    EXPECT_EQ(box->messageLabel()->text(), QStringLiteral("This can't be undone."));
    ASSERT_TRUE(clickButton(box, QStringLiteral("Cancel")));
    QCoreApplication::processEvents();
    EXPECT_EQ(database->sessionCount(), 3);

    tab.retentionPicker()->setCurrentIndex(3);
    tab.pruneButton()->click();
    box = openConfirmation(&tab);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->questionLabel()->text(), QStringLiteral("Delete activity older than 365 days?"));
    box->close();
    QCoreApplication::processEvents();

    tab.retentionPicker()->setCurrentIndex(1);
    tab.pruneButton()->click();
    ASSERT_TRUE(clickButton(openConfirmation(&tab), QStringLiteral("Delete")));
    ASSERT_TRUE(settle(tab));
    EXPECT_EQ(database->sessionCount(), 2);
    EXPECT_EQ(tab.sessionCount(), 2);
    EXPECT_EQ(changed.count(), 1);

    tab.deleteAllButton()->click();
    box = openConfirmation(&tab);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->questionLabel()->text(), QStringLiteral("Delete all recorded activity?"));
    EXPECT_EQ(box->messageLabel()->text(), QStringLiteral("Your whole history will be erased. This can't be undone."));
    ASSERT_TRUE(clickButton(box, QStringLiteral("Delete Everything")));
    ASSERT_TRUE(settle(tab));
    EXPECT_EQ(database->sessionCount(), 0);
    EXPECT_EQ(tab.countLabel()->text(), QStringLiteral("0"));
    EXPECT_FALSE(tab.sinceRow()->isVisible());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(DataSettingsTest, AFailedDeletionShowsItsTextAndChangesNothingElse)
{
    const double now = Timestamp::now().secondsSince1970();
    record(QStringLiteral("org.recent"), now - day, now - day + 60);
    DataSettings tab(services);
    tab.show();
    ASSERT_TRUE(settle(tab));
    // Another connection holds the write lock, so the deletion cannot get it.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(database->filePath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QSignalSpy changed(&AppEvents::shared(), &AppEvents::activityDataDidChange);
    tab.deleteAllButton()->click();
    ASSERT_TRUE(clickButton(openConfirmation(&tab), QStringLiteral("Delete Everything")));
    ASSERT_TRUE(settle(tab));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(tab.cleanUpStatus().has_value());
    EXPECT_TRUE(tab.cleanUpStatus()->startsWith(QStringLiteral("Delete failed: ")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(tab.sessionCount(), 1);
    EXPECT_EQ(database->sessionCount(), 1);
    EXPECT_EQ(openConfirmation(&tab), nullptr);
}

TEST_F(DataSettingsTest, ExportBackupFirstExportsAllTimeWhateverRangeIsPicked)
{
    const double now = Timestamp::now().secondsSince1970();
    record(QStringLiteral("org.old"), now - 200 * day, now - 200 * day + 60);
    record(QStringLiteral("org.recent"), now - 3600, now - 3000);
    int uninstalls = 0;
    services.uninstall = [&] { ++uninstalls; };
    DataSettings tab(services);
    tab.rangePicker()->setCurrentIndex(int(DataSettings::ExportRange::today));
    const QString path = folder.file(QStringLiteral("backup.csv"));
    files->replies.push_back({ path });

    tab.uninstallButton()->click();
    ConfirmDialog *box = openConfirmation(&tab);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->questionLabel()->text(), QStringLiteral("Uninstall Pellmora?"));
    ASSERT_TRUE(clickButton(box, QStringLiteral("Export Backup First…")));
    ASSERT_TRUE(waitUntil([&] { return tab.status().has_value() && tab.pendingWork() == 0; }));
    EXPECT_EQ(tab.status(), QStringLiteral("Exported 2 sessions to backup.csv."));
    EXPECT_EQ(uninstalls, 0);
    EXPECT_EQ(read(path).count('\n'), 3);
}

TEST_F(DataSettingsTest, UninstallingRemovesOnlyPellmorasFilesFromTheHome)
{
    const QString home = QDir::homePath();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QStringList ours { data + "/Pellmora/activity.sqlite", config + "/Pellmora/Pellmora.conf",
                             config + "/autostart/pellmora.desktop", data + "/applications/pellmora.desktop" };
    const QStringList theirs { data + "/Other/keep.txt", config + "/autostart/other.desktop",
                               data + "/applications/other.desktop", home + "/Documents/notes.txt" };
    for (const QString &path : ours + theirs) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, "x");
    }
    services.uninstall = [home] {
        Installation::removeOwnedFiles(Installation::ownedPaths(), home, Installation::protectedFolders());
    };
    DataSettings tab(services);
    tab.uninstallButton()->click();
    ASSERT_TRUE(clickButton(openConfirmation(&tab), QStringLiteral("Delete Everything and Uninstall")));
    for (const QString &path : ours)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString &path : theirs)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(config + "/autostart"));
}

} // namespace
} // namespace pellmora::test
