// A button that turns itself off while its work runs ("Test Again", "Resume All") keeps keyboard
// focus: the page does not scroll to the next control, and a second key press changes nothing.
#include "UI/Kit/FocusRing.h"
#include "UI/Kit/PushButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace pellmora;

TEST(ButtonFocus, ASelfDisablingButtonKeepsFocusAndScrollWithMouseAndKeyboard)
{
    enum class Press { mouse, key };
    for (Press press : {Press::mouse, Press::key}) {
        SCOPED_TRACE(press == Press::mouse ? "mouse" : "keyboard");
        QScrollArea area;
        area.resize(400, 300);
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->addSpacing(200);
        auto *button = new PushButton(QStringLiteral("Test SSD Speed"));
        layout->addWidget(button);
        // The next control in the tab chain lies far below, out of view.
        layout->addSpacing(700);
        auto *next = new QCheckBox(QStringLiteral("Balanced"));
        next->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(next);
        layout->addSpacing(400);
        area.setWidget(column);
        area.setWidgetResizable(true);
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, button, [&] {
            ++clicks;
            button->setEnabled(false);
        });
        area.show();
        QApplication::setActiveWindow(&area);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
        area.verticalScrollBar()->setValue(120);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());

        if (press == Press::mouse)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            QTest::keyClick(button, Qt::Key_Space);

        EXPECT_EQ(clicks, 1);
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), button);
        EXPECT_EQ(area.verticalScrollBar()->value(), 120);

        // A second press goes where focus is: nothing reacts, the setting below stays as it was.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &area;
        QTest::keyClick(target, Qt::Key_Space);
        EXPECT_EQ(clicks, 1);
        EXPECT_FALSE(next->isChecked());
        EXPECT_EQ(area.verticalScrollBar()->value(), 120);

        // Back on, the button still has focus and answers the keyboard again.
        button->setEnabled(true);
        EXPECT_TRUE(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(clicks, 2);
        EXPECT_FALSE(next->isChecked());
    }
}

TEST(ButtonFocus, TabStillMovesOnFromADisabledButton)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new PushButton(QStringLiteral("Resume All"));
    auto *next = new QCheckBox(QStringLiteral("Include background processes"));
    layout->addWidget(button);
    layout->addWidget(next);
    QObject::connect(button, &QPushButton::clicked, button, [button] { button->setEnabled(false); });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_EQ(QApplication::focusWidget(), button);

    // The user leaves on purpose: Tab reaches the next control.
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
}

// A page whose parts were made after the banner above it (a refresh, a report that came late)
// has them after the banner's buttons in the Tab order: Tab from the banner reaches a part below
// the fold. The page scrolls to it, as it does for Tab within the page, or its ring is unseen.
TEST(FollowFocus, APartReachedFromOutsideThePageIsScrolledIntoView)
{
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "Shift+Tab" : "Tab");
        QWidget window;
        window.resize(400, 300);
        auto *column = new QVBoxLayout(&window);
        auto *page = new QScrollArea;
        page->setWidgetResizable(true);
        showFocusRing(page);
        auto *body = new QWidget;
        auto *parts = new QVBoxLayout(body);
        page->setWidget(body);
        // The page first, then the banner above it: in the Tab order the page, then the banner.
        column->addWidget(page);
        auto *banner = new QPushButton(QStringLiteral("Allow"));
        column->insertWidget(0, banner);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Made now, the part comes after the banner's button in the Tab order, far down the page.
        parts->addSpacing(900);
        auto *part = new QPushButton(QStringLiteral("See all"));
        parts->addWidget(part);
        parts->addSpacing(300);
        QApplication::processEvents();
        QWidget *from = banner;
        if (backwards) {
            // The sidebar, made last, goes round to the part before it.
            auto *after = new QPushButton(QStringLiteral("Overview"), &window);
            column->addWidget(after);
            QApplication::processEvents();
            from = after;
        }
        from->setFocus(Qt::TabFocusReason);
        QTest::keyClick(from, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        ASSERT_EQ(QApplication::focusWidget(), part);
        const QRect place(part->mapTo(page->viewport(), QPoint(0, 0)), part->size());
        EXPECT_TRUE(page->viewport()->rect().contains(place))
            << "the part lies at " << place.y() << " in a view " << page->viewport()->height() << " high";
    }
}
