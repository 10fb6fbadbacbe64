// Video on desktops whose players ask org.freedesktop.ScreenSaver: KDE Plasma's power management
// stands in on a private bus, listing its inhibitions by the name each application gave, and a
// desktop that only answers HasInhibit. A player that inhibits is protected from freezing by the
// optimizer's own video protection, which asks the real media inspector.
#include "OptimizerHarness.h"

#include "Platform/Inhibitors.h"
#include "Tracking/MediaInspector.h"
#include "support/DesktopServices.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace pellmora;
using namespace pellmora::test;
using orvanta::AppTier;

namespace {

const QString videoPlayer = QStringLiteral("org.videolan.vlc");
const QString videoEditor = QStringLiteral("com.example.Editor");
constexpr pid_t videoEditorPid = 999999;

class DesktopVideoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!desktop.isRunning())
            GTEST_SKIP() << "dbus-daemon could not start";
    }
    void TearDown() override { MediaInspector::install({}); }

    // The program's session-bus sources, on the private bus.
    std::shared_ptr<InhibitorSource> desktopSources()
    {
        return std::make_shared<FirstAnsweringInhibitors>(QList<std::shared_ptr<InhibitorSource>> {
            std::make_shared<GnomeSessionInhibitors>(desktop.client), std::make_shared<PlasmaInhibitors>(desktop.client),
            std::make_shared<ScreenSaverInhibitFlag>(desktop.client)});
    }
    void inspectWith(const QList<RunningApp> &running, std::optional<QString> front = std::nullopt)
    {
        MediaInspector::Sources sources;
        sources.audio = audio;
        sources.inhibitors = desktopSources();
        sources.appForPid = [running](pid_t pid) -> std::optional<QString> {
            for (const RunningApp &a : running) {
                if (a.pid == pid)
                    return a.id;
            }
            return std::nullopt;
        };
        sources.appForName = [running](const QString &name) { return MediaInspector::appNamed(name, running); };
        sources.frontmostApp = [front] { return front; };
        sources.fullScreenPids = [] { return QSet<pid_t> {}; };
        MediaInspector::install(sources);
    }

    DesktopServicesBus desktop;
    std::shared_ptr<FakeAudioStreams> audio = std::make_shared<FakeAudioStreams>();
};

// True once `answered` is, trying for up to 5 s.
static bool videoTestEventually(const std::function<bool()> &answered)
{
    QElapsedTimer waited;
    waited.start();
    while (!answered()) {
        if (waited.elapsed() > 5000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

RunningApp namedApp(const QString &id, const QString &name, pid_t pid)
{
    RunningApp a = runningApp(id, pid);
    a.name = name;
    return a;
}

} // namespace

TEST_F(DesktopVideoTest, PlasmaListsInhibitionsByTheNameApplicationsGave)
{
    EXPECT_FALSE(PlasmaInhibitors(desktop.client).list()); // no Plasma on this bus yet
    EXPECT_FALSE(desktopSources()->list());
    // Found absent, it is asked again only after a while; a quick recheck stands for that.
    PlasmaInhibitors patient(desktop.client);
    PlasmaInhibitors quick(desktop.client, std::chrono::milliseconds(20));
    EXPECT_FALSE(patient.list());
    EXPECT_FALSE(quick.list());
    desktop.plasma.set({{QStringLiteral("VLC media player"), QStringLiteral("Playing a video")}});
    ASSERT_TRUE(desktop.servePlasma());
    EXPECT_FALSE(patient.list()) << "asked the bus again at once";
    EXPECT_TRUE(videoTestEventually([&] { return quick.list().has_value(); }));
    const auto list = PlasmaInhibitors(desktop.client).list();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->at(0).what, "idle");
    EXPECT_EQ(list->at(0).mode, "block");
    EXPECT_EQ(list->at(0).appName, "VLC media player");
    EXPECT_EQ(list->at(0).why, "Playing a video");
    EXPECT_EQ(desktopSources()->list(), list);
}

// Plasma lists every inhibition, those that only keep the computer awake (a download) with those
// that keep the screen on (a film): only the second kind counts as showing video, the first as
// keeping the computer from sleeping. A Plasma with the ActiveInhibitions property says which is
// which; the older plain list is read with HasInhibition, and where that leaves it open the
// screen goes to the front application making sound.
TEST_F(DesktopVideoTest, OnlyInhibitionsThatKeepTheScreenOnCountAsVideo)
{
    const QString torrent = QStringLiteral("org.kde.ktorrent");
    const QList<RunningApp> running {namedApp(videoPlayer, QStringLiteral("VLC media player"), 200),
                                     namedApp(torrent, QStringLiteral("KTorrent"), 300)};
    constexpr uint screen = PlasmaInhibitors::changeScreenSettings;
    constexpr uint suspend = PlasmaInhibitors::interruptSession;
    const PlasmaInhibition film {QStringLiteral("VLC media player"), QStringLiteral("Playing a video"), screen};
    const PlasmaInhibition filmAndSleep {QStringLiteral("VLC media player"), QStringLiteral("Playing a video"), screen | suspend};
    const PlasmaInhibition download {QStringLiteral("KTorrent"), QStringLiteral("Downloading"), suspend};
    const PlasmaInhibition downloadScreen {QStringLiteral("KTorrent"), QStringLiteral("Presenting"), screen};
    struct Case {
        const char *what;
        bool typedList;
        QList<PlasmaInhibition> inhibitions;
        std::optional<QString> front;
        bool frontPlaysSound;
        QSet<QString> video;
        QSet<QString> sleep;
    };
    const QList<Case> cases {
        {"a download alone, in front", false, {download}, torrent, false, {}, {torrent}},
        {"a download alone, in front, typed", true, {download}, torrent, false, {}, {torrent}},
        {"a film alone, behind", false, {film}, std::nullopt, false, {videoPlayer}, {}},
        {"a film that also keeps the computer awake", false, {filmAndSleep}, std::nullopt, false, {videoPlayer}, {videoPlayer}},
        {"two that keep the screen on", false, {film, downloadScreen}, std::nullopt, false, {videoPlayer, torrent}, {}},
        {"a film and a download, told apart", true, {film, download}, std::nullopt, false, {videoPlayer}, {torrent}},
        {"a film and a download, untold, nobody in front", false, {film, download}, std::nullopt, false, {}, {videoPlayer, torrent}},
        {"a film and a download, untold, the film in front with sound", false, {film, download}, videoPlayer, true,
         {videoPlayer}, {videoPlayer, torrent}},
        {"a film and a download, untold, the download in front, silent", false, {film, download}, torrent, false, {},
         {videoPlayer, torrent}},
        {"nothing", false, {}, videoPlayer, true, {}, {}},
    };
    desktop.plasma.typedList = false;
    ASSERT_TRUE(desktop.servePlasma());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        desktop.plasma.typedList = c.typedList;
        desktop.plasma.set(c.inhibitions);
        audio->list = c.frontPlaysSound ? QList<AudioStream> {{c.front == videoPlayer ? 200 : 300, true, false, false}}
                                        : QList<AudioStream> {};
        inspectWith(running, c.front);
        EXPECT_EQ(MediaInspector::appsShowingVideo(), c.video);
        EXPECT_EQ(MediaInspector::appsPreventingSleep(), c.sleep);
    }
}

