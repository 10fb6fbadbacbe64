#include "ExportFixture.h"

#include "Analytics/CSVImporter.h"
#include "Analytics/ExportTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QStringList allFiles {
    QStringLiteral("report.md"),
    QStringLiteral("system-minutes.csv"),
    QStringLiteral("apps-minutes.csv"),
    QStringLiteral("events.csv"),
    QStringLiteral("optimization-impact.csv"),
    QStringLiteral("seconds.csv"),
    QStringLiteral("activity-sessions.csv"),
    QStringLiteral("data.json"),
    QStringLiteral("resources.sqlite"),
    QStringLiteral("README.txt"),
};

QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << QFileInfo(p).fileName();
    return out;
}

// Runs `work` on a thread of its own that has given up the superuser's right to ignore file
// permissions (capabilities belong to a thread), so permission tests mean the same as root.
template <class Work>
void withFilePermissions(Work work)
{
    std::thread thread([&work] {
        if (::geteuid() == 0) {
            __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2] {};
            if (::syscall(SYS_capget, &header, data) == 0) {
                for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                    data[cap / 32].effective &= ~(1u << (cap % 32));
                ::syscall(SYS_capset, &header, data);
            }
        }
        work();
    });
    thread.join();
}

class ExportFolderTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        fillSample(*store);
    }

    ResourceExporter::FolderResult exportSample()
    {
        return ResourceExporter::writeFolder(outPath(), sampleRange(), QStringLiteral("all time"), *store,
            [](const ResourceRange &) { return sampleSessions(); }, fixedContext());
    }

    QString exported(const QString &name) const
    {
        return outPath() + QStringLiteral("/pellmora-2025-03-01-to-2025-03-02/") + name;
    }
};

TEST_F(ExportFolderTest, WritesEveryFileAsExpected)
{
    const auto result = exportSample();
    ASSERT_TRUE(result.ok()) << result.error->description().toStdString();
    EXPECT_EQ(names(result.files), allFiles);
    for (const QString &name : allFiles) {
        if (name != QLatin1String("resources.sqlite"))
            expectGolden(name, readFile(exported(name)));
    }
    // Nothing but the ten files: no temporary file is left behind.
    EXPECT_EQ(QDir(exported(QString())).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 10);
    // Every file, the database copy too, is the user's alone.
    for (const QString &name : allFiles) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(exported(name)).constData(), &st), 0) << name.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
    }
}

TEST_F(ExportFolderTest, DatabaseCopyHoldsTheLog)
{
    ASSERT_TRUE(exportSample().ok());
    auto copy = ResourceStore::open(exported(QStringLiteral("resources.sqlite")));
    ASSERT_TRUE(copy);
    const ResourceRange range = sampleRange();
    EXPECT_EQ(copy->systemMinutes(range).size(), 75u);
    EXPECT_TRUE(copy->systemMinutes(range) == store->systemMinutes(range));
    EXPECT_TRUE(copy->appMinutes(range) == store->appMinutes(range));
    EXPECT_TRUE(copy->events(range, 1000) == store->events(range, 1000));
    EXPECT_EQ(copy->secondsCount(range), 120);
}

