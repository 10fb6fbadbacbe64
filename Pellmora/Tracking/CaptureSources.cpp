#include "Tracking/CaptureSources.h"

#include "Core/TextTools.h"
#include "Platform/AppIdentity.h"
#include "Platform/SessionEvents.h"
#include "Platform/Workspace.h"
#include "Tracking/MediaInspector.h"
#include "Tracking/SystemInspectors.h"

#include <algorithm>

#include <unistd.h>

namespace pellmora {

void FakeCaptureSources::setIdle(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_idle = seconds;
}

void FakeCaptureSources::setFrontmost(std::optional<CaptureApp> app)
{
    std::lock_guard lock(m_mutex);
    m_front = std::move(app);
}

void FakeCaptureSources::setRunning(QList<CaptureApp> apps)
{
    std::lock_guard lock(m_mutex);
    m_running = std::move(apps);
}

void FakeCaptureSources::setWindowTitle(pid_t pid, std::optional<QString> title)
{
    std::lock_guard lock(m_mutex);
    m_titles.insert(pid, std::move(title));
}

void FakeCaptureSources::setScriptable(QSet<QString> ids)
{
    std::lock_guard lock(m_mutex);
    m_scriptable = std::move(ids);
}

void FakeCaptureSources::setTitleOnly(QSet<QString> ids)
{
    std::lock_guard lock(m_mutex);
    m_titleOnly = std::move(ids);
}

void FakeCaptureSources::setActiveTab(const QString &id, std::optional<CaptureTab> tab)
{
    std::lock_guard lock(m_mutex);
    m_tabs.insert(id, std::move(tab));
}

void FakeCaptureSources::setBrowserWindows(const QString &id, std::optional<QList<CaptureBrowserWindow>> windows)
{
    std::lock_guard lock(m_mutex);
    m_windows.insert(id, std::move(windows));
}

void FakeCaptureSources::setAudio(QSet<QString> ids)
{
    std::lock_guard lock(m_mutex);
    m_audio = std::move(ids);
}

void FakeCaptureSources::setVideo(QSet<QString> ids)
{
    std::lock_guard lock(m_mutex);
    m_video = std::move(ids);
}

void FakeCaptureSources::setMediaDomains(QSet<QString> domains)
{
    std::lock_guard lock(m_mutex);
    m_mediaDomains = std::move(domains);
}

void FakeCaptureSources::setVisibleWindows(QList<CaptureScreenWindow> windows)
{
    std::lock_guard lock(m_mutex);
    m_screen = std::move(windows);
}

void FakeCaptureSources::post(CaptureEvent event)
{
    m_events.post(event);
}

int FakeCaptureSources::mediaQueries() const
{
    std::lock_guard lock(m_mutex);
    return m_mediaQueries;
}

int FakeCaptureSources::screenQueries() const
{
    std::lock_guard lock(m_mutex);
    return m_screenQueries;
}

int FakeCaptureSources::notLookingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_notLooking;
}

double FakeCaptureSources::secondsSinceLastInput()
{
    std::lock_guard lock(m_mutex);
    return m_idle;
}

std::optional<CaptureApp> FakeCaptureSources::frontmostApplication()
{
    std::lock_guard lock(m_mutex);
    return m_front;
}

std::optional<CaptureApp> FakeCaptureSources::runningApplication(const QString &id)
{
    std::lock_guard lock(m_mutex);
    for (const CaptureApp &app : std::as_const(m_running)) {
        if (app.id == id)
            return app;
    }
    return std::nullopt;
}

TitleReading FakeCaptureSources::focusedWindowTitle(pid_t pid)
{
    std::lock_guard lock(m_mutex);
    return m_titles.value(pid);
}

bool FakeCaptureSources::isScriptableBrowser(const QString &id)
{
    std::lock_guard lock(m_mutex);
    return m_scriptable.contains(id);
}

bool FakeCaptureSources::isTitleOnlyBrowser(const QString &id)
{
    std::lock_guard lock(m_mutex);
    return m_titleOnly.contains(id);
}

