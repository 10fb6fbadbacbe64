#include "Children.h"
#include "OptimizerHarness.h"
#include "support/TestSupport.h"

#include "Optimizer/ProcessControl.h"
#include "Optimizer/SafetyNet.h"
#include "Platform/ProcessTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

using namespace pellmora;
using namespace pellmora::test;
using orvanta::AppTier;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray line(const char *kind, const ProcessKey &key)
{
    return QByteArray(kind) + ' ' + QByteArray::number(key.pid) + ' ' + QByteArray::number(quint64(key.start)) + '\n';
}

void setWritten(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// A net for one test. At its end the look-out stops first (nothing replaces a watcher ended
// here), then the first watchers the test saw and the last ones the net ran are continued,
// killed and reaped.
class TestNet {
public:
    explicit TestNet(SafetyNet::Options options) { m_net.emplace(std::move(options)); }
    ~TestNet()
    {
        const std::vector<pid_t> last = m_net->watcherPids();
        m_net.reset();
        for (const pid_t pid : m_first)
            endChild(pid);
        for (const pid_t pid : last)
            endChild(pid);
    }
    TestNet(const TestNet &) = delete;
    TestNet &operator=(const TestNet &) = delete;
    SafetyNet *operator->() { return &*m_net; }
    void capture() { m_first = m_net->watcherPids(); }

private:
    std::optional<SafetyNet> m_net;
    std::vector<pid_t> m_first;
};

// The kernel's boot time (btime of /proc/stat).
QDateTime bootTime()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &l : stat.readAll().split('\n')) {
        if (l.startsWith("btime "))
            return QDateTime::fromSecsSinceEpoch(l.mid(6).trimmed().toLongLong());
    }
    return {};
}

// Whether a watcher has looked at its owner and waits for the next look (its `sleep` runs).
bool waitsForItsOwner(pid_t watcher)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok)
            continue;
        const auto stat = ProcessControl::readStat("/proc/" + std::to_string(pid) + "/stat");
        if (stat && stat->ppid == watcher && stat->comm == "sleep")
            return true;
    }
    return false;
}

// Another copy of this test program that only waits: an owner with the program's name.
Child waitingCopy()
{
    return Child({QCoreApplication::applicationFilePath().toStdString(), "--gtest_also_run_disabled_tests",
                  "--gtest_filter=SafetyNetChild.DISABLED_Wait"});
}

} // namespace

TEST(SafetyNet, RecordListsStoppedThenSlowedAndVanishesWhenEmpty)
{
    TempFolder folder;
    SafetyNet net({folder.path(), 4242, 1, false, std::nullopt});
    EXPECT_EQ(net.fileName(), QStringLiteral("optimizer-held-4242.txt"));
    net.record({}, {});
    EXPECT_FALSE(QFile::exists(net.filePath()));
    net.record({{501, 123}}, {{502, 456}});
    EXPECT_EQ(readAll(net.filePath()), QByteArray("stop 501 123\nslow 502 456\n"));
    net.record({{501, 123}}, {{501, 123}});
    EXPECT_EQ(readAll(net.filePath()), QByteArray("stop 501 123\nslow 501 123\n"));
    net.record({}, {});
    EXPECT_FALSE(QFile::exists(net.filePath()));
}

