// A player that asked KDE Plasma (a stand-in on a private bus) to keep the session awake keeps its
// focus session open past idleMinutes: the capture loop asks the real media inspector, as on the
// desktop.
#include "CaptureTestSupport.h"

#include "Platform/Inhibitors.h"
#include "Tracking/MediaInspector.h"
#include "support/DesktopServices.h"

using namespace pellmora;
using namespace pellmora::test;

namespace {

class InspectedVideoSources : public FakeCaptureSources {
public:
    QSet<QString> appsShowingVideo() override { return MediaInspector::appsShowingVideo(); }
};

} // namespace

TEST(DesktopVideo, APlayerThatInhibitsKeepsTheSessionPastIdleMinutes)
{
    DesktopServicesBus desktop;
    if (!desktop.isRunning())
        GTEST_SKIP() << "dbus-daemon could not start";
    const QString player = QStringLiteral("org.videolan.vlc");
    const pid_t pid = 4242;
    desktop.plasma.set({{QStringLiteral("VLC media player"), QStringLiteral("Playing a video")}});
    ASSERT_TRUE(desktop.servePlasma());
    RunningApp vlc;
    vlc.id = player;
    vlc.desktopId = QStringLiteral("vlc");
    vlc.name = QStringLiteral("VLC media player");
    vlc.pid = pid;
    MediaInspector::Sources media;
    media.audio = std::make_shared<FakeAudioStreams>();
    media.inhibitors = std::make_shared<FirstAnsweringInhibitors>(QList<std::shared_ptr<InhibitorSource>> {
        std::make_shared<GnomeSessionInhibitors>(desktop.client), std::make_shared<PlasmaInhibitors>(desktop.client),
        std::make_shared<ScreenSaverInhibitFlag>(desktop.client)});
    media.appForPid = [](pid_t) { return std::nullopt; };
    media.appForName = [vlc](const QString &name) { return MediaInspector::appNamed(name, {vlc}); };
    media.frontmostApp = [player] { return std::optional<QString>(player); };
    media.fullScreenPids = [] { return QSet<pid_t> {}; };
    MediaInspector::install(media);

    {
        auto sources = std::make_shared<InspectedVideoSources>();
        CaptureRig rig(sources); // idleMinutes 3
        sources->setRunning({CaptureApp {player, vlc.name, pid}});
        rig.front(player, QStringLiteral("film.mkv"), pid, vlc.name);
        rig.tick();
        for (int i = 0; i < 150; ++i) { // five minutes without input
            sources->setIdle(rig.elapsed() + 2);
            rig.step(2);
            ASSERT_EQ(rig.monitor->trackingState(), TrackingState::tracking) << "after " << rig.elapsed() << " s";
        }
        const double filmEnded = rig.elapsed();
        desktop.plasma.set({});
        for (int i = 0; i < 4; ++i) {
            sources->setIdle(rig.elapsed() + 2);
            rig.step(2);
        }
        EXPECT_EQ(rig.monitor->trackingState(), TrackingState::idle);
        const auto rows = rig.rows();
        ASSERT_EQ(rows.size(), 1);
        // Open while the film played, then ended at the last tick that saw it, not at the last input.
        EXPECT_GE(rows[0].end, rig.at(filmEnded - 4));
        EXPECT_LE(rows[0].end, rig.at(filmEnded + 4));
    }
    MediaInspector::install({});
}
