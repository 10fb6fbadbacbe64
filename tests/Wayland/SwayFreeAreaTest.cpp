// sway's free area on a real headless sway with a bar: the workspace's rectangle leaves the bar
// out, and the program's panels are placed inside it.
#include "support/SwaySession.h"
#include "support/TestSupport.h"
#include "support/XvfbFixture.h"

#include "Platform/FreeArea.h"
#include "Platform/WaylandSwayIpc.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

TEST(SwayFreeArea, TheWorkspaceLeftBesideTheBarIsThePanelsArea)
{
    if (QStandardPaths::findExecutable(QStringLiteral("swaybar")).isEmpty())
        GTEST_SKIP() << "swaybar is needed (Debian's sway package has it)";
    SwaySession session;
    if (!session.isRunning())
        GTEST_SKIP() << session.error().toStdString();
    // A bar of 30 pixels at the top, added to the session's configuration.
    QFile config(session.folder() + QStringLiteral("/home/.config/sway/config"));
    ASSERT_TRUE(config.open(QIODevice::Append));
    config.write("bar {\n  position top\n  height 30\n}\n");
    config.close();
    ASSERT_TRUE(session.swaymsg({ QStringLiteral("reload") }).has_value());

    SwayIpc ipc(session.swaySocket());
    std::optional<QList<SwayWorkspace>> workspaces;
    ASSERT_TRUE(XvfbSession::waitFor([&] {
        workspaces = ipc.workspaces();
        return workspaces && !workspaces->isEmpty() && workspaces->first().rect.top() >= 30;
    })) << "sway's workspace never left a bar out";
    const SwayWorkspace &shown = workspaces->first();
    EXPECT_TRUE(shown.visible);
    EXPECT_EQ(shown.rect.toAlignedRect(), QRect(0, 30, 1280, 770));

    // A tray item's point on the bar: the area below it.
    FreeArea::setSwaySocket(session.swaySocket());
    EXPECT_EQ(FreeArea::compositorAreaAt(QPoint(1250, 15)), QRect(0, 30, 1280, 770));
    FreeArea::setSwaySocket({});
}