TEST(SafetyNet, ParseKeepsOnlyWellFormedLinesAboveInit)
{
    const auto lines = SafetyNet::parse("stop 501 123\n\nslow 7 8 9\nstop x 1\nstop -1 0\nstop 0 0\nstop 1 5\n"
                                        "  slow   502   456  \nstop 503 -4\nstop +504 1\nwake 505 6\n"
                                        "stop 1234567890 1\nstop 999999999 0\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].stop);
    EXPECT_EQ(lines[0].key, (ProcessKey {501, 123}));
    EXPECT_FALSE(lines[1].stop);
    EXPECT_EQ(lines[1].key, (ProcessKey {502, 456}));
    EXPECT_EQ(lines[2].key, (ProcessKey {999999999, 0})) << "pids have at most nine digits";
}

// Each line names a real stopped (and batch-scheduled) process; the parser and the watcher
// must either both act on it or both leave it.
TEST(SafetyNet, ParserAndWatcherAcceptTheSameLines)
{
    struct Case {
        const char *name;
        const char *line; // %P the pid, %S the start time
        bool accepted;
    };
    const Case cases[] = {
        {"plain stop", "stop %P %S\n", true},
        {"plain slow", "slow %P %S\n", true},
        {"blanks and tabs around", "  stop\t%P   %S \t\n", true},
        {"no newline at the end", "stop %P %S", false},
        {"pid with a leading zero", "stop 0%P %S\n", false},
        {"start with a leading zero", "stop %P 0%S\n", false},
        {"carriage return", "stop %P %S\r\n", false},
        {"vertical tab", "stop %P %S\v\n", false},
        {"unknown kind", "wake %P %S\n", false},
        {"kind in capitals", "Stop %P %S\n", false},
        {"plus sign", "stop +%P %S\n", false},
        {"plus sign on the start", "stop %P +%S\n", false},
        {"a fourth field", "stop %P %S 1\n", false},
        {"no start", "stop %P\n", false},
    };
    TempFolder folder;
    std::vector<Child> apps;
    std::vector<Child> watchers;
    std::vector<QString> records;
    for (const Case &c : cases) {
        Child &app = apps.emplace_back(Child::shell("exec sleep 1000"));
        ASSERT_TRUE(app.waitForTree(1));
        sched_param param {};
        ASSERT_EQ(::sched_setscheduler(app.pid(), SCHED_BATCH, &param), 0);
        ::kill(app.pid(), SIGSTOP);
        ASSERT_TRUE(waitStopped(app.pid(), true));
        const ProcessKey key = app.key();
        const QByteArray text = QByteArray(c.line)
                                    .replace("%P", QByteArray::number(key.pid))
                                    .replace("%S", QByteArray::number(quint64(key.start)));
        const auto parsed = SafetyNet::parse(text);
        if (c.accepted) {
            ASSERT_EQ(parsed.size(), 1u) << c.name;
            EXPECT_EQ(parsed[0].key, key) << c.name;
            EXPECT_EQ(parsed[0].stop, !QByteArray(c.line).contains("slow")) << c.name;
        } else {
            EXPECT_TRUE(parsed.empty()) << c.name;
        }
        const QString record = folder.file(QStringLiteral("record-%1.txt").arg(records.size()));
        write(record, text);
        records.push_back(record);
        // No owner start time: the watcher reads the record at once.
        watchers.emplace_back(std::vector<std::string> {"/bin/sh", "-c", SafetyNet::watcherScript(), "sh", "1",
                                                        record.toStdString(), "", ""});
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(records[i]); }, 10000)) << cases[i].name;
        const pid_t pid = apps[i].pid();
        const bool actedOn = !isStopped(pid) || policyOf(pid) == SCHED_OTHER;
        EXPECT_EQ(actedOn, cases[i].accepted) << cases[i].name;
    }
}

TEST(SafetyNet, RecoveryPutsBackWhatEndedRunsLeft)
{
    TempFolder folder;
    Child frozen = Child::shell("exec sleep 1000");
    Child slowed = Child::shell("exec sleep 1000");
    Child stale = Child::shell("exec sleep 1000");
    ASSERT_TRUE(frozen.waitForTree(1) && slowed.waitForTree(1) && stale.waitForTree(1));
    ::kill(frozen.pid(), SIGSTOP);
    ::kill(stale.pid(), SIGSTOP);
    ASSERT_TRUE(waitStopped(frozen.pid(), true) && waitStopped(stale.pid(), true));
    sched_param param {};
    ASSERT_EQ(::sched_setscheduler(slowed.pid(), SCHED_BATCH, &param), 0);

    // An ended run whose pid is free, with one good line among bad ones.
    const ProcessKey wrongStart {stale.pid(), stale.key().start + 7};
    write(folder.file(QStringLiteral("optimizer-held-999999.txt")),
          line("stop", frozen.key()) + "\n" + "stop 1 2 3\n" + "stop abc 1\n" + "stop -1 0\nstop 0 0\nstop 1 1\n"
              + line("stop", wrongStart) + line("slow", slowed.key()));
    // A record without an owner number counts as ended; an unreadable one is deleted.
    write(folder.file(QStringLiteral("optimizer-held-.txt")), "");
    write(folder.file(QStringLiteral("optimizer-held-77777.txt")), "stop 5\xff\xfe 1\n");
    // A record an ended run was still writing: what it names was not touched yet, and it goes.
    write(folder.file(QStringLiteral("optimizer-held-999997.txt.new")), line("stop", stale.key()));
    // Names that are not records.
    write(folder.file(QStringLiteral("optimizer-held-1.txt.bak")), line("stop", stale.key()));
    write(folder.file(QStringLiteral("other-123.txt")), line("stop", stale.key()));

    SafetyNet net({folder.path(), ::getpid(), 0, false, std::nullopt});
    write(net.filePath(), line("stop", stale.key()));
    EXPECT_EQ(net.recoverEarlierRuns(), 2);
    EXPECT_TRUE(waitStopped(frozen.pid(), false));
    EXPECT_EQ(policyOf(slowed.pid()), SCHED_OTHER);
    EXPECT_TRUE(isStopped(stale.pid())) << "a wrong start time or a bad line touches nothing";
    const QStringList left = QDir(folder.path()).entryList(QDir::Files);
    EXPECT_EQ(left, (QStringList {QStringLiteral("optimizer-held-1.txt.bak"), net.fileName(), QStringLiteral("other-123.txt")}));
}

