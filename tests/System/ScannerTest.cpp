#include "System/AppProcessScanner.h"
#include "support/TestSupport.h"
#include "FixtureSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace pellmora;
using pellmora::test::writeFile;

namespace {

// A /proc tree the test writes, and a clock it moves.
class FakeProc {
public:
    FakeProc()
    {
        m_options.fs = ProcFs(m_dir.path().toStdString());
        m_options.clock = [this] { return m_now; };
        m_options.cores = 4;
        m_options.resolver = [this](int pid, std::uint64_t) -> std::optional<AppOwner> {
            auto it = m_owners.find(pid);
            if (it == m_owners.end())
                return std::nullopt;
            return it->second;
        };
    }

    struct Process {
        int pid;
        std::uint64_t start = 1000;
        std::uint64_t utimeTicks = 0;
        std::uint64_t stimeTicks = 0;
        std::uint64_t majorFaults = 0;
        std::uint64_t residentPages = 0;
        std::uint64_t sharedPages = 0;
        std::optional<std::uint64_t> readBytes = std::nullopt;
        std::optional<std::uint64_t> writtenBytes = std::nullopt;
        QString exe = {};
        bool kernelThread = false;
    };

    void put(const Process &p)
    {
        const QString dir = m_dir.path() + "/proc/" + QString::number(p.pid);
        const QString stat = QStringLiteral("%1 (%2) S 1 %1 %1 0 -1 %3 10 0 %4 0 %5 %6 0 0 20 0 1 0 %7 1000000 %8 0 0 0\n")
                                 .arg(p.pid)
                                 .arg(p.exe.section('/', -1))
                                 .arg(p.kernelThread ? 0x00200040 : 0x00400100)
                                 .arg(p.majorFaults)
                                 .arg(p.utimeTicks)
                                 .arg(p.stimeTicks)
                                 .arg(p.start)
                                 .arg(p.residentPages);
        writeFile(dir + "/stat", stat.toUtf8());
        writeFile(dir + "/statm", QStringLiteral("5000 %1 %2 10 0 100 0\n").arg(p.residentPages).arg(p.sharedPages).toUtf8());
        QFile::remove(dir + "/io");
        if (p.readBytes)
            writeFile(dir + "/io", QStringLiteral("rchar: 1\nwchar: 2\nsyscr: 3\nsyscw: 4\nread_bytes: %1\nwrite_bytes: %2\ncancelled_write_bytes: 0\n")
                                       .arg(*p.readBytes)
                                       .arg(p.writtenBytes.value_or(0))
                                       .toUtf8());
        QFile::remove(dir + "/exe");
        if (!p.exe.isEmpty())
            QFile::link(p.exe, dir + "/exe");
    }

    void remove(int pid) { QDir(m_dir.path() + "/proc/" + QString::number(pid)).removeRecursively(); }
    void advance(double seconds) { m_now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)); }
    void own(int pid, AppOwner owner) { m_owners[pid] = std::move(owner); }
    AppProcessScanner scanner(double age = 10) { return AppProcessScanner(age, m_options); }

private:
    pellmora::test::TempFolder m_dir;
    AppProcessScanner::Options m_options;
    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::time_point(std::chrono::hours(100));
    std::map<int, AppOwner> m_owners;
};

const AppProcesses *appNamed(const AppProcessScanner::Result &r, const QString &id)
{
    for (const auto &a : r.apps) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

const std::uint64_t hz = static_cast<std::uint64_t>(ProcFs::ticksPerSecond());
const std::uint64_t page = ProcFs::pageSize();

} // namespace

