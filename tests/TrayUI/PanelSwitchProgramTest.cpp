// The built program on trayer: with one panel open, one click on the other item's icon closes
// the open panel and opens the other, as in a menu bar; a click on the open panel's own icon only
// closes it.
#include "support/RunningProgram.h"
#include "support/TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

TEST(PanelSwitchProgram, OneClickOnTheOtherIconSwitchesPanels)
{
    ProgramDesktop d;
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    QProcess *program = d.launch();
    ASSERT_NE(program, nullptr);
    const qint64 pid = program->processId();
    QList<ProgramDesktop::Unmanaged> icons;
    ASSERT_TRUE(XvfbSession::waitFor([&] { return (icons = d.trayIconsOf(pid)).size() == 2; }, 20000)) << "two tray icons";

    // The activity panel, then the system panel with one click, then back.
    // The icons may be mapped a moment before the program takes clicks: the first is repeated
    // until the panel opens.
    ProgramDesktop::Unmanaged activity;
    for (int attempt = 0; attempt < 5 && activity.id == 0; ++attempt) {
        ASSERT_TRUE(d.clickAt(icons.at(0), 6, 6));
        activity = d.openPanelOf(pid, 3000);
    }
    ASSERT_NE(activity.id, 0u) << "the activity panel did not open";
    ASSERT_TRUE(d.clickAt(icons.at(1), 6, 6));
    const ProgramDesktop::Unmanaged system = d.openPanelOf(pid);
    EXPECT_NE(system.id, 0u) << "one click on the system icon left no panel open";
    EXPECT_NE(system.id, activity.id);
    // The two panels differ in height: the system panel is the taller.
    EXPECT_GT(system.geometry.height(), activity.geometry.height());
    if (qEnvironmentVariableIsSet("PELLMORA_SWITCH_SHOTS"))
        d.screenshot(qEnvironmentVariable("PELLMORA_SWITCH_SHOTS") + QStringLiteral("/switched-to-system.png"));
    ASSERT_TRUE(d.clickAt(icons.at(0), 6, 6));
    const ProgramDesktop::Unmanaged again = d.openPanelOf(pid);
    // Each opening maps a window of its own.
    EXPECT_NE(again.id, 0u) << "one click on the activity icon did not bring its panel back";
    EXPECT_NE(again.id, system.id);
    EXPECT_LT(again.geometry.height(), system.geometry.height()) << "the system panel stayed";

    // A click on the open panel's own icon closes it, and nothing opens.
    ASSERT_TRUE(d.clickAt(icons.at(0), 6, 6));
    EXPECT_TRUE(d.noPanelOf(pid));
    QThread::msleep(500);
    EXPECT_TRUE(d.noPanelOf(pid));
    ProgramDesktop::terminate(*program);
}