TEST(SafetyNet, RecoveryLeavesRecordsOfARunningCopyAndTakesOverOthers)
{
    TempFolder folder;
    Child app = Child::shell("exec sleep 1000");
    ASSERT_TRUE(app.waitForTree(1));
    Child copy = waitingCopy();
    Child stranger = Child::shell("exec sleep 1000");
    ASSERT_TRUE(copy.waitForTree(1) && stranger.waitForTree(1));
    ASSERT_TRUE(waitUntil([&] { return ProcessControl::readStat("/proc/" + std::to_string(copy.pid()) + "/stat")->comm
                                     == ProcessControl::readStat("/proc/self/stat")->comm; }));
    ::kill(app.pid(), SIGSTOP);
    ASSERT_TRUE(waitStopped(app.pid(), true));

    const QString ofCopy = folder.file(QStringLiteral("optimizer-held-%1.txt").arg(copy.pid()));
    write(ofCopy, line("stop", app.key()));
    SafetyNet net({folder.path(), ::getpid(), 0, false, std::nullopt});
    EXPECT_EQ(net.recoverEarlierRuns(), 0);
    EXPECT_TRUE(QFile::exists(ofCopy));
    EXPECT_TRUE(isStopped(app.pid()));

    // The copy's pid, were it given to a later process, would not own a record written before.
    // Dated between boot and the copy's start, so it holds on a machine booted a minute ago.
    const QDateTime boot = bootTime();
    const auto launched = ProcessTools::launchDate(copy.pid());
    ASSERT_TRUE(boot.isValid() && launched);
    ASSERT_GT(boot.secsTo(*launched), 6);
    setWritten(ofCopy, boot.addSecs(boot.secsTo(*launched) / 2));
    EXPECT_EQ(net.recoverEarlierRuns(), 1);
    EXPECT_FALSE(QFile::exists(ofCopy));
    EXPECT_TRUE(waitStopped(app.pid(), false));

    // A pid now used by another program does not keep the record either.
    ::kill(app.pid(), SIGSTOP);
    ASSERT_TRUE(waitStopped(app.pid(), true));
    const QString ofStranger = folder.file(QStringLiteral("optimizer-held-%1.txt").arg(stranger.pid()));
    write(ofStranger, line("stop", app.key()));
    EXPECT_EQ(net.recoverEarlierRuns(), 1);
    EXPECT_TRUE(waitStopped(app.pid(), false));
}

TEST(SafetyNet, RecordFromBeforeBootIsDroppedUntouched)
{
    TempFolder folder;
    Child app = Child::shell("exec sleep 1000");
    ASSERT_TRUE(app.waitForTree(1));
    ::kill(app.pid(), SIGSTOP);
    ASSERT_TRUE(waitStopped(app.pid(), true));
    const QDateTime boot = QDateTime::currentDateTime().addSecs(-60);
    const QString old = folder.file(QStringLiteral("optimizer-held-999998.txt"));
    write(old, line("stop", app.key()));
    setWritten(old, boot.addSecs(-10));
    SafetyNet net({folder.path(), ::getpid(), 0, false, boot});
    EXPECT_EQ(net.recoverEarlierRuns(), 0);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(isStopped(app.pid()));
}

TEST(SafetyNet, WatcherScriptIsAFixedShellScript)
{
    const QString script = QString::fromUtf8(SafetyNet::watcherScript());
    EXPECT_TRUE(script.contains(QStringLiteral("kill -CONT \"$pid\"")));
    EXPECT_FALSE(script.contains(QStringLiteral("eval")));
    EXPECT_FALSE(script.contains(QStringLiteral("taskpolicy")));
}

