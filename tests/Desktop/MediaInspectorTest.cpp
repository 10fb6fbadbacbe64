#include "DesktopTestSupport.h"
#include "support/TestSupport.h"

#include "Platform/AppIdentity.h"
#include "Tracking/MediaInspector.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

using namespace pellmora;

namespace {

class MediaInspectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MediaInspector::install({audio, inhibitors,
            [this](pid_t pid) -> std::optional<QString> {
                auto it = owners.constFind(pid);
                return it == owners.constEnd() ? std::nullopt : std::optional<QString>(*it);
            },
            [this](const QString &name) { return MediaInspector::appNamed(name, running); },
            [this] { return frontmost; }, [this] { return fullScreen; }});
    }
    void TearDown() override { MediaInspector::install({}); }

    std::shared_ptr<FakeAudioStreams> audio = std::make_shared<FakeAudioStreams>();
    std::shared_ptr<FakeInhibitors> inhibitors = std::make_shared<FakeInhibitors>();
    QHash<pid_t, QString> owners = {
        {100, "org.mozilla.firefox"}, {101, "org.mozilla.firefox"}, // a content process counts for the browser
        {102, "pellmora"},          {104, "com.spotify.client"},  {105, "us.zoom.xos"},
        {106, "org.pulseaudio.pavucontrol"}, {200, "org.videolan.vlc"}, {201, "org.gnome.Nautilus"},
        {202, "com.obsproject.Studio"}, {203, "org.gnome.Totem"}, {204, "net.backup.Daemon"},
    };
    QList<RunningApp> running;
    std::optional<QString> frontmost;
    QSet<pid_t> fullScreen;
};

QSet<QString> ids(std::initializer_list<const char *> list)
{
    QSet<QString> out;
    for (const char *id : list)
        out.insert(id);
    return out;
}

} // namespace

TEST_F(MediaInspectorTest, AudioCountsRunningStreamsByTheirApplication)
{
    audio->list = QList<AudioStream>{
        {101, true, false, false}, // browser tab playing
        {100, true, true, false},  // the same browser's paused stream
        {102, true, false, false}, // this program
        {103, true, false, false}, // a process nobody can name
        {0, true, false, false},   // a client that did not give its pid
        {104, true, true, false},  // music paused
        {105, false, false, false}, // a call using the microphone
        {106, false, false, true},  // a level meter reading a monitor
        {104, false, true, false},  // a paused capture
    };
    EXPECT_EQ(MediaInspector::appsPlayingAudio(), ids({"org.mozilla.firefox"}));
    EXPECT_EQ(MediaInspector::appsRecordingAudio(), ids({"us.zoom.xos"}));
    audio->list.reset(); // no sound server
    EXPECT_TRUE(MediaInspector::appsPlayingAudio().isEmpty());
    EXPECT_TRUE(MediaInspector::appsRecordingAudio().isEmpty());
}

TEST_F(MediaInspectorTest, InhibitorsOfBlockModeDecideVideoAndSleep)
{
    inhibitors->locks = QList<Inhibitor>{
        {"idle", "VLC", "Playing", "block", 1000, 200},
        {"sleep", "Nautilus", "Copying", "block", 1000, 201},
        {"sleep:idle", "OBS", "Recording", "block", 1000, 202},
        {"shutdown", "Totem", "x", "block", 1000, 203}, // another kind: passed over
        {"idle", "Totem", "Playing", "block", 1000, 203},
        {"sleep", "Backup", "Later", "delay", 0, 204},  // delay locks keep nothing awake
        {"idle", "Pellmora", "x", "block", 1000, 102},
        {"idle", "Ghost", "x", "block", 1000, 0},
    };
    EXPECT_EQ(MediaInspector::appsShowingVideo(), ids({"org.videolan.vlc", "com.obsproject.Studio", "org.gnome.Totem"}));
    EXPECT_EQ(MediaInspector::appsPreventingSleep(), ids({"org.gnome.Nautilus", "com.obsproject.Studio"}));
    EXPECT_EQ(MediaInspector::apps(ids({"shutdown"})), ids({"org.gnome.Totem"}));
    // The session manager names applications by their entries instead of a pid.
    inhibitors->locks = QList<Inhibitor>{
        {"idle", "firefox", "Playing video", "block", 0, 0, "firefox"},
        {"idle:sleep", "pellmora", "x", "block", 0, 0, "pellmora"},
        {"sleep", "org.gnome.Nautilus", "Copying", "block", 0, 0, "org.gnome.Nautilus"},
    };
    EXPECT_EQ(MediaInspector::appsShowingVideo(), ids({"org.mozilla.firefox"}));
    EXPECT_EQ(MediaInspector::appsPreventingSleep(), ids({"org.gnome.Nautilus"}));
    inhibitors->locks.reset();
    EXPECT_TRUE(MediaInspector::appsShowingVideo().isEmpty());
}