QString FakeCaptureSources::stripBrowserName(const QString &title, const QString &appName)
{
    for (const QString &sep : { QStringLiteral(" - "), QStringLiteral(" \u2014 "), QStringLiteral(" \u2013 ") }) {
        const QString tail = sep + appName;
        if (title.endsWith(tail) && title.size() > tail.size())
            return title.left(title.size() - tail.size());
    }
    return title;
}

std::optional<CaptureTab> FakeCaptureSources::activeTab(const QString &id)
{
    std::lock_guard lock(m_mutex);
    return m_tabs.value(id);
}

std::optional<QList<CaptureBrowserWindow>> FakeCaptureSources::browserWindows(const QString &id)
{
    std::lock_guard lock(m_mutex);
    return m_windows.value(id);
}

void FakeCaptureSources::notLooking()
{
    std::lock_guard lock(m_mutex);
    ++m_notLooking;
}

QSet<QString> FakeCaptureSources::appsPlayingAudio()
{
    std::lock_guard lock(m_mutex);
    ++m_mediaQueries;
    return m_audio;
}

QSet<QString> FakeCaptureSources::appsShowingVideo()
{
    std::lock_guard lock(m_mutex);
    return m_video;
}

bool FakeCaptureSources::isMediaURL(const QString &url)
{
    const std::optional<QString> domain = URLTools::domain(url);
    if (!domain)
        return false;
    std::lock_guard lock(m_mutex);
    for (const QString &media : std::as_const(m_mediaDomains)) {
        if (*domain == media || domain->endsWith(u'.' + media))
            return true;
    }
    return false;
}

QList<CaptureScreenWindow> FakeCaptureSources::visibleWindows()
{
    std::lock_guard lock(m_mutex);
    ++m_screenQueries;
    return m_screen;
}

void FakeCaptureSources::subscribe(Handler handler)
{
    m_events.set(std::move(handler));
}

void FakeCaptureSources::unsubscribe()
{
    m_events.clear();
}

// ---- Desktop --------------------------------------------------------------------------------

namespace {

CaptureApp captureApp(const RunningApp &app)
{
    return CaptureApp { app.id, app.name, app.pid };
}

CaptureTab captureTab(const BrowserTab &tab)
{
    return CaptureTab { tab.url, tab.title, tab.isPrivate, tab.undetermined, tab.learned, tab.window };
}

} // namespace

DesktopCaptureSources::DesktopCaptureSources()
    : DesktopCaptureSources(Workspace::shared(), SessionEvents::shared(), std::make_unique<BrowserInspector>())
{
}