TEST(SafetyNet, WatcherResumesEverythingOnceTheOwnerIsKilled)
{
    TempFolder folder;
    // An owner whose command name holds a parenthesis and a line break, which split its stat.
    const QString name = folder.file(QStringLiteral("own) S 1\n2 3"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sleep"), name));
    Child owner({name.toStdString(), "1000"});
    Child app = Child::shell("sleep 1000 & sleep 1000");
    ASSERT_TRUE(owner.waitForTree(1) && app.waitForTree(3));
    // The child is started through a launcher: its name is the owner's once that has run it.
    const auto ownersName = [&] {
        const auto stat = ProcessControl::readStat("/proc/" + std::to_string(owner.pid()) + "/stat");
        return stat ? stat->comm : std::string();
    };
    waitUntil([&] { return ownersName() == "own) S 1\n2 3"; }, 5000);
    ASSERT_EQ(ownersName(), "own) S 1\n2 3");
    const auto keys = ProcessControl::processes(app.pid());
    ASSERT_EQ(ProcessControl::freeze(keys).size(), 3u);
    sched_param param {};
    ASSERT_EQ(::sched_setscheduler(keys[1].pid, SCHED_BATCH, &param), 0);

    TestNet net({folder.path(), owner.pid(), owner.key().start, false, std::nullopt});
    net->record(keys, {keys[1]});
    net->startWatcher();
    ASSERT_TRUE(net->hasWatcher());
    net.capture();
    const std::vector<pid_t> watchers = net->watcherPids();
    EXPECT_EQ(watchers.size(), size_t(SafetyNet::watcherCount));
    net->startWatcher();
    EXPECT_EQ(net->watcherPids(), watchers) << "started once per run";
    for (const pid_t watcher : watchers) {
        EXPECT_NE(::getpgid(watcher), ::getpgid(0)) << "outside the program's process group";
        // It took the owner for running, and only it is waited for.
        EXPECT_TRUE(waitUntil([&] { return waitsForItsOwner(watcher); }, 10000)) << watcher;
    }

    for (const ProcessKey &key : keys)
        ASSERT_TRUE(waitStopped(key.pid, true));
    owner.killAndReap();
    for (const ProcessKey &key : keys)
        EXPECT_TRUE(waitStopped(key.pid, false, 4000)) << key.pid;
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(net->filePath()); }, 4000));
    EXPECT_EQ(policyOf(keys[1].pid), SCHED_OTHER);
}

TEST(SafetyNet, WatcherTouchesNothingAMalformedOrStaleLineNames)
{
    TempFolder folder;
    Child owner = Child::shell("exec sleep 1000");
    Child app = Child::shell("exec sleep 1000");
    ASSERT_TRUE(owner.waitForTree(1) && app.waitForTree(1));
    ::kill(app.pid(), SIGSTOP);
    ASSERT_TRUE(waitStopped(app.pid(), true));

    TestNet net({folder.path(), owner.pid(), owner.key().start, false, std::nullopt});
    const ProcessKey wrong {app.pid(), app.key().start + 1};
    write(net->filePath(), "stop -1 0\nstop 0 0\nstop 1 " + QByteArray::number(quint64(ProcessControl::keyOf(1) ? ProcessControl::keyOf(1)->start : 0))
                              + "\nstop abc 1\nstop " + QByteArray::number(app.pid()) + "\n" + line("stop", wrong)
                              + "stop 0" + QByteArray::number(app.pid()) + " " + QByteArray::number(quint64(app.key().start)) + "\n");
    net->startWatcher();
    net.capture();
    owner.killAndReap();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(net->filePath()); }, 4000));
    EXPECT_TRUE(isStopped(app.pid()));
}

TEST(SafetyNet, WatcherEndsQuietlyWhenNothingIsHeld)
{
    TempFolder folder;
    Child owner = Child::shell("exec sleep 1000");
    ASSERT_TRUE(owner.waitForTree(1));
    TestNet net({folder.path(), owner.pid(), owner.key().start, false, std::nullopt});
    net->startWatcher();
    net.capture();
    const std::vector<pid_t> watchers = net->watcherPids();
    ASSERT_FALSE(watchers.empty());
    owner.killAndReap();
    for (const pid_t watcher : watchers)
        EXPECT_TRUE(waitUntil([&] { return ::waitpid(watcher, nullptr, WNOHANG) == watcher; }, 4000));
}

// The watchers a test saw, continued and killed at its end whatever happened (each is checked by
// its start time first).
struct SeenWatchers {
    std::vector<ProcessKey> keys;
    void see(pid_t pid)
    {
        if (const auto key = ProcessControl::keyOf(pid))
            keys.push_back(*key);
    }
    ~SeenWatchers()
    {
        for (const ProcessKey &key : keys)
            continueAndKill(key);
    }
};