TEST(AppProcessScanner, FirstScanLaysTheBaselineWithMemoryOnly)
{
    FakeProc proc;
    proc.put({.pid = 10, .utimeTicks = 50, .residentPages = 300, .sharedPages = 100, .exe = "/usr/bin/atlas"});
    proc.put({.pid = 11, .utimeTicks = 70, .residentPages = 200, .sharedPages = 50, .exe = "/usr/bin/atlas"});
    proc.put({.pid = 12, .residentPages = 10, .exe = "/usr/lib/helper"});
    auto scanner = proc.scanner();
    const auto r = scanner.scan();
    EXPECT_FALSE(r.hasCPU);
    ASSERT_EQ(r.apps.size(), 2u);
    const AppProcesses *atlas = appNamed(r, "/usr/bin/atlas");
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->name, "atlas");
    EXPECT_FALSE(atlas->appPath);
    EXPECT_EQ(atlas->cpu, 0);
    EXPECT_EQ(atlas->resident, 500 * page);
    EXPECT_EQ(atlas->footprint, (200 + 150) * page);
    EXPECT_EQ(atlas->processes, (std::vector<ProcessKey> {{10, 1000}, {11, 1000}}));
    // Linux has no such counters: absent, not zero.
    EXPECT_FALSE(atlas->pcoreShare);
    EXPECT_FALSE(atlas->recentPcoreShare);
    EXPECT_FALSE(atlas->energy);
    EXPECT_FALSE(atlas->wakeups);
    EXPECT_EQ(scanner.processCount(), 3);
}

TEST(AppProcessScanner, SecondScanMeasuresTheInterval)
{
    FakeProc proc;
    proc.put({.pid = 10, .utimeTicks = 100, .majorFaults = 5, .residentPages = 1, .readBytes = 1000, .writtenBytes = 5000, .exe = "/usr/bin/atlas"});
    auto scanner = proc.scanner();
    scanner.scan();
    proc.advance(2);
    // Two seconds of CPU (user and system) in two seconds: one core of four.
    proc.put({.pid = 10, .utimeTicks = 100 + hz, .stimeTicks = hz, .majorFaults = 9, .residentPages = 1, .readBytes = 9000,
              .writtenBytes = 5500, .exe = "/usr/bin/atlas"});
    const auto r = scanner.scan();
    EXPECT_TRUE(r.hasCPU);
    const AppProcesses *atlas = appNamed(r, "/usr/bin/atlas");
    ASSERT_TRUE(atlas);
    EXPECT_DOUBLE_EQ(atlas->cpuCores, 1.0);
    EXPECT_DOUBLE_EQ(atlas->cpu, 0.25);
    EXPECT_EQ(atlas->pageins, 4u);
    EXPECT_EQ(atlas->diskRead, 8000u);
    EXPECT_EQ(atlas->diskWritten, 500u);
}

TEST(AppProcessScanner, OldBaselineGivesNoFigures)
{
    FakeProc proc;
    proc.put({.pid = 10, .utimeTicks = 100, .exe = "/usr/bin/atlas"});
    auto scanner = proc.scanner(10);
    scanner.scan();
    proc.advance(11);
    proc.put({.pid = 10, .utimeTicks = 500, .exe = "/usr/bin/atlas"});
    const auto r = scanner.scan();
    EXPECT_FALSE(r.hasCPU);
    EXPECT_EQ(appNamed(r, "/usr/bin/atlas")->cpuCores, 0);
    proc.advance(2);
    proc.put({.pid = 10, .utimeTicks = 500 + hz, .exe = "/usr/bin/atlas"});
    EXPECT_DOUBLE_EQ(appNamed(scanner.scan(), "/usr/bin/atlas")->cpuCores, 0.5);
}

