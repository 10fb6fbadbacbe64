// The built program on trayer: with one panel open, one click on the other item's icon closes
// the open panel and opens the other, as in a menu bar; a click on the open panel's own icon only
// closes it.
#include "support/RunningProgram.h"
#include "support/TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

// The program's open tray panel (an unmanaged window wider than an icon) once it keeps still; id
// 0 when none is open.
ProgramDesktop::Unmanaged panelSwitchOpenPanel(ProgramDesktop &d, qint64 pid, int timeoutMs = 10000)
{
    ProgramDesktop::Unmanaged panel;
    XvfbSession::waitFor([&] {
        ProgramDesktop::Unmanaged now;
        for (const ProgramDesktop::Unmanaged &w : d.visibleWindowsOf(pid))
            if (w.geometry.width() > 200 * d.scale())
                now = w;
        const bool steady = now.id != 0 && now.id == panel.id && now.geometry == panel.geometry;
        panel = now;
        if (!steady)
            QThread::msleep(200);
        return steady;
    }, timeoutMs);
    return panel;
}

bool panelSwitchNoPanel(ProgramDesktop &d, qint64 pid)
{
    return XvfbSession::waitFor([&] {
        for (const ProgramDesktop::Unmanaged &w : d.visibleWindowsOf(pid))
            if (w.geometry.width() > 200 * d.scale())
                return false;
        return true;
    }, 10000);
}

} // namespace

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
        activity = panelSwitchOpenPanel(d, pid, 3000);
    }
    ASSERT_NE(activity.id, 0u) << "the activity panel did not open";
    ASSERT_TRUE(d.clickAt(icons.at(1), 6, 6));
    const ProgramDesktop::Unmanaged system = panelSwitchOpenPanel(d, pid);
    EXPECT_NE(system.id, 0u) << "one click on the system icon left no panel open";
    EXPECT_NE(system.id, activity.id);
    // The two panels differ in height: the system panel is the taller.
    EXPECT_GT(system.geometry.height(), activity.geometry.height());
    if (qEnvironmentVariableIsSet("PELLMORA_SWITCH_SHOTS"))
        d.screenshot(qEnvironmentVariable("PELLMORA_SWITCH_SHOTS") + QStringLiteral("/switched-to-system.png"));
    ASSERT_TRUE(d.clickAt(icons.at(0), 6, 6));
    const ProgramDesktop::Unmanaged again = panelSwitchOpenPanel(d, pid);
    // Each opening maps a window of its own.
    EXPECT_NE(again.id, 0u) << "one click on the activity icon did not bring its panel back";
    EXPECT_NE(again.id, system.id);
    EXPECT_LT(again.geometry.height(), system.geometry.height()) << "the system panel stayed";

    // A click on the open panel's own icon closes it, and nothing opens.
    ASSERT_TRUE(d.clickAt(icons.at(0), 6, 6));
    EXPECT_TRUE(panelSwitchNoPanel(d, pid));
    QThread::msleep(500);
    EXPECT_TRUE(panelSwitchNoPanel(d, pid));
    ProgramDesktop::terminate(*program);
}