TEST_F(ExportFolderTest, ReusesAnExistingFolderAndLeavesOtherFilesAlone)
{
    ASSERT_TRUE(QDir().mkpath(exported(QString())));
    QFile other(exported(QStringLiteral("notes.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("mine\n");
    other.close();
    QFile old(exported(QStringLiteral("events.csv")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content\n");
    old.close();

    ASSERT_TRUE(exportSample().ok());
    EXPECT_EQ(readFile(exported(QStringLiteral("notes.txt"))), QByteArray("mine\n"));
    EXPECT_TRUE(readFile(exported(QStringLiteral("events.csv"))).startsWith("time,kind,app,bundle_id,detail,bytes_mb\n"));
}

TEST_F(ExportFolderTest, APlantedLinkIsNeverWrittenThrough)
{
    ASSERT_TRUE(QDir().mkpath(exported(QString())));
    const QString victim = folder.file(QStringLiteral("victim.txt"));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("untouched\n");
    v.close();
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(exported(QStringLiteral("events.csv"))).constData()), 0);

    const auto result = exportSample();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->file, QStringLiteral("events.csv"));
    EXPECT_EQ(result.error->description(), QStringLiteral("Could not write events.csv: a symbolic link is in its place."));
    EXPECT_EQ(readFile(victim), QByteArray("untouched\n"));
    EXPECT_TRUE(QFileInfo(exported(QStringLiteral("events.csv"))).isSymLink());
    // The files before it were written; none after it.
    EXPECT_TRUE(QFileInfo::exists(exported(QStringLiteral("apps-minutes.csv"))));
    EXPECT_FALSE(QFileInfo::exists(exported(QStringLiteral("README.txt"))));
}

TEST_F(ExportFolderTest, ALinkInPlaceOfTheDatabaseCopyOnlyLeavesTheCopyOut)
{
    ASSERT_TRUE(QDir().mkpath(exported(QString())));
    const QString victim = folder.file(QStringLiteral("victim.sqlite"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(exported(QStringLiteral("resources.sqlite"))).constData()), 0);

    const auto result = exportSample();
    ASSERT_TRUE(result.ok());
    QStringList expected = allFiles;
    expected.removeAll(QStringLiteral("resources.sqlite"));
    EXPECT_EQ(names(result.files), expected);
    EXPECT_FALSE(QFileInfo::exists(victim));
    EXPECT_EQ(QDir(exported(QString())).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 10);
}

TEST_F(ExportFolderTest, ALinkInPlaceOfTheFolderIsRefused)
{
    const QString elsewhere = folder.file(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(outPath()));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(exported(QString()).chopped(1)).constData()), 0);

    const auto result = exportSample();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error->file.isEmpty());
    EXPECT_EQ(result.error->description(),
        QStringLiteral("Could not create the export folder: a symbolic link has the folder's name."));
    EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(ExportFolderTest, AReadOnlyLocationFailsClearlyWithNothingWritten)
{
    ASSERT_TRUE(QDir().mkpath(outPath()));
    ASSERT_EQ(::chmod(QFile::encodeName(outPath()).constData(), 0555), 0);
    ResourceExporter::FolderResult result;
    withFilePermissions([&] { result = exportSample(); });
    ::chmod(QFile::encodeName(outPath()).constData(), 0755);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.files.isEmpty());
    EXPECT_EQ(result.error->description(), QStringLiteral("Could not create the export folder: Permission denied."));
}