// The pids a stand-in program wrote, blank-separated.
std::vector<pid_t> readPids(const QString &path)
{
    std::vector<pid_t> pids;
    for (const QByteArray &word : readAll(path).simplified().split(' ')) {
        bool ok = false;
        const pid_t pid = word.toInt(&ok);
        if (ok && pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

// A copy of the program that freezes an application, keeps its record and watchers, and is then
// killed by the test.
TEST(SafetyNet, WatcherOfAKilledProgramResumesItsApplication)
{
    TempFolder folder;
    Child app = Child::shell("sleep 1000 & sleep 1000 & sh -c 'sleep 1000 & sleep 1000'");
    ASSERT_TRUE(app.waitForTree(6));
    const auto keys = ProcessControl::processes(app.pid());
    const QString ready = folder.file(QStringLiteral("ready"));
    qputenv("PELLMORA_TEST_HELD_APP", QByteArray::number(app.pid()));
    qputenv("PELLMORA_TEST_FOLDER", folder.path().toUtf8());
    Child program({QCoreApplication::applicationFilePath().toStdString(), "--gtest_also_run_disabled_tests",
                   "--gtest_filter=SafetyNetChild.DISABLED_PlayPellmora"});
    qunsetenv("PELLMORA_TEST_HELD_APP");
    qunsetenv("PELLMORA_TEST_FOLDER");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(ready); }, 10000));
    SeenWatchers watchers;
    for (const pid_t watcher : readPids(ready))
        watchers.see(watcher);
    ASSERT_FALSE(watchers.keys.empty());
    for (const ProcessKey &key : keys)
        ASSERT_TRUE(waitStopped(key.pid, true)) << key.pid;
    const QString record = folder.file(QStringLiteral("optimizer-held-%1.txt").arg(program.pid()));
    EXPECT_TRUE(QFile::exists(record));

    program.killAndReap();
    for (const ProcessKey &key : keys)
        EXPECT_TRUE(waitStopped(key.pid, false, 4000)) << key.pid;
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(record); }, 4000));
}

// Starts a stand-in program that freezes `app` and tells its watchers in `folder`/watcher.
Child playPellmora(const Child &app, const TempFolder &folder, const char *busyMs = nullptr)
{
    qputenv("PELLMORA_TEST_HELD_APP", QByteArray::number(app.pid()));
    qputenv("PELLMORA_TEST_FOLDER", folder.path().toUtf8());
    if (busyMs)
        qputenv("PELLMORA_TEST_BUSY_MS", busyMs);
    Child program({QCoreApplication::applicationFilePath().toStdString(), "--gtest_also_run_disabled_tests",
                   "--gtest_filter=SafetyNetChild.DISABLED_PlayPellmoraAndWatchTheWatcher"});
    qunsetenv("PELLMORA_TEST_HELD_APP");
    qunsetenv("PELLMORA_TEST_FOLDER");
    qunsetenv("PELLMORA_TEST_BUSY_MS");
    return program;
}

// A program that gets no turn (a loaded machine): stopped until it is killed.
void stop(const Child &program)
{
    ASSERT_EQ(::kill(program.pid(), SIGSTOP), 0);
    ASSERT_TRUE(waitStopped(program.pid(), true));
}

// A watcher and its program die together, the program having had no turn in between to replace
// it: the other watcher resumes the application.
TEST(SafetyNet, AWatcherKilledWithItsProgramLeavesTheOtherToResumeTheApp)
{
    TempFolder folder;
    Child app = Child::shell("sleep 1000 & sleep 1000");
    ASSERT_TRUE(app.waitForTree(3));
    const auto keys = ProcessControl::processes(app.pid());
    const QString watcherFile = folder.file(QStringLiteral("watcher"));
    Child program = playPellmora(app, folder);
    SeenWatchers watchers;
    ASSERT_TRUE(waitUntil([&] { return !readPids(watcherFile).empty(); }, 10000));
    const std::vector<pid_t> started = readPids(watcherFile);
    for (const pid_t watcher : started)
        watchers.see(watcher);
    for (const ProcessKey &key : keys)
        ASSERT_TRUE(waitStopped(key.pid, true)) << key.pid;

    stop(program);
    ASSERT_EQ(::kill(started.front(), SIGKILL), 0);
    program.killAndReap();
    for (const ProcessKey &key : keys)
        EXPECT_TRUE(waitStopped(key.pid, false, 6000)) << key.pid << " is still stopped";
}

