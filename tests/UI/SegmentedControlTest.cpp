// The one segmented control: the choice is made by mouse or keyboard, shows in the accent, reads
// in light and dark, and is never cut.
#include "UI/Kit/SegmentedControl.h"
#include "UI/Kit/Style.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

QStringList titles()
{
    return {QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Month")};
}

// The average colour of a rectangle of the picture.
QColor average(const QImage &image, const QRect &area)
{
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.redF();
            g += c.greenF();
            b += c.blueF();
            ++n;
        }
    return QColor::fromRgbF(float(r / n), float(g / n), float(b / n));
}

} // namespace

TEST(SegmentedControl, AClickChoosesAndOnlyTheUserChoiceIsReported)
{
    SegmentedControl control(QStringLiteral("Range"), titles());
    test::render(&control);
    QSignalSpy picked(&control, &SegmentedControl::picked);
    EXPECT_EQ(control.selected(), -1);

    control.setSelected(0);
    EXPECT_TRUE(control.segment(0)->isChecked());
    EXPECT_EQ(picked.count(), 0);

    QTest::mouseClick(control.segment(2), Qt::LeftButton);
    EXPECT_EQ(control.selected(), 2);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toInt(), 2);
    EXPECT_FALSE(control.segment(0)->isChecked());

    // A click on the chosen segment keeps it chosen.
    QTest::mouseClick(control.segment(2), Qt::LeftButton);
    EXPECT_TRUE(control.segment(2)->isChecked());
    EXPECT_EQ(picked.count(), 1);

    control.setSelected(7); // out of range: ignored
    EXPECT_EQ(control.selected(), 2);
}

TEST(SegmentedControl, TheKeyboardReachesAndMovesTheChoice)
{
    QWidget window;
    auto *control = new SegmentedControl(QStringLiteral("Range"), titles(), &window);
    control->setSelected(0);
    window.resize(300, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    QSignalSpy picked(control, &SegmentedControl::picked);

    for (int i = 0; i < control->count(); ++i) {
        EXPECT_TRUE(control->segment(i)->focusPolicy() & Qt::TabFocus);
        EXPECT_EQ(control->segment(i)->accessibleName(), titles()[i]);
    }
    EXPECT_EQ(control->accessibleName(), QStringLiteral("Range"));

    control->segment(0)->setFocus();
    QTest::keyClick(control->segment(0), Qt::Key_Right);
    EXPECT_EQ(control->selected(), 1);
    EXPECT_TRUE(control->segment(1)->hasFocus());
    QTest::keyClick(control->segment(1), Qt::Key_Right);
    QTest::keyClick(control->segment(2), Qt::Key_Right); // the end: stays
    EXPECT_EQ(control->selected(), 2);
    QTest::keyClick(control->segment(2), Qt::Key_Left);
    EXPECT_EQ(control->selected(), 1);
    ASSERT_EQ(picked.count(), 3);
    EXPECT_EQ(picked.at(2).at(0).toInt(), 1);

    // Space on a focused segment picks it, as a button does.
    QTest::keyClick(control->segment(0), Qt::Key_Space);
    EXPECT_EQ(control->selected(), 0);
}

TEST(SegmentedControl, TheChoiceShowsInTheAccentAndEveryTitleReadsInLightAndDark)
{
    const QPalette previous = QApplication::palette();
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(Style::palette(dark));
        const QPalette pal = QApplication::palette();
        const QColor base = Style::controlBackground(pal);
        const QColor chosenBehind = Style::composite(SegmentedControl::chosenFill(pal), base);
        EXPECT_GE(Style::contrast(SegmentedControl::textColor(pal, true, true), chosenBehind), 4.5);
        EXPECT_GE(Style::contrast(SegmentedControl::textColor(pal, false, true), base), 4.5);

        SegmentedControl control(QStringLiteral("Sort"), {QStringLiteral("Watch time"), QStringLiteral("Recent")});
        control.setSelected(0);
        const QImage image = test::render(&control);
        // Every title fits its segment in semibold, the weight it gets when chosen.
        QFont bold = control.font();
        bold.setWeight(QFont::DemiBold);
        for (int i = 0; i < control.count(); ++i)
            EXPECT_GE(control.segment(i)->width(), QFontMetrics(bold).horizontalAdvance(control.segment(i)->text()) + 8);

        // The chosen segment's fill is the accent's hue and stands apart from the other one.
        const QRect chosen = control.segment(0)->geometry().adjusted(4, 3, -4, -3);
        const QRect other = control.segment(1)->geometry().adjusted(4, 3, -4, -3);
        const QColor chosenCorner = image.pixelColor(chosen.topLeft() + QPoint(1, 1));
        const QColor accent = Style::accent(pal);
        EXPECT_NEAR(chosenCorner.hsvHue(), accent.hsvHue(), 12) << chosenCorner.name().toStdString();
        EXPECT_GE(Style::contrast(average(image, chosen), average(image, other)), 1.2);
    }
    QApplication::setPalette(previous);
}
