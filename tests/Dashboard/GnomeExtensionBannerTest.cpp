// The Accessibility banner on GNOME under Wayland: it offers Pellmora's Shell extension, and once
// the user installed it, says that a new login starts it, with nothing left to press.
#include "Platform/Settings.h"
#include "UI/Dashboard/PermissionBanner.h"
#include "UI/Kit/TextLabel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

TEST(GnomeExtensionBanner, OffersTheExtensionThenSaysALoginStartsIt)
{
    TempFolder folder;
    Settings settings(folder.file(QStringLiteral("Pellmora.conf")));
    AccessibilityRoute route = AccessibilityRoute::gnomeExtension;
    int installs = 0;
    PermissionBanner::Actions actions;
    actions.grantAccessibility = [&] {
        ++installs;
        route = AccessibilityRoute::gnomeExtensionAtLogin; // what a successful install does
    };
    actions.accessibilityRoute = [&] { return route; };
    PermissionBanner banner(settings, actions);
    banner.resize(900, 120);
    banner.setState(false, {});
    banner.show();
    ASSERT_EQ(banner.kind(), PermissionBanner::Kind::accessibility);
    EXPECT_EQ(banner.banner()->titleLabel()->text(), QStringLiteral("Pellmora needs its GNOME Shell extension to see windows"));
    EXPECT_EQ(banner.banner()->actionButton()->text(), QStringLiteral("Install Extension"));
    // Pictures to look at, where asked for: $PELLMORA_SCREENS/gnome-banner-*.png.
    const QString shots = qEnvironmentVariable("PELLMORA_SCREENS");
    auto shoot = [&](const char *name) {
        if (!shots.isEmpty() && QDir().mkpath(shots))
            grabInPoints(&banner).save(shots + QStringLiteral("/gnome-banner-%1.png").arg(QLatin1String(name)));
    };
    shoot("offer");

    QTest::mouseClick(banner.banner()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(installs, 1);
    ASSERT_TRUE(waitUntil([&] {
        return banner.banner() && banner.banner()->titleLabel()->text().startsWith(QStringLiteral("Log out and back in"));
    }));
    EXPECT_FALSE(banner.banner()->actionButton()->isVisibleTo(&banner));
    shoot("installed");

    // Where titles are seen the usual way, the usual banner.
    route = AccessibilityRoute::granted;
    banner.setState(false, {});
    EXPECT_EQ(banner.banner()->titleLabel()->text(), QStringLiteral("Allow Accessibility access to see window titles"));
}

// The extension switched off (or failed) while GNOME runs: the banner says so and turns it on.
TEST(GnomeExtensionBanner, SaysTheExtensionIsOffAndTurnsItOn)
{
    TempFolder folder;
    Settings settings(folder.file(QStringLiteral("Pellmora.conf")));
    AccessibilityRoute route = AccessibilityRoute::gnomeExtensionOff;
    int turnedOn = 0;
    PermissionBanner::Actions actions;
    actions.grantAccessibility = [&] {
        ++turnedOn;
        route = AccessibilityRoute::granted; // a shell that has it loaded starts it at once
    };
    actions.accessibilityRoute = [&] { return route; };
    PermissionBanner banner(settings, actions);
    banner.resize(900, 120);
    banner.setState(false, {});
    banner.show();
    ASSERT_EQ(banner.kind(), PermissionBanner::Kind::accessibility);
    EXPECT_EQ(banner.banner()->titleLabel()->text(), QStringLiteral("Pellmora's GNOME Shell extension is switched off"));
    EXPECT_EQ(banner.banner()->actionButton()->text(), QStringLiteral("Turn On Extension"));
    const QString shots = qEnvironmentVariable("PELLMORA_SCREENS");
    if (!shots.isEmpty() && QDir().mkpath(shots))
        grabInPoints(&banner).save(shots + QStringLiteral("/gnome-banner-off.png"));

    QTest::mouseClick(banner.banner()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(turnedOn, 1);
    // Reporting again: window titles are seen, no banner.
    banner.setState(true, {});
    EXPECT_EQ(banner.kind(), PermissionBanner::Kind::none);
}

// No window list at all (no X server to read, a compositor that lists no windows): nothing can
// be granted, so the banner says what cannot be seen and offers no button.
TEST(GnomeExtensionBanner, WithoutAnyWindowListSaysSoAndOffersNoButton)
{
    TempFolder folder;
    Settings settings(folder.file(QStringLiteral("Pellmora.conf")));
    int grants = 0;
    PermissionBanner::Actions actions;
    actions.grantAccessibility = [&] { ++grants; };
    actions.accessibilityRoute = [] { return AccessibilityRoute::noWindowList; };
    PermissionBanner banner(settings, actions);
    banner.resize(900, 120);
    banner.setState(false, {});
    banner.show();
    ASSERT_EQ(banner.kind(), PermissionBanner::Kind::accessibility);
    ASSERT_NE(banner.banner(), nullptr);
    EXPECT_EQ(banner.banner()->titleLabel()->text(), PermissionBanner::noWindowListTitle());
    EXPECT_FALSE(banner.banner()->actionButton()->isVisibleTo(&banner));
    EXPECT_EQ(banner.banner()->dismissButton(), nullptr);
    EXPECT_EQ(banner.banner()->messageLabel()->text(), PermissionBanner::noWindowListText());
    EXPECT_FALSE(banner.banner()->messageLabel()->text().contains(QStringLiteral("within a few seconds")));
    EXPECT_EQ(grants, 0);
    const QString shots = qEnvironmentVariable("PELLMORA_SCREENS");
    if (!shots.isEmpty() && QDir().mkpath(shots))
        grabInPoints(&banner).save(shots + QStringLiteral("/no-window-list-banner.png"));
}