// A killed watcher is replaced at once, on the same record: two run again. The new one guards
// alone once the other first watcher and the program are killed together.
TEST(SafetyNet, AKilledWatcherIsReplacedAndTheNewOneResumesTheAppWhenTheProgramDies)
{
    TempFolder folder;
    Child app = Child::shell("sleep 1000 & sleep 1000");
    ASSERT_TRUE(app.waitForTree(3));
    const auto keys = ProcessControl::processes(app.pid());
    const QString watcherFile = folder.file(QStringLiteral("watcher"));
    Child program = playPellmora(app, folder);
    SeenWatchers watchers;
    ASSERT_TRUE(waitUntil([&] { return !readPids(watcherFile).empty(); }, 10000));
    const std::vector<pid_t> first = readPids(watcherFile);
    for (const pid_t watcher : first)
        watchers.see(watcher);
    ASSERT_EQ(first.size(), size_t(SafetyNet::watcherCount));
    for (const ProcessKey &key : keys)
        ASSERT_TRUE(waitStopped(key.pid, true)) << key.pid;
    const QString record = folder.file(QStringLiteral("optimizer-held-%1.txt").arg(program.pid()));
    QByteArray listed;
    for (const ProcessKey &key : keys)
        listed += line("stop", key);
    ASSERT_EQ(readAll(record), listed);

    ASSERT_EQ(::kill(first[0], SIGKILL), 0);
    pid_t second = 0;
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<pid_t> now = readPids(watcherFile);
        if (now.size() != first.size() || std::find(now.begin(), now.end(), first[0]) != now.end())
            return false;
        for (const pid_t watcher : now)
            second = watcher != first[1] ? watcher : second;
        return second > 0;
    }, 10000)) << "no new watcher";
    watchers.see(second);
    // The new watcher watches this program and reads the same record, which still lists the app.
    const QByteArray arguments = readAll(QStringLiteral("/proc/%1/cmdline").arg(second));
    EXPECT_TRUE(arguments.split('\0').contains(QFile::encodeName(record))) << arguments.toStdString();
    EXPECT_TRUE(arguments.split('\0').contains(QByteArray::number(program.pid()))) << arguments.toStdString();
    EXPECT_EQ(readAll(record), listed);
    for (const ProcessKey &key : keys)
        EXPECT_TRUE(isStopped(key.pid)) << key.pid;

    stop(program);
    ASSERT_EQ(::kill(first[1], SIGKILL), 0);
    program.killAndReap();
    for (const ProcessKey &key : keys)
        EXPECT_TRUE(waitStopped(key.pid, false, 6000)) << key.pid;
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(record); }, 4000));
}

// The same end, round after round, as a user's machine under load meets it: the program's GUI
// thread is busy (blocked 1.5 s at a time), its watchers are all killed, and the program one
// second later. Each round the application must run again: the program replaced its watchers at
// once, whatever its GUI thread was doing, and the new ones resumed what the record lists.
// Three programs at a time, each with its own application and folder.
class SafetyNetRounds : public ::testing::Test {
protected:
    struct Lane {
        TempFolder folder;
        std::optional<Child> app;
        std::optional<Child> program;
        std::vector<ProcessKey> keys;
        std::vector<pid_t> started;
        SeenWatchers watchers;
        std::chrono::steady_clock::time_point killProgramAt, programKilled;
    };
    static constexpr int lanes = 3;
    static constexpr int batches = 10;
    // Whatever happens, every application, program and watcher is continued and killed.
    void TearDown() override { running.clear(); }
    std::vector<std::unique_ptr<Lane>> running;
};

