// A button that turns itself off while its work runs ("Test Again", "Resume All") keeps keyboard
// focus: the page does not scroll to the next control, and a second key press changes nothing.
#include "UI/Kit/PushButton.h"

#include <QApplication>
#include <QCheckBox>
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