DesktopCaptureSources::DesktopCaptureSources(Workspace &workspace, SessionEvents &session,
                                             std::unique_ptr<BrowserInspector> browser, Media media)
    : m_workspace(workspace)
    , m_browser(browser ? std::move(browser) : std::make_unique<BrowserInspector>())
    , m_media(std::move(media))
    , m_context(std::make_unique<QObject>())
{
    if (!m_media.appsPlayingAudio)
        m_media.appsPlayingAudio = [] { return MediaInspector::appsPlayingAudio(); };
    if (!m_media.appsShowingVideo)
        m_media.appsShowingVideo = [] { return MediaInspector::appsShowingVideo(); };
    if (!m_media.isMediaURL)
        m_media.isMediaURL = [](const QString &url) { return MediaInspector::isMediaURL(url); };

    // Direct, on the emitting thread: the loop takes the event to its own queue. Sleep and
    // power-off are handled before the signal returns, so rows are written before the computer
    // goes; a power-off counts as a sleep, which fresh input clears if it is called off.
    QObject *context = m_context.get();
    auto relay = [this](CaptureEvent event) { return [this, event] { m_events.post(event); }; };
    QObject::connect(&m_workspace, &Workspace::didActivate, context,
                     [this](const RunningApp &) { m_events.post(CaptureEvent::activated); }, Qt::DirectConnection);
    // Another window of the same application changes the title without an activation.
    QObject::connect(&m_workspace, &Workspace::didSwitchWindow, context,
                     [this](const RunningApp &) { m_events.post(CaptureEvent::activated); }, Qt::DirectConnection);
    QObject::connect(&m_workspace, &Workspace::didMissSwitch, context, [this] { m_events.post(CaptureEvent::missedSwitch); },
                     Qt::DirectConnection);
    QObject::connect(&session, &SessionEvents::screenLocked, context, relay(CaptureEvent::screenLocked),
                     Qt::DirectConnection);
    QObject::connect(&session, &SessionEvents::screenUnlocked, context, relay(CaptureEvent::screenUnlocked),
                     Qt::DirectConnection);
    QObject::connect(&session, &SessionEvents::willSleep, context, relay(CaptureEvent::willSleep),
                     Qt::DirectConnection);
    QObject::connect(&session, &SessionEvents::willPowerOff, context, relay(CaptureEvent::willSleep),
                     Qt::DirectConnection);
    QObject::connect(&session, &SessionEvents::didWake, context, relay(CaptureEvent::didWake),
                     Qt::DirectConnection);
    QObject::connect(
        &session, &SessionEvents::sessionActiveChanged, context,
        [this](bool active) { m_events.post(active ? CaptureEvent::sessionActivated : CaptureEvent::sessionResigned); },
        Qt::DirectConnection);
    QObject::connect(
        &session, &SessionEvents::screenSaverChanged, context,
        [this](bool active) { m_events.post(active ? CaptureEvent::screensSlept : CaptureEvent::screensWoke); },
        Qt::DirectConnection);
}

DesktopCaptureSources::~DesktopCaptureSources()
{
    m_events.clear();
}

double DesktopCaptureSources::secondsSinceLastInput()
{
    return IdleDetector::secondsSinceLastInput();
}

std::optional<CaptureApp> DesktopCaptureSources::frontmostApplication()
{
    // Two changes since the last tick mean a window stood in front that no tick looked at,
    // however briefly: what a browser writes about it meanwhile tells nothing of the window in
    // front now. Counted before the front is read, so a change between the two is counted again
    // at the next tick rather than not at all.
    const quint64 changes = m_workspace.frontChanges();
    if (m_frontChanges && changes - *m_frontChanges >= 2)
        m_browser->notLooking();
    m_frontChanges = changes;
    const std::optional<RunningApp> front = m_workspace.frontmostApplication();
    if (!front)
        return std::nullopt;
    CaptureApp app = captureApp(*front);
    // Pellmora by its process, or by its id where the desktop's pid is not ours (a sandbox). A
    // panel's closing is as little a switch as its opening.
    app.passing = (front->pid == ::getpid() || front->id == AppIdentityResolver::ownId()) && OwnPanels::anyOpenOrClosing();
    return app;
}

std::optional<CaptureApp> DesktopCaptureSources::runningApplication(const QString &id)
{
    for (const RunningApp &app : m_workspace.runningApplications()) {
        if (app.id == id)
            return captureApp(app);
    }
    return std::nullopt;
}

TitleReading DesktopCaptureSources::focusedWindowTitle(pid_t pid)
{
    return WindowSystem::current().readFocusedWindowTitle(pid);
}

bool DesktopCaptureSources::isScriptableBrowser(const QString &id)
{
    return BrowserInspector::scriptable().contains(id);
}

bool DesktopCaptureSources::isTitleOnlyBrowser(const QString &id)
{
    return BrowserInspector::titleOnly().contains(id);
}

QString DesktopCaptureSources::stripBrowserName(const QString &title, const QString &appName)
{
    return BrowserInspector::stripBrowserName(title, appName);
}