TEST_F(SafetyNetRounds, KilledWatcherThenKilledProgramLeavesNothingFrozen)
{
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::vector<qint64> resumedAfter;
    int round = 0;
    for (int batch = 0; batch < batches; ++batch) {
        running.clear();
        for (int i = 0; i < lanes; ++i) {
            auto lane = std::make_unique<Lane>();
            lane->app.emplace(Child::shell("sleep 1000 & sleep 1000"));
            ASSERT_TRUE(lane->app->waitForTree(3));
            lane->keys = ProcessControl::processes(lane->app->pid());
            lane->program.emplace(playPellmora(*lane->app, lane->folder, "1500"));
            running.push_back(std::move(lane));
        }
        for (auto &lane : running) {
            const QString watcherFile = lane->folder.file(QStringLiteral("watcher"));
            ASSERT_TRUE(waitUntil([&] { return !readPids(watcherFile).empty(); }, 20000)) << "round " << round;
            lane->started = readPids(watcherFile);
            for (const pid_t watcher : lane->started)
                lane->watchers.see(watcher);
            for (const ProcessKey &key : lane->keys)
                ASSERT_TRUE(waitStopped(key.pid, true)) << key.pid;
        }
        for (auto &lane : running) {
            for (const pid_t watcher : lane->started)
                ASSERT_EQ(::kill(watcher, SIGKILL), 0);
            const auto watcherKilled = Clock::now();
            // The program is killed one second after its watchers, as the round that failed did.
            lane->killProgramAt = watcherKilled + std::chrono::seconds(1);
            QThread::msleep(1000 / lanes);
        }
        for (auto &lane : running) {
            std::this_thread::sleep_until(lane->killProgramAt);
            // Its newest watchers, whichever it told of, are ended with the test.
            for (const pid_t watcher : readPids(lane->folder.file(QStringLiteral("watcher"))))
                lane->watchers.see(watcher);
            lane->program->killAndReap();
            lane->programKilled = Clock::now();
        }
        // Each application is looked at until it runs again, all at once.
        std::vector<std::optional<qint64>> resumed(running.size());
        waitUntil([&] {
            for (size_t i = 0; i < running.size(); ++i) {
                const Lane &lane = *running[i];
                if (!resumed[i] && std::none_of(lane.keys.begin(), lane.keys.end(), [](const ProcessKey &key) { return isStopped(key.pid); }))
                    resumed[i] = ms(Clock::now() - lane.programKilled);
            }
            return std::all_of(resumed.begin(), resumed.end(), [](const auto &at) { return at.has_value(); });
        }, 8000);
        for (size_t i = 0; i < running.size(); ++i) {
            ++round;
            EXPECT_TRUE(resumed[i]) << "round " << round << ": the application is still stopped "
                                    << ms(Clock::now() - running[i]->programKilled) << " ms after its program was killed";
            if (resumed[i])
                resumedAfter.push_back(*resumed[i]);
        }
    }
    std::sort(resumedAfter.begin(), resumedAfter.end());
    if (!resumedAfter.empty())
        std::cout << resumedAfter.size() << " of " << round << " rounds resumed the application, "
                  << resumedAfter.front() << "-" << resumedAfter.back() << " ms after the program was killed\n";
}

// Every process the optimizer has stopped is already in the record, before the pass goes on: a
// program killed just after a stop (its GUI thread still busy with the same pass) leaves the
// watcher and the next start a record that names it. Two idle applications are frozen by one
// pass; when the second one's processes are asked for, the first one's are held and must be
// listed.
TEST(SafetyNetRecord, EveryStoppedProcessIsListedBeforeThePassGoesOn)
{
    OptimizerHarness h;
    Child mail = Child::shell("sleep 1000 & sleep 1000");
    Child notes = Child::shell("exec sleep 1000");
    ASSERT_TRUE(mail.waitForTree(3) && notes.waitForTree(1));
    std::vector<ProcessKey> all = ProcessControl::processes(mail.pid());
    all.push_back(notes.key());
    QStringList unlisted;
    h.processes = [&](pid_t pid) {
        const QByteArrayList listed = h.record().split('\n');
        for (const ManagedApp &held : h.optimizer->managed()) {
            for (const ProcessKey &key : held.frozen) {
                if (!listed.contains(line("stop", key).chopped(1)))
                    unlisted << QStringLiteral("%1 (asked for %2)").arg(key.pid).arg(pid);
            }
        }
        return ProcessControl::processes(pid);
    };
    Optimizer &optimizer = h.make();
    const QString mailId = QStringLiteral("com.example.Mail"), notesId = QStringLiteral("com.example.Notes");
    optimizer.setTier(AppTier::canWait, mailId);
    optimizer.setTier(AppTier::canWait, notesId);
    h.workspace.set(runningApp(QStringLiteral("com.example.Editor"), 999999),
                    {runningApp(QStringLiteral("com.example.Editor"), 999999), runningApp(mailId, mail.pid()),
                     runningApp(notesId, notes.pid())});
    h.enable();
    h.advance(11 * 60);
    optimizer.tick();
    for (const ProcessKey &key : all)
        ASSERT_TRUE(waitStopped(key.pid, true)) << key.pid;
    EXPECT_TRUE(unlisted.isEmpty()) << unlisted.join(QStringLiteral(", ")).toStdString();
    // The pass ends with the record saying exactly what is held (in no particular order).
    QByteArrayList expected;
    for (const ProcessKey &key : all)
        expected << line("stop", key).chopped(1);
    QByteArrayList recorded = h.record().split('\n');
    recorded.removeAll(QByteArray());
    std::sort(expected.begin(), expected.end());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, expected);
}

