#include "CaptureTestSupport.h"

#include "Core/TextTools.h"

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString kChrome = QStringLiteral("com.google.Chrome");
const CaptureApp kChromeApp { kChrome, QStringLiteral("Google Chrome"), 700 };
const QRectF kLeft(0, 0, 900, 700);
const QRectF kRight(1000, 0, 900, 700);

CaptureTab tab(const QString &url, const QString &title = QStringLiteral("Page"))
{
    return CaptureTab { url, title, false };
}

// A window whose active tab is its first listed tab.
CaptureBrowserWindow window(QRectF bounds, QList<CaptureTab> tabs, bool isPrivate = false, int active = 0)
{
    return CaptureBrowserWindow { bounds, isPrivate, tabs.value(active), tabs };
}

const QString kVideo = QStringLiteral("https://www.youtube.com/watch?v=abc");
const QString kMusic = QStringLiteral("https://open.spotify.com/track/1");
const QString kDocs = QStringLiteral("https://docs.example.org/guide");
const QString kRadio = QStringLiteral("https://radio.example.net/live");

struct BrowserCase {
    const char *name;
    bool focused;
    bool video;
    bool audio;
    std::optional<QList<CaptureBrowserWindow>> windows;
    QList<CaptureScreenWindow> screen;
    std::optional<SessionKind> kind;
    QString url;
};

} // namespace

TEST(BrowserAlongside, PicksOneWatchedOrHeardTab)
{
    const QList<BrowserCase> cases {
        { "focused single window playing video", true, true, true, QList { window(kLeft, { tab(kVideo) }) },
          { { 700, kLeft, true } }, std::nullopt, {} },
        { "focused, music in a background tab of the front window", true, false, true,
          QList { window(kLeft, { tab(kDocs), tab(kMusic) }) }, {}, SessionKind::listening, kMusic },
        { "focused, the focused tab itself is never heard alongside", true, false, true,
          QList { window(kLeft, { tab(kMusic) }) }, {}, std::nullopt, {} },
        { "media window beats the window in front", false, true, true,
          QList { window(kLeft, { tab(kDocs) }), window(kRight, { tab(kVideo) }) },
          { { 700, kLeft, true }, { 700, kRight, false } }, SessionKind::watching, kVideo },
        { "media and in front scores highest", false, true, true,
          QList { window(kLeft, { tab(kMusic) }), window(kRight, { tab(kVideo) }) },
          { { 700, kLeft, false }, { 700, kRight.translated(4, -5), true } }, SessionKind::watching, kVideo },
        { "equal scores: the first listed wins", false, true, true,
          QList { window(kLeft, { tab(kVideo) }), window(kRight, { tab(kMusic) }) },
          { { 700, kLeft, false }, { 700, kRight, false } }, SessionKind::watching, kVideo },
        { "bounds off by more than 6 points are not visible", false, true, true,
          QList { window(kLeft, { tab(kVideo) }) }, { { 700, kLeft.adjusted(0, 0, 7, 0), true } },
          SessionKind::listening, kVideo },
        { "another process's window does not count", false, true, false,
          QList { window(kLeft, { tab(kVideo) }) }, { { 701, kLeft, true } }, std::nullopt, {} },
        { "not focused, sound from a site outside the list", false, false, true,
          QList { window(kLeft, { tab(kDocs), tab(kRadio) }) }, {}, SessionKind::listening, kDocs },
        { "focused, sound from a site outside the list", true, false, true,
          QList { window(kLeft, { tab(kDocs), tab(kRadio) }) }, {}, std::nullopt, {} },
        { "the active media tab before an earlier background one", false, false, true,
          QList { window(kLeft, { tab(kMusic), tab(kDocs) }, false, 1), window(kRight, { tab(kVideo) }) }, {},
          SessionKind::listening, kVideo },
        { "private windows never give samples", false, true, true,
          QList { window(kLeft, { tab(kVideo) }, true) }, { { 700, kLeft, true } }, std::nullopt, {} },
        { "a browser that does not answer", false, true, true, std::nullopt, { { 700, kLeft, true } },
          std::nullopt, {} },
        { "no windows", false, false, true, QList<CaptureBrowserWindow> {}, {}, std::nullopt, {} },
    };
    for (const BrowserCase &c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        rig.sources->setScriptable({ kChrome });
        rig.sources->setMediaDomains({ QStringLiteral("youtube.com"), QStringLiteral("spotify.com") });
        rig.sources->setRunning({ kChromeApp });
        if (c.focused)
            rig.sources->setFrontmost(kChromeApp);
        else
            rig.front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("notes.txt"));
        rig.sources->setBrowserWindows(kChrome, c.windows);
        rig.sources->setVisibleWindows(c.screen);
        rig.sources->setVideo(c.video ? QSet<QString> { kChrome } : QSet<QString> {});
        rig.sources->setAudio(c.audio ? QSet<QString> { kChrome } : QSet<QString> {});
        rig.tick();
        const QList<LiveActivity> open = rig.monitor->liveAlongside();
        if (!c.kind) {
            EXPECT_TRUE(open.isEmpty());
            continue;
        }
        ASSERT_EQ(open.size(), 1);
        const ActivitySample s = open[0].sample;
        EXPECT_EQ(s.kind, *c.kind);
        EXPECT_EQ(s.url, c.url);
        EXPECT_EQ(s.domain, URLTools::domain(c.url));
        EXPECT_EQ(s.bundleID, kChrome);
        EXPECT_EQ(s.appName, QStringLiteral("Google Chrome"));
        EXPECT_FALSE(s.project);
    }
}

TEST(BrowserAlongside, TabSamplesAreCleanedAndCut)
{
    CaptureRig rig;
    rig.sources->setScriptable({ kChrome });
    rig.sources->setMediaDomains({ QStringLiteral("youtube.com") });
    rig.sources->setRunning({ kChromeApp });
    rig.front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("notes.txt"));
    const QString longURL = kVideo + QStringLiteral("&t=") + QString(3000, u'9');
    rig.sources->setBrowserWindows(kChrome, QList { window(kLeft, { tab(longURL, QStringLiteral("(3) Talk")) }) });
    rig.sources->setAudio({ kChrome });
    rig.tick();
    const QList<LiveActivity> open = rig.monitor->liveAlongside();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].sample.title, QStringLiteral("Talk"));
    EXPECT_EQ(open[0].sample.url, longURL.left(2048));
    EXPECT_EQ(open[0].sample.domain, QStringLiteral("youtube.com"));
}
