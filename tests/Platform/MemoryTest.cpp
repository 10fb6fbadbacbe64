#include "Platform/Memory.h"

#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace pellmora;

namespace {

// The flags /proc/self/smaps lists for the mapping holding `address`.
QByteArray vmFlagsAt(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<quintptr>(address);
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        const qsizetype colon = line.indexOf(':');
        // "from-to perms offset dev inode path", whereas fields read "Name: value".
        if (dash > 0 && space > dash && colon > space) {
            bool ok1 = false, ok2 = false;
            const quintptr from = line.left(dash).toULongLong(&ok1, 16);
            const quintptr to = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            inside = ok1 && ok2 && from <= at && at < to;
        } else if (inside && line.startsWith("VmFlags:")) {
            return line.mid(8).trimmed();
        }
    }
    return {};
}

bool kernelKeepsHugePages()
{
    QFile enabled(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return enabled.open(QIODevice::ReadOnly) && !enabled.readAll().contains("[never]");
}

} // namespace

TEST(Memory, HugePagesAreAskedForWholePagesInsideTheRangeOnly)
{
    if (!kernelKeepsHugePages())
        GTEST_SKIP() << "this kernel keeps no transparent huge pages";
    constexpr size_t huge = size_t(2) << 20;
    const size_t length = 8 * huge;
    auto *map = static_cast<char *>(mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(map, MAP_FAILED);
    const auto guard = qScopeGuard([&] { munmap(map, length); });
    char *aligned = reinterpret_cast<char *>((reinterpret_cast<quintptr>(map) + huge - 1) & ~quintptr(huge - 1));

    // A range starting just past a page boundary: the advice covers the next whole pages.
    EXPECT_TRUE(memory::adviseHugePages(aligned + 1, 4 * huge));
    EXPECT_FALSE(vmFlagsAt(aligned).split(' ').contains("hg")) << "the partial page before the range";
    EXPECT_TRUE(vmFlagsAt(aligned + huge).split(' ').contains("hg"));
    EXPECT_TRUE(vmFlagsAt(aligned + 4 * huge - 1).split(' ').contains("hg"));
    EXPECT_FALSE(vmFlagsAt(aligned + 4 * huge).split(' ').contains("hg")) << "the partial page after it";

    // The memory stays ordinary memory.
    aligned[huge] = 'x';
    EXPECT_EQ(aligned[huge], 'x');
}

TEST(Memory, ARangeWithoutAWholeHugePageIsLeftAlone)
{
    std::vector<char> small(100000);
    EXPECT_FALSE(memory::adviseHugePages(small.data(), small.size()));
    EXPECT_FALSE(memory::adviseHugePages(nullptr, size_t(64) << 20));
}

// Freed small blocks below one that stays are kept by the allocator until it is asked to let go.
TEST(Memory, FreedMemoryGoesBackToTheSystem)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in quarantine by design";
#endif
    const auto resident = [] {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return qint64(-1);
        return statm.readAll().split(' ').value(1).toLongLong() * qint64(sysconf(_SC_PAGESIZE));
    };
    constexpr size_t blocks = 200000, size = 512; // about 100 MB in pieces too small to be mapped alone
    std::vector<char *> pieces(blocks);
    for (char *&p : pieces) {
        p = static_cast<char *>(std::malloc(size));
        std::memset(p, 1, size);
    }
    char *last = static_cast<char *>(std::malloc(size)); // keeps the heap's top from shrinking by itself
    const auto freeLast = qScopeGuard([&] { std::free(last); });
    const qint64 full = resident();
    for (char *p : pieces)
        std::free(p);
    memory::releaseFreed();
    const qint64 after = resident();
    ASSERT_GT(full, 0);
    EXPECT_LT(after, full - qint64(blocks * size) / 2) << full << " bytes before, " << after << " after";
}
