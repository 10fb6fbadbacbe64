#include "Analytics/Report.h"

#include <gtest/gtest.h>

#include <utility>

using namespace pellmora;

namespace {

TimelineEntry entry(qint64 id, const char *title)
{
    TimelineEntry e;
    e.id = id;
    e.start = Timestamp::fromSecondsSince1970(double(id));
    e.end = e.start + 1;
    e.active = 1;
    e.title = QString::fromUtf8(title);
    e.url = QStringLiteral("https://site/") + e.title;
    return e;
}

std::vector<qint64> ids(const TimelineEntries &list)
{
    std::vector<qint64> out;
    for (const TimelineEntry &e : list)
        out.push_back(e.id);
    return out;
}

} // namespace

// Lists of none, one (kept in place) and several entries (on the heap) copy, move and compare
// alike, and each keeps its entries' texts.
TEST(TimelineEntriesTest, CopiesMovesAndComparesInPlaceAndOnTheHeap)
{
    for (const size_t n : { 0u, 1u, 2u, 5u }) {
        TimelineEntries list;
        std::vector<qint64> expected;
        for (size_t i = 0; i < n; ++i) {
            list.push_back(entry(qint64(i + 1), "t"));
            expected.push_back(qint64(i + 1));
        }
        ASSERT_EQ(list.size(), n);
        EXPECT_EQ(ids(list), expected);
        EXPECT_EQ(list.empty(), n == 0);

        TimelineEntries copy = list;
        EXPECT_EQ(copy, list) << n;
        EXPECT_EQ(ids(copy), expected);
        copy.push_back(entry(99, "more"));
        EXPECT_NE(copy, list) << n;
        EXPECT_EQ(list.size(), n);

        TimelineEntries moved = std::move(copy);
        EXPECT_EQ(moved.size(), n + 1);
        EXPECT_EQ(moved.back().id, 99);
        EXPECT_EQ(moved.back().title, QStringLiteral("more"));
        EXPECT_TRUE(copy.empty()); // NOLINT: a moved-from list is left empty
        copy = moved;
        EXPECT_EQ(copy, moved);

        // Assigned over a list holding more and fewer entries.
        TimelineEntries other { entry(7, "a"), entry(8, "b"), entry(9, "c") };
        other = list;
        EXPECT_EQ(other, list) << n;
        TimelineEntries single { entry(7, "a") };
        single = std::move(moved);
        EXPECT_EQ(single, copy) << n;
    }
}

TEST(TimelineEntriesTest, ReserveKeepsTheEntriesAndClearKeepsTheRoom)
{
    TimelineEntries list;
    list.push_back(entry(1, "one"));
    EXPECT_EQ(list.capacity(), 1u);
    list.reserve(4);
    EXPECT_EQ(list.capacity(), 4u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].title, QStringLiteral("one"));
    EXPECT_EQ(list.front().url, QStringLiteral("https://site/one"));
    list[0].active += 2;
    EXPECT_EQ(list.back().active, 3);

    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), 4u);
    EXPECT_EQ(list, TimelineEntries());

    const std::vector<TimelineEntry> made { entry(3, "x"), entry(4, "y") };
    list = made;
    EXPECT_EQ(ids(list), (std::vector<qint64> { 3, 4 }));
    EXPECT_EQ(list[1].title, QStringLiteral("y"));
}
