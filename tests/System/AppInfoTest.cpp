#include "Core/AppInfo.h"
#include "System/ThisComputer.h"

#include <gtest/gtest.h>

using namespace pellmora;

TEST(AppInfo, DiagnosticsLines)
{
    EXPECT_EQ(AppInfo::diagnostics("1.2", "42", "Debian GNU/Linux 12", "AMD Ryzen 7 5700G with Radeon Graphics", 16),
              "Pellmora 1.2 (42)\nDebian GNU/Linux 12\nAMD Ryzen 7 5700G with Radeon Graphics, 16 GB RAM");
    const QString live = AppInfo::diagnostics();
    const QStringList lines = live.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Pellmora " + AppInfo::version() + " (" + AppInfo::build() + ")");
    EXPECT_EQ(lines[1], ThisComputer::systemNameAndVersion());
    EXPECT_TRUE(lines[2].endsWith(", " + QString::number(ThisComputer::memoryGiB()) + " GB RAM"));
    EXPECT_FALSE(live.endsWith('\n'));
    EXPECT_EQ(AppInfo::website().scheme(), "https");
}
