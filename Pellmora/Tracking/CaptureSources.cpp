#include "Tracking/CaptureSources.h"

#include "Core/TextTools.h"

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
    std::lock_guard lock(m_handlerMutex);
    if (m_handler)
        m_handler(event);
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

std::optional<QString> FakeCaptureSources::focusedWindowTitle(pid_t pid)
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
    std::lock_guard lock(m_handlerMutex);
    m_handler = std::move(handler);
}

void FakeCaptureSources::unsubscribe()
{
    std::lock_guard lock(m_handlerMutex);
    m_handler = nullptr;
}

} // namespace pellmora