// Watchers that keep dying are given up: whoever holds processes is told why, once.
TEST(SafetyNet, WatchersThatKeepEndingAreGivenUpAndTheHolderIsTold)
{
    TempFolder folder;
    Child owner = Child::shell("exec sleep 1000");
    ASSERT_TRUE(owner.waitForTree(1));
    SafetyNet net({folder.path(), owner.pid(), owner.key().start, false, std::nullopt});
    QStringList told;
    net.onUnprotected = [&](const QString &reason) { told << reason; };
    net.record({{4242, 1}}, {});
    SeenWatchers watchers;
    net.startWatcher();
    for (int killed = 0; killed <= SafetyNet::maxWatcherRestarts; ++killed) {
        const pid_t watcher = net.watcherPid();
        ASSERT_GT(watcher, 0) << "after " << killed << " ends";
        for (const pid_t pid : net.watcherPids())
            watchers.see(pid);
        ASSERT_EQ(::kill(watcher, SIGKILL), 0);
        ASSERT_TRUE(waitUntil([&] { return net.watcherPid() != watcher; }, 10000));
        // Each new one reads the record as it was.
        EXPECT_EQ(readAll(net.filePath()), line("stop", {4242, 1}));
    }
    EXPECT_FALSE(net.hasWatcher());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.front(), QStringLiteral("it ended %1 times within a minute").arg(SafetyNet::maxWatcherRestarts + 1));
    // The dead watchers were reaped by the net, their parent, and the one left was ended once the
    // holder had been told: none is left running or a zombie.
    for (const ProcessKey &key : watchers.keys)
        EXPECT_EQ(stateOf(key.pid), '?') << key.pid;
}

TEST(SafetyNetChild, DISABLED_PlayPellmoraAndWatchTheWatcher)
{
    const pid_t app = qEnvironmentVariableIntValue("PELLMORA_TEST_HELD_APP");
    const QString folder = qEnvironmentVariable("PELLMORA_TEST_FOLDER");
    ASSERT_GT(app, 1);
    SafetyNet net({folder, ::getpid(), 0, false, std::nullopt});
    net.record(ProcessControl::freeze(ProcessControl::processes(app)), {});
    net.startWatcher();
    // Tells the test the watchers it runs whenever they change, written whole (the test reads the
    // file as soon as it exists).
    std::vector<pid_t> told;
    QTimer tell;
    QObject::connect(&tell, &QTimer::timeout, [&] {
        if (net.watcherPids() == told)
            return;
        told = net.watcherPids();
        QByteArray text;
        for (const pid_t pid : told)
            text += QByteArray::number(pid) + ' ';
        QSaveFile file(QDir(folder).filePath(QStringLiteral("watcher")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text);
            file.commit();
        }
    });
    tell.start(50);
    // A loaded desktop keeps the GUI thread busy: blocked this long at a time, free for a moment
    // in between.
    QTimer busy;
    if (const int ms = qEnvironmentVariableIntValue("PELLMORA_TEST_BUSY_MS"); ms > 0) {
        QObject::connect(&busy, &QTimer::timeout, [ms] { QThread::msleep(ms); });
        busy.start(20);
    }
    QCoreApplication::exec();
}

TEST(SafetyNetChild, DISABLED_PlayPellmora)
{
    const pid_t app = qEnvironmentVariableIntValue("PELLMORA_TEST_HELD_APP");
    const QString folder = qEnvironmentVariable("PELLMORA_TEST_FOLDER");
    ASSERT_GT(app, 1);
    SafetyNet net({folder, ::getpid(), 0, false, std::nullopt});
    const auto frozen = ProcessControl::freeze(ProcessControl::processes(app));
    net.record(frozen, {});
    net.startWatcher();
    // Its watchers, written whole or not at all: the test reads it as soon as the name exists.
    QSaveFile ready(QDir(folder).filePath(QStringLiteral("ready")));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    for (const pid_t pid : net.watcherPids())
        ready.write(QByteArray::number(pid) + ' ');
    ASSERT_TRUE(ready.commit());
    for (;;)
        ::pause();
}

TEST(SafetyNetChild, DISABLED_Wait)
{
    for (;;)
        ::pause();
}
