#include "FixtureSupport.h"
#include "System/ThisComputer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pellmora;
using pellmora::test::kB;
using pellmora::test::writeFile;

namespace {

QByteArray osRelease(const char *machine)
{
    QFile f(QString::fromStdString(pellmora::test::fixture(machine)) + "/etc/os-release");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr std::uint64_t GiB = 1ULL << 30;

} // namespace

TEST(ThisComputer, OneNameWithoutAndOneWithTheVersion)
{
    struct Case {
        QByteArray osRelease;
        const char *name;
        const char *nameAndVersion;
    };
    const Case cases[] = {
        {osRelease("hybrid"), "Fedora Linux", "Fedora Linux 41"},
        {osRelease("plain"), "Debian GNU/Linux", "Debian GNU/Linux 12"},
        {"PRETTY_NAME=\"Debian GNU/Linux trixie/sid\"\nNAME=\"Debian GNU/Linux\"\n", "Debian GNU/Linux",
         "Debian GNU/Linux trixie/sid"},
        {"NAME='Arch \\\"Linux\\\"'\nBUILD_ID=rolling\n", "Arch \"Linux\"", "Arch \"Linux\""},
        {"PRETTY_NAME=\"Gentoo\"\n# NAME=commented\n", "Gentoo", "Gentoo"},
        {"", "Linux", "Linux"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.osRelease.toStdString());
        EXPECT_EQ(ThisComputer::systemName(c.osRelease), QString::fromUtf8(c.name));
        EXPECT_EQ(ThisComputer::systemNameAndVersion(c.osRelease), QString::fromUtf8(c.nameAndVersion));
    }
    // This machine's, read once: the versioned name starts with the plain one.
    EXPECT_TRUE(ThisComputer::systemNameAndVersion().startsWith(ThisComputer::systemName()));
}

TEST(ThisComputer, MemoryIsWhatIsInstalledElseMemTotal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    // 15.3 GiB of MemTotal on a 16 GiB computer.
    writeFile(root + "/proc/meminfo", "MemTotal:       16069528 kB\nMemFree:         8000000 kB\n");
    const ProcFs fs(root.toStdString());
    EXPECT_EQ(ThisComputer::memory(fs), 16069528 * kB);

    // Eight blocks of 2 GiB, one of them offline.
    writeFile(root + "/sys/devices/system/memory/block_size_bytes", "80000000\n");
    for (int i = 0; i < 9; ++i)
        writeFile(root + QStringLiteral("/sys/devices/system/memory/memory%1/state").arg(i), i == 8 ? "offline\n" : "online\n");
    EXPECT_EQ(ThisComputer::memory(fs), 16 * GiB);

    // A 16 GiB laptop shows about 15.3 GiB as MemTotal; its memory blocks say 16.
    EXPECT_EQ(ThisComputer::wholeGiB(16 * GiB + 128 * 1024 * 1024, 16069528ULL * kB), 16u);
    EXPECT_EQ(ThisComputer::wholeGiB(0, 16069528ULL * kB), 16u);
    EXPECT_EQ(ThisComputer::wholeGiB(0, 8 * GiB), 8u);
    EXPECT_EQ(ThisComputer::wholeGiB(0, 0), 0u);

    // This machine: never below MemTotal, and the same figure in whole GiB.
    EXPECT_GE(ThisComputer::memory(), KernelStats::physicalMemory());
    EXPECT_EQ(ThisComputer::memory(ProcFs()), ThisComputer::memory());
    EXPECT_EQ(ThisComputer::memoryGiB(), ThisComputer::wholeGiB(KernelStats::installedMemory(), KernelStats::physicalMemory()));
}

TEST(ThisComputer, MemoryMapAddsUpToTheInstalledMemory)
{
    MemInfo mem;
    mem.memTotal = 16069528 * kB;
    mem.memFree = 6 * GiB;
    mem.anonPages = 4 * GiB;
    mem.shmem = GiB / 2;
    mem.cached = 3 * GiB;
    mem.sUnreclaim = GiB / 4;
    const VmStat vm;
    const auto sum = [](const KernelStats::MemoryBreakdown &b) { return b.apps + b.wired + b.compressed + b.cached + b.free; };
    const auto plain = KernelStats::breakdown(mem, vm, mem.memTotal, 4096);
    const auto installed = ThisComputer::breakdown(mem, vm, 16 * GiB, 4096);
    EXPECT_EQ(sum(installed), 16 * GiB);
    // What firmware and kernel keep back is the system's own; the rest is untouched.
    EXPECT_EQ(installed.wired, plain.wired + (16 * GiB - mem.memTotal));
    EXPECT_EQ(installed.apps, plain.apps);
    EXPECT_EQ(installed.free, plain.free);
    // Without memory blocks the memory is MemTotal and nothing moves.
    EXPECT_EQ(ThisComputer::breakdown(mem, vm, mem.memTotal, 4096), plain);
}
