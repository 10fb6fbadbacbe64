#include "support/TestSupport.h"
#include "App/AppModel.h"
#include "App/TrayItems.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "System/SystemMonitor.h"

#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

struct Loop {
    TrackingState state = TrackingState::tracking;
};

AppModel::Dependencies fakeModel(Loop &loop)
{
    AppModel::Dependencies d;
    d.capture.trackingState = [&loop] { return loop.state; };
    d.capture.pausedUntil = [] { return std::optional<Timestamp>(); };
    d.capture.live = [] { return std::optional<LiveActivity>(); };
    d.capture.liveAlongside = [] { return QList<LiveActivity>(); };
    d.capture.pause = [](std::optional<Timestamp>) {};
    d.capture.accessibilityTrusted = [] { return true; };
    d.capture.now = [] { return Timestamp::fromSecondsSince1970(1'800'000'000); };
    return d;
}

class NoSessions : public SessionSource {
public:
    QList<ActivitySession> sessions(Timestamp, Timestamp) override { return {}; }
};

// Settings of its own and a model over a loop the test sets.
struct TrayFixture {
    test::TempFolder folder;
    Settings settings { folder.file(QStringLiteral("Pellmora.conf")) };
    Loop loop;
    AppModel model { withoutSessions(fakeModel(loop)) };

    TrayFixture() { settings.registerDefaults(AppSettings::defaults()); }
    static AppModel::Dependencies withoutSessions(AppModel::Dependencies d)
    {
        d.sessions = std::make_shared<NoSessions>();
        return d;
    }
};

} // namespace

TEST(ActivityTrayItem, TooltipFollowsTheStateAndTheSettings)
{
    TrayFixture f;
    Settings &settings = f.settings;
    Loop &loop = f.loop;
    AppModel &model = f.model;
    ActivityTrayItem item(model, settings);

    EXPECT_EQ(item.icon()->toolTip(), QStringLiteral("Pellmora\nActive: your time is being recorded\nToday: 0m"));
    EXPECT_FALSE(item.icon()->icon().isNull());

    loop.state = TrackingState::away;
    model.pollStatus();
    EXPECT_EQ(item.icon()->toolTip(), QStringLiteral("Pellmora\nAway: nothing is being recorded\nToday: 0m"));

    settings.setValue(QString::fromLatin1(SettingsKey::showTimeInMenuBar), false);
    EXPECT_EQ(item.icon()->toolTip(), QStringLiteral("Pellmora\nAway: nothing is being recorded"));
    settings.setValue(QString::fromLatin1(SettingsKey::showActivityLight), false);
    EXPECT_EQ(item.icon()->toolTip(), QStringLiteral("Pellmora"));

    // Opening the panel marks it visible, polls and shows the model's state.
    loop.state = TrackingState::idle;
    item.togglePanel();
    EXPECT_TRUE(test::waitUntil([&] { return model.isMenuPanelVisible(); }));
    EXPECT_EQ(model.trackingState(), TrackingState::idle);
    EXPECT_TRUE(item.view()->texts().contains(QStringLiteral("Idle")));
    item.togglePanel();
    EXPECT_TRUE(test::waitUntil([&] { return !model.isMenuPanelVisible(); }));
}

TEST(SystemTrayItem, PresentWhileTheSettingIsOnAndLabelledByTheStyle)
{
    TrayFixture f;
    Settings &settings = f.settings;
    AppModel &model = f.model;
    SystemMonitor monitor(
        [](bool) {
            SystemSnapshot s;
            s.cpu = 0.42;
            s.thermalState = ThermalState::critical;
            return s;
        },
        &settings);
    SystemTrayItem item(monitor, model, settings);

    item.updatePresence();
    EXPECT_TRUE(item.icon()->isVisible());
    EXPECT_EQ(item.icon()->toolTip(), QString::fromUtf8("System · CPU 0%"));
    monitor.refresh();
    EXPECT_TRUE(test::waitUntil([&] { return monitor.snapshot().has_value(); }));
    EXPECT_EQ(item.icon()->toolTip(), QString::fromUtf8("System · CPU 42%\nNeeds attention"));

    settings.setValue(QString::fromLatin1(SettingsKey::showSystemMonitor), false);
    EXPECT_FALSE(item.icon()->isVisible());
    settings.setValue(QString::fromLatin1(SettingsKey::showSystemMonitor), true);
    EXPECT_TRUE(item.icon()->isVisible());
}
