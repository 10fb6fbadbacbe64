#include "Core/AppInfo.h"
#include "FixtureSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

QByteArray osRelease(const char *machine)
{
    QFile f(QString::fromStdString(pellmora::test::fixture(machine)) + "/etc/os-release");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(AppInfo, DistributionNameAndVersion)
{
    EXPECT_EQ(AppInfo::systemName(osRelease("hybrid")), "Fedora Linux 41");
    EXPECT_EQ(AppInfo::systemName(osRelease("plain")), "Debian GNU/Linux 12");
    EXPECT_EQ(AppInfo::systemName("PRETTY_NAME=\"Debian GNU/Linux trixie/sid\"\nNAME=\"Debian GNU/Linux\"\n"), "Debian GNU/Linux trixie/sid");
    EXPECT_EQ(AppInfo::systemName("NAME='Arch \\\"Linux\\\"'\nBUILD_ID=rolling\n"), "Arch \"Linux\"");
    EXPECT_EQ(AppInfo::systemName(""), "Linux");
}

TEST(AppInfo, DiagnosticsLines)
{
    constexpr std::uint64_t gib = 1ULL << 30;
    EXPECT_EQ(AppInfo::diagnostics("1.2", "42", "Debian GNU/Linux 12", "AMD Ryzen 7 5700G with Radeon Graphics", 16),
              "Pellmora 1.2 (42)\nDebian GNU/Linux 12\nAMD Ryzen 7 5700G with Radeon Graphics, 16 GB RAM");
    // A 16 GiB laptop shows about 15.3 GiB as MemTotal; its memory blocks say 16.
    EXPECT_EQ(AppInfo::wholeGiB(16 * gib + 128 * 1024 * 1024, 16069528ULL * 1024), 16u);
    EXPECT_EQ(AppInfo::wholeGiB(0, 16069528ULL * 1024), 16u);
    EXPECT_EQ(AppInfo::wholeGiB(0, 8 * gib), 8u);
    EXPECT_EQ(AppInfo::wholeGiB(0, 0), 0u);
    const QString live = AppInfo::diagnostics();
    const QStringList lines = live.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Pellmora " + AppInfo::version() + " (" + AppInfo::build() + ")");
    EXPECT_TRUE(lines[2].endsWith(" GB RAM"));
    EXPECT_FALSE(live.endsWith('\n'));
    EXPECT_EQ(AppInfo::website().scheme(), "https");
}