// KDE Plasma names an inhibiting application by the name it gave; desktops such as Xfce say only
// that someone inhibits; and on every desktop a full-screen window playing sound shows video.
TEST_F(MediaInspectorTest, VideoFromDesktopsThatNameNoProcess)
{
    RunningApp vlc;
    vlc.id = "org.videolan.vlc";
    vlc.desktopId = "vlc";
    vlc.name = "VLC media player";
    vlc.pid = 200;
    RunningApp firefox;
    firefox.id = "org.mozilla.firefox";
    firefox.desktopId = "firefox-esr";
    firefox.name = "Firefox ESR";
    firefox.pid = 100;
    running = {firefox, vlc};

    inhibitors->locks = QList<Inhibitor>{
        {"idle", "vlc media player", "Playing a video", "block", 0, 0, {}, "vlc media player"},
        {"idle", "Nobody", "x", "block", 0, 0, {}, "Nobody"}, // not running: no application to name
    };
    EXPECT_EQ(MediaInspector::appsShowingVideo(), ids({"org.videolan.vlc"}));
    EXPECT_TRUE(MediaInspector::appsPreventingSleep().isEmpty());

    // "Someone inhibits": the front application, only while it plays sound.
    Inhibitor someone {"idle", "org.freedesktop.ScreenSaver", {}, "block"};
    someone.anyApplication = true;
    inhibitors->locks = QList<Inhibitor>{someone};
    frontmost = "org.mozilla.firefox";
    EXPECT_TRUE(MediaInspector::appsShowingVideo().isEmpty());
    audio->list = QList<AudioStream>{{101, true, false, false}};
    EXPECT_EQ(MediaInspector::appsShowingVideo(), ids({"org.mozilla.firefox"}));
    frontmost.reset();
    EXPECT_TRUE(MediaInspector::appsShowingVideo().isEmpty());

    // No inhibitor at all: a full-screen window counts while its application plays sound.
    inhibitors->locks = QList<Inhibitor>{};
    fullScreen = {200};
    EXPECT_TRUE(MediaInspector::appsShowingVideo().isEmpty()); // VLC is silent
    audio->list = QList<AudioStream>{{101, true, false, false}, {200, true, false, false}};
    EXPECT_EQ(MediaInspector::appsShowingVideo(), ids({"org.videolan.vlc"}));
    EXPECT_EQ(MediaInspector::fullScreenAppsPlayingAudio(), ids({"org.videolan.vlc"}));
}

TEST(MediaInspectorNames, ApplicationsByTheNameTheyGaveAndFullScreenWindows)
{
    RunningApp vlc;
    vlc.id = "org.videolan.vlc";
    vlc.desktopId = "vlc";
    vlc.name = "VLC media player";
    RunningApp code;
    code.id = "code";
    code.desktopId = "code";
    code.name = "Visual Studio Code";
    const QList<RunningApp> running {vlc, code};
    const std::pair<const char *, std::optional<QString>> names[] = {
        {"VLC media player", "org.videolan.vlc"}, {"vlc", "org.videolan.vlc"}, {"ORG.VIDEOLAN.VLC", "org.videolan.vlc"},
        {" Visual Studio Code ", "code"}, {"VLC", "org.videolan.vlc"}, {"mpv", std::nullopt}, {"", std::nullopt},
    };
    for (const auto &[name, id] : names)
        EXPECT_EQ(MediaInspector::appNamed(name, running), id) << name;

    const QRectF display(1920, 0, 1920, 1080);
    EXPECT_TRUE(MediaInspector::coversDisplay(display, display));
    EXPECT_TRUE(MediaInspector::coversDisplay(QRectF(1919.5, -0.5, 1921, 1081), display));
    EXPECT_FALSE(MediaInspector::coversDisplay(QRectF(1920, 30, 1920, 1050), display)); // under a panel
    EXPECT_FALSE(MediaInspector::coversDisplay(QRectF(0, 0, 1920, 1080), display));      // the other display
    EXPECT_FALSE(MediaInspector::coversDisplay(display, QRectF()));
}