TEST_F(ExportFolderTest, AReadOnlyExportFolderFailsAtTheFirstFile)
{
    ASSERT_TRUE(QDir().mkpath(exported(QString())));
    ASSERT_EQ(::chmod(QFile::encodeName(exported(QString())).constData(), 0555), 0);
    ResourceExporter::FolderResult result;
    withFilePermissions([&] { result = exportSample(); });
    ::chmod(QFile::encodeName(exported(QString())).constData(), 0755);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.files.isEmpty());
    EXPECT_EQ(result.error->description(), QStringLiteral("Could not write report.md: Permission denied."));
    EXPECT_TRUE(QDir(exported(QString())).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(ExportFolderTest, ARangeWithoutSecondsStillListsTheSecondsFile)
{
    const ResourceRange afternoon {local("2025-03-01T12:00:00"), local("2025-03-02T00:00:00")};
    const auto result = ResourceExporter::writeFolder(outPath(), afternoon, QStringLiteral("afternoon"), *store, {},
        fixedContext());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(names(result.files), allFiles);
    const QString base = outPath() + QStringLiteral("/pellmora-2025-03-01-to-2025-03-02/");
    EXPECT_EQ(readFile(base + QStringLiteral("seconds.csv")).count('\n'), 1);
    EXPECT_EQ(readFile(base + QStringLiteral("activity-sessions.csv")),
        QByteArray("start,end,duration_seconds,kind,app,bundle_id,category,project,site\n"));
    const QByteArray readme = readFile(base + QStringLiteral("README.txt"));
    EXPECT_TRUE(readme.contains("(35 rows): CPU, memory, swap")) << readme.toStdString();
    EXPECT_TRUE(readme.contains("(105 rows): CPU, memory (in RAM"));
    EXPECT_TRUE(readme.contains("readings (0 rows, at the pace"));
    EXPECT_TRUE(readme.contains("What you used and when (0 rows)"));
}

// A computer with one kind of core, no memory-controller counters this user may read and no
// per-app energy or wake-up counters (as every Linux kernel is): the figures it cannot have are
// empty cells and nulls under the same columns and keys, the report lists none of them, and the
// README says so.
TEST_F(ExportFolderTest, FiguresThisComputerDoesNotMeasureAreLeftEmpty)
{
    ResourceExporter::Context context = fixedContext();
    context.mac = {QStringLiteral("Test CPU"), 8, 0, 4, QStringLiteral("Debian GNU/Linux 12")};
    const auto result = ResourceExporter::writeFolder(outPath(), sampleRange(), QStringLiteral("all time"), *store,
        [](const ResourceRange &) { return sampleSessions(); }, context);
    ASSERT_TRUE(result.ok());

    const QList<QByteArray> csv = readFile(exported(QStringLiteral("apps-minutes.csv"))).split('\n');
    ASSERT_GT(csv.size(), 2);
    EXPECT_EQ(csv[0], QByteArray(ExportTables::appsHeader).chopped(1)); // the columns stay
    int rows = 0;
    for (const QByteArray &line : csv.mid(1)) {
        if (line.isEmpty())
            continue;
        ++rows;
        EXPECT_TRUE(line.endsWith(",,,")) << line.toStdString(); // energy_joules, avg_watts, cpu_wakeups
    }
    EXPECT_GT(rows, 0);

    const auto doc = nlohmann::json::parse(readFile(exported(QStringLiteral("data.json"))).toStdString());
    ASSERT_FALSE(doc["app_minutes"].empty());
    for (const auto &minute : doc["app_minutes"]) {
        ASSERT_TRUE(minute.contains("energy_millijoules") && minute.contains("cpu_wakeups"));
        EXPECT_TRUE(minute["energy_millijoules"].is_null());
        EXPECT_TRUE(minute["cpu_wakeups"].is_null());
    }

    // The whole computer: efficiency_cores_percent and the RAM columns of both tables.
    const struct {
        const char *file;
        std::vector<int> empty;
        size_t columns;
    } tables[] = {
        {"system-minutes.csv", {4, 15, 16, 17}, 34},
        {"seconds.csv", {3, 9, 10}, 19},
    };
    for (const auto &t : tables) {
        SCOPED_TRACE(t.file);
        // Fields split as CSV: a front application's name may hold commas and quotes.
        const std::vector<QStringList> rows
            = CSVImporter::records(QString::fromUtf8(readFile(exported(QString::fromLatin1(t.file)))));
        ASSERT_GT(rows.size(), 1u);
        for (size_t i = 1; i < rows.size(); ++i) {
            const QStringList &cells = rows[i];
            ASSERT_EQ(size_t(cells.size()), t.columns) << cells.join(u',').toStdString();
            for (int column : t.empty)
                EXPECT_EQ(cells[column], QString()) << column << ": " << cells.join(u',').toStdString();
            EXPECT_FALSE(cells[1].isEmpty()); // the CPU is measured
        }
    }
    ASSERT_FALSE(doc["system_minutes"].empty());
    for (const auto &minute : doc["system_minutes"]) {
        for (const char *key : {"efficiency_cores", "ram_peak_bytes_per_s", "ram_read_bytes_per_s", "ram_write_bytes_per_s"}) {
            ASSERT_TRUE(minute.contains(key)) << key;
            EXPECT_TRUE(minute[key].is_null()) << key;
        }
        EXPECT_TRUE(minute["fast_cores"].is_number());
    }
    const QString report = QString::fromUtf8(readFile(exported(QStringLiteral("report.md"))));
    EXPECT_TRUE(report.contains(QStringLiteral("**Longest stalls**"))) << report.toStdString();
    for (const char *absent : {"Fastest RAM traffic", "RAM traffic:", ", RAM "})
        EXPECT_FALSE(report.contains(QLatin1String(absent))) << absent;

    const QString readme = QString::fromUtf8(readFile(exported(QStringLiteral("README.txt"))));
    EXPECT_TRUE(readme.contains(QStringLiteral("disk read and written, time in front.\n"))) << readme.toStdString();
    EXPECT_TRUE(readme.contains(QStringLiteral("(75 rows): CPU, memory, swap, SSD speed,\n")));
    EXPECT_FALSE(readme.contains(QStringLiteral("energy,")));
    EXPECT_FALSE(readme.contains(QStringLiteral("which kind of core it ran on")));
    EXPECT_TRUE(readme.contains(QStringLiteral(
        "ON THIS COMPUTER\nThe kernel keeps no energy or processor wake-up count per app, so energy_joules, avg_watts "
        "and cpu_wakeups are empty in apps-minutes.csv and null in data.json.\nThe memory controller's traffic cannot "
        "be read on this computer, so ram_read_mb_s, ram_write_mb_s and ram_peak_mb_s are empty in system-minutes.csv "
        "and seconds.csv, the ram_*_bytes_per_s keys are null in data.json, and the report lists no RAM traffic.\nThis "
        "computer has one kind of core, so no app has a fast/efficiency split: fast_core_share_percent is empty and "
        "fast_core_share is null. Nothing runs on efficiency cores either: efficiency_cores_percent is empty in "
        "system-minutes.csv and seconds.csv and efficiency_cores is null in data.json.\n")));

    // The same computer with two kinds of core: the split is there, as the estimate it is.
    context.mac.efficiencyCores = 4;
    ResourceExporter::Snapshot snapshot;
    const QString hybrid = ResourceExporter::readme(snapshot, QStringLiteral("{}"), 0, context);
    EXPECT_TRUE(hybrid.contains(QStringLiteral("disk read and written, which kind of core it ran on, time in front.")));
    EXPECT_TRUE(hybrid.contains(QStringLiteral("Which kind of core an app ran on is an estimate")));
}

TEST_F(ExportFolderTest, TheAsynchronousExportAnswersOnTheGuiThread)
{
    QObject receiver;
    std::optional<ResourceExporter::FolderResult> answer;
    bool onGuiThread = false;
    ResourceExporter::exportEverything(outPath(), sampleRange(), QStringLiteral("all time"), *store, {}, &receiver,
        [&](const ResourceExporter::FolderResult &result) {
            onGuiThread = QThread::currentThread() == receiver.thread();
            answer = result;
        });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 30000));
    EXPECT_TRUE(onGuiThread);
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ(names(answer->files), allFiles);
}

