#include "Core/Bytes.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pellmora;

namespace {

struct Case {
    qint64 bytes;
    const char *file;
    const char *memory;
};

const QLocale us(QLocale::English, QLocale::UnitedStates);

} // namespace

TEST(BytesTest, FileAndMemoryStyles)
{
    const Case cases[] = {
        { 0, "0 bytes", "0 bytes" },
        { 1, "1 byte", "1 byte" },
        { 999, "999 bytes", "999 bytes" },
        { 1000, "1 KB", "1,000 bytes" },
        { 1024, "1 KB", "1 KB" },
        { 512 * 1024, "524 KB", "512 KB" },
        { 1500, "2 KB", "1 KB" },
        { 2500, "2 KB", "2 KB" },
        { 1234567, "1.2 MB", "1.2 MB" },
        { 1500000, "1.5 MB", "1.4 MB" },
        { 999999, "1 MB", "977 KB" },
        { 1073741824, "1.07 GB", "1 GB" },
        { 1610612736, "1.61 GB", "1.5 GB" },
        { 1500000000, "1.5 GB", "1.4 GB" },
        { 2000000000, "2 GB", "1.86 GB" },
        { 1234567890, "1.23 GB", "1.15 GB" },
        { 500000000000, "500 GB", "465.66 GB" },
        { 1000000000000, "1 TB", "931.32 GB" },
        { -1500000, "-1.5 MB", "-1.4 MB" },
        { std::numeric_limits<qint64>::max(), "9.22 EB", "8 EB" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Bytes::format(c.bytes, Bytes::Style::file, us), QString::fromUtf8(c.file)) << c.bytes;
        EXPECT_EQ(Bytes::format(c.bytes, Bytes::Style::memory, us), QString::fromUtf8(c.memory)) << c.bytes;
    }
}

TEST(BytesTest, LocaleDigits)
{
    const QLocale de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(Bytes::format(1500000, Bytes::Style::file, de), QStringLiteral("1,5 MB"));
    EXPECT_EQ(Bytes::format(1000, Bytes::Style::memory, de), QStringLiteral("1.000 bytes"));
}

TEST(BytesTest, Rate)
{
    QLocale::setDefault(us);
    EXPECT_EQ(Bytes::rate(-5), QStringLiteral("0 bytes/s"));
    EXPECT_EQ(Bytes::rate(std::nan("")), QStringLiteral("0 bytes/s"));
    EXPECT_EQ(Bytes::rate(1234.9), QStringLiteral("1 KB/s"));
    EXPECT_EQ(Bytes::rate(999.9), QStringLiteral("999 bytes/s"));
    EXPECT_EQ(Bytes::rate(250e6), QStringLiteral("250 MB/s"));
    EXPECT_EQ(Bytes::rate(3.2e9), QStringLiteral("3.2 GB/s"));
    EXPECT_EQ(Bytes::rate(1e30), QStringLiteral("9.22 EB/s"));
    QLocale::setDefault(QLocale::system());
}