TEST(MediaURLs, KnowsMediaPagesAndTheirSubdomains)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", true},
        {"https://youtu.be/dQw4w9WgXcQ", true},
        {"https://www.netflix.com/browse", true},
        {"https://music.youtube.com/playlist?list=x", true},
        {"https://player.vimeo.com/video/1", true},
        {"https://www.twitch.tv/somebody", true},
        {"https://meet.google.com/abc-defg-hij", true},
        {"https://notnetflix.com/", false},
        {"https://docs.google.com/", false},
        {"https://example.com/video.mp4", false},
        {"ftp://netflix.com/", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto &[url, expected] : cases)
        EXPECT_EQ(MediaInspector::isMediaURL(url), expected) << url;
    const QStringList domains = MediaInspector::mediaDomains();
    EXPECT_EQ(domains.size(), 33);
    EXPECT_EQ(QSet<QString>(domains.cbegin(), domains.cend()).size(), 33);
}

TEST(MediaLive, ProcessesResolveAndAMissingSoundServerCostsNothing)
{
    QProcess child;
    pellmora::test::makeTestHelper(child);
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const auto id = MediaInspector::responsibleApp(pid_t(child.processId()));
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, AppIdentityResolver::shared().forPid(pid_t(child.processId()))->id);
    child.kill();
    child.waitForFinished();
    EXPECT_FALSE(MediaInspector::responsibleApp(-5));

    qputenv("PULSE_SERVER", "unix:/nonexistent/pellmora-test/native");
    PulseAudioStreams pulse;
    EXPECT_FALSE(pulse.streams());
    EXPECT_FALSE(pulse.streams()); // within the retry interval: not even a connection attempt
    qunsetenv("PULSE_SERVER");
}

TEST(PulseAudioStreams, WaitsLongerAfterEachFailureUnlessAServerSocketAppears)
{
    using namespace std::chrono_literals;
    const std::pair<int, std::chrono::seconds> waits[] = {{1, 5s}, {2, 10s}, {3, 20s}, {4, 40s}, {5, 60s}, {9, 60s}, {1000, 60s}};
    for (const auto &[failures, wait] : waits)
        EXPECT_EQ(PulseAudioStreams::retryWait(failures), wait) << failures;

    // Where the socket is looked for.
    qputenv("PULSE_SERVER", "unix:/run/elsewhere/native");
    EXPECT_EQ(PulseAudioStreams::serverSocketPath(), "/run/elsewhere/native");
    qputenv("PULSE_SERVER", "tcp:localhost:4713");
    EXPECT_EQ(PulseAudioStreams::serverSocketPath(), "");
    qunsetenv("PULSE_SERVER");
    qputenv("PULSE_RUNTIME_PATH", "/run/pulse-here");
    EXPECT_EQ(PulseAudioStreams::serverSocketPath(), "/run/pulse-here/native");
    qunsetenv("PULSE_RUNTIME_PATH");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(PulseAudioStreams::serverSocketPath(), "/run/user/4242/pulse/native");
    qputenv("XDG_RUNTIME_DIR", runtime);

    // No socket at first: one failed attempt, then none until a socket shows up, which is tried
    // at once; a socket that was there at a failure waits its turn.
    pellmora::test::TempFolder dir;
    const QString path = dir.file("native");
    qputenv("PULSE_SERVER", ("unix:" + path).toUtf8());
    PulseAudioStreams pulse;
    EXPECT_FALSE(pulse.streams());
    QLocalServer server;
    ASSERT_TRUE(server.listen(path));
    EXPECT_FALSE(pulse.streams()); // not a sound server: the attempt fails
    EXPECT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(2000));
    while (QLocalSocket *attempt = server.nextPendingConnection())
        delete attempt;
    EXPECT_FALSE(pulse.streams());
    EXPECT_FALSE(server.waitForNewConnection(300));
    qunsetenv("PULSE_SERVER");
}

TEST(CombinedInhibitorSources, AnswerWhenAnySourceAnswers)
{
    auto logind = std::make_shared<FakeInhibitors>();
    auto gnome = std::make_shared<FakeInhibitors>();
    CombinedInhibitors both({logind, gnome});
    logind->locks = QList<Inhibitor>{{"sleep", "a", "", "block", 0, 1}};
    gnome->locks = QList<Inhibitor>{{"idle", "b", "", "block", 0, 0, "b"}};
    ASSERT_TRUE(both.list());
    EXPECT_EQ(both.list()->size(), 2);
    logind->locks.reset();
    EXPECT_EQ(both.list()->size(), 1);
    gnome->locks.reset();
    EXPECT_FALSE(both.list());
}