std::optional<CaptureTab> DesktopCaptureSources::activeTab(const QString &id)
{
    const quint64 counted = m_frontChanges.value_or(m_workspace.frontChanges());
    // A window of this browser that came to the front since the last look and left again before
    // this tick stood in front unseen: the browser may have written its activation meanwhile, so
    // it hears so before it is asked, not after it has answered with that activation.
    if (m_lookedAt != 0 && m_lookedAtChanges && counted > *m_lookedAtChanges) {
        const std::optional<QList<quint32>> between = m_workspace.windowsInFrontSince(*m_lookedAtChanges, id, counted);
        const std::optional<QList<quint32>> last = m_workspace.windowsInFrontSince(counted - 1, id, counted);
        const quint32 front = last && !last->isEmpty() ? last->last() : 0;
        if (!between
            || std::any_of(between->cbegin(), between->cend(), [&](quint32 w) { return w != m_lookedAt && w != front; }))
            m_browser->notLooking();
    }
    const std::optional<BrowserTab> tab = m_browser->activeTab(id);
    // A look reads the screen as it is now, which may be ahead of the changes the workspace has
    // counted, so two ticks may each count one change of a glance (to another of the browser's
    // windows and back) while both looks saw the window it left. A window of this browser that
    // came to the front since the last look and is neither the window that look saw nor this
    // one's stood in front unseen.
    // What changed while the browser was asked (a window manager names the new front window a
    // moment after it cleared the old one, and that moment may wake this tick) is judged at the
    // next look, from the count this look started with: a window that came then and is in front
    // at the next look was seen; one that came and went is one more change there, or a window
    // between that neither look showed.
    const quint64 lookStart = m_frontChanges.value_or(m_workspace.frontChanges());
    const quint32 window = tab ? tab->window : 0;
    if (window != 0 && m_lookedAt != 0 && m_lookedAtChanges) {
        const std::optional<QList<quint32>> between = m_workspace.windowsInFrontSince(*m_lookedAtChanges, id, lookStart);
        if (!between || std::any_of(between->cbegin(), between->cend(), [&](quint32 w) { return w != m_lookedAt && w != window; }))
            m_browser->notLooking();
    }
    // A look that found no window of the browser in front (the desktop had moved on by the time
    // the screen was read) saw nothing: the next look is judged from the last one that did.
    if (window != 0) {
        m_lookedAt = window;
        m_lookedAtChanges = lookStart;
    }
    if (!tab)
        return std::nullopt;
    return captureTab(*tab);
}

std::optional<QList<CaptureBrowserWindow>> DesktopCaptureSources::browserWindows(const QString &id)
{
    const std::optional<QList<BrowserWindow>> windows = m_browser->windows(id);
    if (!windows)
        return std::nullopt;
    QList<CaptureBrowserWindow> out;
    out.reserve(windows->size());
    for (const BrowserWindow &w : *windows) {
        CaptureBrowserWindow c { w.bounds, w.isPrivate, captureTab(w.activeTab), {} };
        for (const BrowserTab &t : w.tabs)
            c.tabs.append(captureTab(t));
        out.append(c);
    }
    return out;
}

void DesktopCaptureSources::notLooking()
{
    m_browser->notLooking();
}

QSet<QString> DesktopCaptureSources::appsPlayingAudio()
{
    return m_media.appsPlayingAudio();
}

QSet<QString> DesktopCaptureSources::appsShowingVideo()
{
    return m_media.appsShowingVideo();
}

bool DesktopCaptureSources::isMediaURL(const QString &url)
{
    return m_media.isMediaURL(url);
}

QList<CaptureScreenWindow> DesktopCaptureSources::visibleWindows()
{
    QList<CaptureScreenWindow> out;
    for (const ScreenWindow &w : ScreenInspector::visibleWindows())
        out.append(CaptureScreenWindow { w.pid, w.bounds, w.isFrontOnDisplay });
    return out;
}

void DesktopCaptureSources::subscribe(Handler handler)
{
    m_events.set(std::move(handler));
}

void DesktopCaptureSources::unsubscribe()
{
    m_events.clear();
}

// ---- Event relay ----------------------------------------------------------------------------

void CaptureEventRelay::set(CaptureSources::Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void CaptureEventRelay::clear()
{
    std::lock_guard lock(m_mutex);
    m_handler = nullptr;
}

void CaptureEventRelay::post(CaptureEvent event)
{
    std::lock_guard lock(m_mutex);
    if (m_handler)
        m_handler(event);
}

} // namespace pellmora