TEST_F(ExportFolderTest, NoAnswerReachesAReceiverThatIsGone)
{
    auto receiver = std::make_unique<QObject>();
    bool answered = false;
    ResourceExporter::exportEverything(outPath(), sampleRange(), QStringLiteral("all time"), *store, {},
        receiver.get(), [&](const ResourceExporter::FolderResult &) { answered = true; });
    receiver.reset();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
    // The export itself still ran to its end.
    EXPECT_TRUE(QFileInfo::exists(exported(QStringLiteral("README.txt"))));
}

TEST_F(ExportFolderTest, SecondsCSVPagesThroughEveryRow)
{
    // Two full pages and the empty read after them, and one more row for a third page.
    for (const int count : {10000, 10001}) {
        auto fresh = ResourceStore::open(folder.file(QStringLiteral("pages-%1.sqlite").arg(count)));
        ASSERT_TRUE(fresh);
        std::vector<SystemSecond> rows;
        const QDateTime from = local("2025-03-01T10:00:00");
        for (int i = 0; i < count; ++i) {
            SystemSecond s;
            s.at = from.addSecs(i);
            s.lagMilliseconds = i;
            rows.push_back(s);
        }
        fresh->write(rows);
        const QString path = folder.file(QStringLiteral("seconds-%1.csv").arg(count));
        const auto written = ResourceExporter::writeSecondsCSV(path, sampleRange(), *fresh);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, count);
        const QList<QByteArray> lines = readFile(path).split('\n');
        ASSERT_EQ(lines.size(), count + 2); // header, rows, and the empty text after the last line feed
        EXPECT_TRUE(lines[1].startsWith("2025-03-01T10:00:00+01:00,"));
        EXPECT_TRUE(lines[count].contains(QByteArray::number(count - 1) + ",0,active,"));
    }
}

TEST_F(ExportFolderTest, SingleFilesAreWrittenWholeAndNeverThroughALink)
{
    const QString path = folder.file(QStringLiteral("pellmora-2025-03-01-report.md"));
    const auto snapshot = ResourceExporter::load(sampleRange(), QStringLiteral("1 March"), *store);
    const QByteArray report = ResourceExporter::report(snapshot, fixedContext()).toUtf8();
    ASSERT_TRUE(ResourceExporter::writeFile(path, report));
    EXPECT_EQ(readFile(path), report);
    // Replaced whole.
    ASSERT_TRUE(ResourceExporter::writeFile(path, "short\n"));
    EXPECT_EQ(readFile(path), QByteArray("short\n"));

    const QString victim = folder.file(QStringLiteral("victim.json"));
    const QString linked = folder.file(QStringLiteral("pellmora-2025-03-01.json"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(linked).constData()), 0);
    ExportError error;
    EXPECT_FALSE(ResourceExporter::writeFile(linked, ResourceExporter::json(snapshot, fixedContext()), &error));
    EXPECT_EQ(error.description(),
        QStringLiteral("Could not write pellmora-2025-03-01.json: a symbolic link is in its place."));
    EXPECT_FALSE(QFileInfo::exists(victim));
}

TEST_F(ExportFolderTest, SecondsCSVRefusesALinkAndKeepsTheFileWhole)
{
    const QString victim = folder.file(QStringLiteral("victim.csv"));
    const QString path = folder.file(QStringLiteral("seconds.csv"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()), 0);
    ExportError error;
    EXPECT_FALSE(ResourceExporter::writeSecondsCSV(path, sampleRange(), *store, &error));
    EXPECT_EQ(error.description(), QStringLiteral("Could not write seconds.csv: a symbolic link is in its place."));
    EXPECT_FALSE(QFileInfo::exists(victim));
}

} // namespace
