#include "Analytics/Report.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pellmora;

TEST(CategoryTimesTest, ListsCategoriesInTheirOrderWhateverTheInsertionOrder)
{
    CategoryTimes times;
    times[ActivityCategory::other] += 3;
    times[ActivityCategory::development] += 1;
    times[ActivityCategory::entertainment] = 2;
    times[ActivityCategory::development] += 4;

    std::vector<std::pair<ActivityCategory, double>> listed;
    for (const auto &[category, seconds] : times)
        listed.emplace_back(category, seconds);
    const std::vector<std::pair<ActivityCategory, double>> expected {
        { ActivityCategory::development, 5 }, { ActivityCategory::entertainment, 2 }, { ActivityCategory::other, 3 } };
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(times.size(), 3u);
    EXPECT_EQ(times.find(ActivityCategory::entertainment)->second, 2);
    EXPECT_EQ(times.find(ActivityCategory::work), times.end());
    EXPECT_FALSE(times.contains(ActivityCategory::social));
}

TEST(CategoryTimesTest, MissingCategoriesThrowOnAtAndStartFromZeroAfterClear)
{
    CategoryTimes times;
    EXPECT_TRUE(times.empty());
    EXPECT_EQ(times.begin(), times.end());
    EXPECT_THROW(times.at(ActivityCategory::work), std::out_of_range);

    times[ActivityCategory::work] = 7;
    times.clear();
    EXPECT_TRUE(times.empty());
    EXPECT_EQ(times[ActivityCategory::work], 0);
    EXPECT_EQ(times.at(ActivityCategory::work), 0);
}

TEST(CategoryTimesTest, EqualWhenTheSameCategoriesHoldEqualTimes)
{
    CategoryTimes a;
    CategoryTimes b;
    a[ActivityCategory::learning] = 1;
    b[ActivityCategory::learning] = 1;
    EXPECT_EQ(a, b);
    b[ActivityCategory::social] = 0;
    EXPECT_NE(a, b);
    a[ActivityCategory::social] = -0.0; // equal seconds, as a map of doubles compares them
    EXPECT_EQ(a, b);
}