TEST(AppProcessScanner, ReusedPidAndCountersThatWentDown)
{
    FakeProc proc;
    proc.put({.pid = 10, .start = 1000, .utimeTicks = 100, .exe = "/usr/bin/atlas"});
    proc.put({.pid = 20, .utimeTicks = 900, .residentPages = 4, .exe = "/usr/bin/mira"});
    auto scanner = proc.scanner();
    scanner.scan();
    proc.advance(1);
    // pid 10 is now another process (a later start); pid 20 reads less CPU than before.
    proc.put({.pid = 10, .start = 5000, .utimeTicks = 300, .exe = "/usr/bin/atlas"});
    proc.put({.pid = 20, .utimeTicks = 800, .residentPages = 4, .exe = "/usr/bin/mira"});
    auto r = scanner.scan();
    EXPECT_EQ(appNamed(r, "/usr/bin/atlas")->cpuCores, 0);
    EXPECT_EQ(appNamed(r, "/usr/bin/atlas")->processes, (std::vector<ProcessKey> {{10, 5000}}));
    EXPECT_EQ(appNamed(r, "/usr/bin/mira")->cpuCores, 0);
    EXPECT_EQ(appNamed(r, "/usr/bin/mira")->resident, 4 * page);
    proc.advance(1);
    proc.put({.pid = 10, .start = 5000, .utimeTicks = 300 + hz / 2, .exe = "/usr/bin/atlas"});
    r = scanner.scan();
    EXPECT_DOUBLE_EQ(appNamed(r, "/usr/bin/atlas")->cpuCores, 0.5); // counts from its second scan
}

TEST(AppProcessScanner, SmallIntervalShares)
{
    FakeProc proc;
    proc.put({.pid = 10, .utimeTicks = 100, .exe = "/usr/bin/atlas"});
    auto scanner = proc.scanner();
    scanner.scan();
    proc.advance(1);
    proc.put({.pid = 10, .utimeTicks = 101, .exe = "/usr/bin/atlas"}); // one tick in one second
    const auto atlas = *appNamed(scanner.scan(), "/usr/bin/atlas");
    EXPECT_DOUBLE_EQ(atlas.cpuCores, 1.0 / hz);
    EXPECT_DOUBLE_EQ(atlas.cpu, 1.0 / hz / 4);
}

TEST(AppProcessScanner, OwnersComeFromTheResolverThenTheExecutable)
{
    FakeProc proc;
    proc.own(30, AppOwner {"org.example.Atlas", "Atlas", "/usr/share/applications/org.example.Atlas.desktop", "org.example.Atlas"});
    proc.own(31, AppOwner {"org.example.Atlas", "Atlas", "/usr/share/applications/org.example.Atlas.desktop", "org.example.Atlas"});
    proc.put({.pid = 30, .exe = "/opt/atlas/atlas"});
    proc.put({.pid = 31, .exe = "/usr/bin/python3"}); // a helper in the application's own unit
    proc.put({.pid = 32, .exe = "/usr/bin/python3"});
    proc.put({.pid = 33});                              // no path, no command line: skipped
    proc.put({.pid = 2, .exe = "", .kernelThread = true});
    auto scanner = proc.scanner();
    const auto r = scanner.scan();
    ASSERT_EQ(r.apps.size(), 2u);
    const AppProcesses *atlas = appNamed(r, "org.example.Atlas");
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->name, "Atlas");
    EXPECT_EQ(atlas->appPath, "/usr/share/applications/org.example.Atlas.desktop");
    EXPECT_EQ(atlas->bundleID, "org.example.Atlas");
    EXPECT_EQ(atlas->processes.size(), 2u);
    EXPECT_EQ(appNamed(r, "/usr/bin/python3")->processes, (std::vector<ProcessKey> {{32, 1000}}));
    EXPECT_EQ(scanner.processCount(), 5);
}

TEST(AppProcessScanner, ProcessesThatEndedDropOut)
{
    FakeProc proc;
    proc.put({.pid = 10, .exe = "/usr/bin/atlas"});
    proc.put({.pid = 11, .exe = "/usr/bin/atlas"});
    auto scanner = proc.scanner();
    scanner.scan();
    proc.remove(11);
    proc.advance(2);
    const auto r = scanner.scan();
    EXPECT_EQ(appNamed(r, "/usr/bin/atlas")->processes, (std::vector<ProcessKey> {{10, 1000}}));
    proc.remove(10);
    proc.advance(2);
    EXPECT_TRUE(scanner.scan().apps.empty());
}
