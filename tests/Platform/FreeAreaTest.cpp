// The free area around a point from sway's workspaces, with coordinates a client or a compositor
// may send at the ends of their ranges (run under UndefinedBehaviorSanitizer in the sanitizer build).
#include "Platform/FreeArea.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using namespace pellmora;

namespace {

SwayWorkspace freeAreaWorkspace(const QRectF &rect, bool visible = true, bool focused = false)
{
    SwayWorkspace w;
    w.name = QStringLiteral("1");
    w.output = QStringLiteral("HEADLESS-1");
    w.rect = rect;
    w.visible = visible;
    w.focused = focused;
    return w;
}

} // namespace

TEST(FreeArea, ExtremePointsAndWorkspacesNeitherOverflowNorWin)
{
    const QList<SwayWorkspace> two { freeAreaWorkspace(QRectF(0, 0, 1920, 1080)),
                                     freeAreaWorkspace(QRectF(1920, 0, 1920, 1080)) };
    struct Case {
        QPoint point;
        QRect area;
    };
    const Case cases[] = {
        { QPoint(INT_MAX, INT_MIN), QRect(1920, 0, 1920, 1080) }, // a bus client's Activate(INT_MAX, INT_MIN)
        { QPoint(INT_MIN, INT_MAX), QRect(0, 0, 1920, 1080) },
        { QPoint(INT_MIN, INT_MIN), QRect(0, 0, 1920, 1080) },
        { QPoint(INT_MAX, INT_MAX), QRect(1920, 0, 1920, 1080) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(FreeArea::workspaceAreaAt(two, c.point), c.area) << c.point.x() << "," << c.point.y();

    // Workspaces whose rectangles lie at or past the ends of int (y = INT_MIN, a width of 1e308)
    // or are not numbers at all are cut to what a screen could be, or left out.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QList<SwayWorkspace> wild { freeAreaWorkspace(QRectF(0, INT_MIN, 1920, 1080)),
                                      freeAreaWorkspace(QRectF(-1e300, 0, 1e308, 100)),
                                      freeAreaWorkspace(QRectF(nan, 0, 100, 100)),
                                      freeAreaWorkspace(QRectF(100, 100, 800, 600), false, true) };
    const auto atOrigin = FreeArea::workspaceAreaAt(wild, QPoint(5, 5));
    ASSERT_TRUE(atOrigin.has_value());
    EXPECT_EQ(atOrigin->top(), 0);
    EXPECT_EQ(atOrigin->bottom(), 99);
    EXPECT_LE(atOrigin->left(), -(1 << 28));
    for (const QPoint point : { QPoint(INT_MAX, INT_MIN), QPoint(INT_MIN, INT_MAX), QPoint(0, INT_MIN) })
        EXPECT_TRUE(FreeArea::workspaceAreaAt(wild, point).has_value());
    // Only the unusable ones: the focused one, though hidden, serves.
    EXPECT_EQ(FreeArea::workspaceAreaAt({ wild[0], wild[2], wild[3] }, QPoint(INT_MAX, INT_MIN)), QRect(100, 100, 800, 600));
}