TEST_F(DesktopVideoTest, ADesktopThatOnlySaysSomeoneInhibitsNamesTheFrontPlayer)
{
    EXPECT_FALSE(ScreenSaverInhibitFlag(desktop.client).list());
    ScreenSaverInhibitFlag patient(desktop.client);
    ScreenSaverInhibitFlag quick(desktop.client, std::chrono::milliseconds(20));
    EXPECT_FALSE(patient.list());
    EXPECT_FALSE(quick.list());
    ASSERT_TRUE(desktop.serveScreenSaver());
    EXPECT_FALSE(patient.list()) << "asked the bus again at once";
    EXPECT_TRUE(videoTestEventually([&] { return quick.list().has_value(); }));
    ASSERT_TRUE(ScreenSaverInhibitFlag(desktop.client).list());
    EXPECT_TRUE(ScreenSaverInhibitFlag(desktop.client).list()->isEmpty());
    desktop.screenSaver.inhibited = true;
    const auto list = desktopSources()->list();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1);
    EXPECT_TRUE(list->at(0).anyApplication);

    inspectWith({namedApp(videoPlayer, QStringLiteral("VLC media player"), 200)}, videoPlayer);
    EXPECT_TRUE(MediaInspector::appsShowingVideo().isEmpty()); // silent: a presentation, not a film
    audio->list = QList<AudioStream> {{200, true, false, false}};
    EXPECT_EQ(MediaInspector::appsShowingVideo(), QSet<QString> {videoPlayer});
    desktop.screenSaver.inhibited = false;
    EXPECT_TRUE(MediaInspector::appsShowingVideo().isEmpty());
}

// In the background for eleven minutes with its tier "Can wait", a player that asked Plasma to
// keep the session awake keeps running; once the inhibition ends it is frozen as usual.
TEST_F(DesktopVideoTest, AnInhibitingPlayerIsNotFrozen)
{
    desktop.plasma.set({{QStringLiteral("VLC media player"), QStringLiteral("Playing a video")}});
    ASSERT_TRUE(desktop.servePlasma());
    OptimizerHarness h;
    Child vlc = Child::shell("exec sleep 1000");
    ASSERT_TRUE(vlc.waitForTree(1));
    inspectWith({namedApp(videoEditor, QStringLiteral("Editor"), videoEditorPid), namedApp(videoPlayer, QStringLiteral("VLC media player"), vlc.pid())});
    h.inspectVideo = true;
    h.make();
    h.optimizer->setTier(AppTier::canWait, videoPlayer);
    h.workspace.set(runningApp(videoEditor, videoEditorPid), {runningApp(videoEditor, videoEditorPid), runningApp(videoPlayer, vlc.pid())});
    h.enable();
    h.advance(11 * 60);
    h.optimizer->tick();
    EXPECT_TRUE(waitStopped(vlc.pid(), false, 50));
    EXPECT_FALSE(isStopped(vlc.pid()));

    desktop.plasma.set({});
    h.advance(11 * 60);
    h.optimizer->tick();
    EXPECT_TRUE(waitStopped(vlc.pid(), true));
    h.optimizer->releaseAll();
    EXPECT_TRUE(waitStopped(vlc.pid(), false));
}
