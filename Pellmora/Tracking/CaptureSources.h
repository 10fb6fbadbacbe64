#pragma once

#include "Core/Models.h"
#include "Platform/WindowSystem.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace pellmora {

// A running application as the capture loop sees it. `id` and `name` may be empty.
struct CaptureApp {
    QString id;
    QString name;
    pid_t pid = 0;
    // In front for a moment only (Pellmora's own tray panel): an open session goes on through it.
    bool passing = false;
    friend bool operator==(const CaptureApp &, const CaptureApp &) = default;
};

struct CaptureTab {
    QString url;
    QString title;
    bool isPrivate = false;
    // Private until the browser says otherwise (a new window not written yet looks the same).
    bool undetermined = false;
    // What a window answered undetermined at the previous look turned out to show.
    bool learned = false;
    // The screen window the tab is shown in, when known.
    quint32 window = 0;
    friend bool operator==(const CaptureTab &, const CaptureTab &) = default;
};

// One browser window as the browser lists it; the first listed is its front window.
struct CaptureBrowserWindow {
    QRectF bounds;
    bool isPrivate = false;
    CaptureTab activeTab;
    QList<CaptureTab> tabs;
    friend bool operator==(const CaptureBrowserWindow &, const CaptureBrowserWindow &) = default;
};

// An application window on screen.
struct CaptureScreenWindow {
    pid_t pid = 0;
    QRectF bounds;
    bool isFrontOnDisplay = false;
    friend bool operator==(const CaptureScreenWindow &, const CaptureScreenWindow &) = default;
};

// What the desktop tells the capture loop besides its own polling.
enum class CaptureEvent {
    activated,        // another application came to the front
    willSleep,        // the computer is about to sleep
    didWake,
    screensSlept,     // displays off or the screen saver running
    screensWoke,
    sessionResigned,  // the login session became inactive (user switch)
    sessionActivated,
    screenLocked,
    screenUnlocked,
    missedSwitch,     // a window came and went in front before the desktop could be asked
};

// Everything the capture loop reads from the desktop. Called only on the loop's queue, except
// subscribe/unsubscribe; events may be delivered on any thread.
class CaptureSources {
public:
    using Handler = std::function<void(CaptureEvent)>;

    virtual ~CaptureSources() = default;

    virtual double secondsSinceLastInput() = 0;
    virtual std::optional<CaptureApp> frontmostApplication() = 0;
    // The first running application with this id.
    virtual std::optional<CaptureApp> runningApplication(const QString &id) = 0;
    // Unanswered when the window system did not answer in time: the title is not known.
    virtual TitleReading focusedWindowTitle(pid_t pid) = 0;

    // Browsers: the tables, the active tab of the front window and all windows; none when the
    // browser cannot be asked.
    virtual bool isScriptableBrowser(const QString &id) = 0;
    virtual bool isTitleOnlyBrowser(const QString &id) = 0;
    virtual QString stripBrowserName(const QString &title, const QString &appName) = 0;
    virtual std::optional<CaptureTab> activeTab(const QString &id) = 0;
    virtual std::optional<QList<CaptureBrowserWindow>> browserWindows(const QString &id) = 0;
    // The loop did not look at the screen for a while (paused, idle, away, or held up): what the
    // browsers wrote meanwhile cannot be matched to what was in front.
    virtual void notLooking() {}

    // Media: application ids playing audio and keeping the display awake; media pages.
    virtual QSet<QString> appsPlayingAudio() = 0;
    virtual QSet<QString> appsShowingVideo() = 0;
    virtual bool isMediaURL(const QString &url) = 0;
    // Front to back.
    virtual QList<CaptureScreenWindow> visibleWindows() = 0;

    // One handler at a time; a new one replaces the old. After unsubscribe() returns the old
    // handler is never called again.
    virtual void subscribe(Handler handler) = 0;
    virtual void unsubscribe() = 0;
};

// Holds the one subscribed handler; post() and clear() are safe on any thread, and clear() waits
// for a handler that is running.
class CaptureEventRelay {
public:
    void set(CaptureSources::Handler handler);
    void clear();
    void post(CaptureEvent event);

private:
    std::mutex m_mutex;
    CaptureSources::Handler m_handler;
};

// A desktop without any of these facilities: nothing is ever in front, so the loop stays idle.
class UnavailableCaptureSources : public CaptureSources {
public:
    double secondsSinceLastInput() override { return 0; }
    std::optional<CaptureApp> frontmostApplication() override { return std::nullopt; }
    std::optional<CaptureApp> runningApplication(const QString &) override { return std::nullopt; }
    TitleReading focusedWindowTitle(pid_t) override { return std::nullopt; }
    bool isScriptableBrowser(const QString &) override { return false; }
    bool isTitleOnlyBrowser(const QString &) override { return false; }
    QString stripBrowserName(const QString &title, const QString &) override { return title; }
    std::optional<CaptureTab> activeTab(const QString &) override { return std::nullopt; }
    std::optional<QList<CaptureBrowserWindow>> browserWindows(const QString &) override { return std::nullopt; }
    QSet<QString> appsPlayingAudio() override { return {}; }
    QSet<QString> appsShowingVideo() override { return {}; }
    bool isMediaURL(const QString &) override { return false; }
    QList<CaptureScreenWindow> visibleWindows() override { return {}; }
    void subscribe(Handler) override {}
    void unsubscribe() override {}
};

// Sources fed by a test or a benchmark. Setters and readers are thread-safe.
class FakeCaptureSources : public CaptureSources {
public:
    void setIdle(double seconds);
    void setFrontmost(std::optional<CaptureApp> app);
    // Running applications (the frontmost one is not added by itself).
    void setRunning(QList<CaptureApp> apps);
    void setWindowTitle(pid_t pid, std::optional<QString> title);
    void setScriptable(QSet<QString> ids);
    void setTitleOnly(QSet<QString> ids);
    void setActiveTab(const QString &id, std::optional<CaptureTab> tab);
    void setBrowserWindows(const QString &id, std::optional<QList<CaptureBrowserWindow>> windows);
    void setAudio(QSet<QString> ids);
    void setVideo(QSet<QString> ids);
    void setMediaDomains(QSet<QString> domains);
    void setVisibleWindows(QList<CaptureScreenWindow> windows);
    // Delivers an event to the subscribed handler on the calling thread.
    void post(CaptureEvent event);

    // How often the costly media and screen questions were asked.
    int mediaQueries() const;
    int screenQueries() const;
    // How often the loop said it was not looking.
    int notLookingCount() const;

    double secondsSinceLastInput() override;
    std::optional<CaptureApp> frontmostApplication() override;
    std::optional<CaptureApp> runningApplication(const QString &id) override;
    TitleReading focusedWindowTitle(pid_t pid) override;
    bool isScriptableBrowser(const QString &id) override;
    bool isTitleOnlyBrowser(const QString &id) override;
    // Drops a trailing " - <name>" (or —, –) naming the browser.
    QString stripBrowserName(const QString &title, const QString &appName) override;
    std::optional<CaptureTab> activeTab(const QString &id) override;
    std::optional<QList<CaptureBrowserWindow>> browserWindows(const QString &id) override;
    void notLooking() override;
    QSet<QString> appsPlayingAudio() override;
    QSet<QString> appsShowingVideo() override;
    // A media page: its domain is one of the media domains or below one.
    bool isMediaURL(const QString &url) override;
    QList<CaptureScreenWindow> visibleWindows() override;
    void subscribe(Handler handler) override;
    void unsubscribe() override;

private:
    mutable std::mutex m_mutex;
    double m_idle = 0;
    std::optional<CaptureApp> m_front;
    QList<CaptureApp> m_running;
    QHash<pid_t, TitleReading> m_titles;
    QSet<QString> m_scriptable;
    QSet<QString> m_titleOnly;
    QHash<QString, std::optional<CaptureTab>> m_tabs;
    QHash<QString, std::optional<QList<CaptureBrowserWindow>>> m_windows;
    QSet<QString> m_audio;
    QSet<QString> m_video;
    QSet<QString> m_mediaDomains;
    QList<CaptureScreenWindow> m_screen;
    int m_mediaQueries = 0;
    int m_screenQueries = 0;
    int m_notLooking = 0;
    CaptureEventRelay m_events;
};

class BrowserInspector;
class SessionEvents;
class Workspace;

// The live desktop: the workspace for the frontmost and running applications and activation,
// the session's lock, screensaver, sleep and power-off, the window, idle, screen and browser
// inspectors, and the media inspector.
class DesktopCaptureSources : public CaptureSources {
public:
    // A member left empty asks MediaInspector.
    struct Media {
        std::function<QSet<QString>()> appsPlayingAudio;
        std::function<QSet<QString>()> appsShowingVideo;
        std::function<bool(const QString &)> isMediaURL;
    };

    // The shared workspace and session events; first call on the GUI thread.
    DesktopCaptureSources();
    DesktopCaptureSources(Workspace &workspace, SessionEvents &session, std::unique_ptr<BrowserInspector> browser,
                          Media media = {});
    ~DesktopCaptureSources() override;

    // Lets a caller feed an event that no desktop service signals.
    void post(CaptureEvent event) { m_events.post(event); }

    double secondsSinceLastInput() override;
    // Pellmora's own windows count like any other application's; with one of its tray panels open
    // (which some desktops put in front), Pellmora in front is passing.
    std::optional<CaptureApp> frontmostApplication() override;
    std::optional<CaptureApp> runningApplication(const QString &id) override;
    TitleReading focusedWindowTitle(pid_t pid) override;
    bool isScriptableBrowser(const QString &id) override;
    bool isTitleOnlyBrowser(const QString &id) override;
    QString stripBrowserName(const QString &title, const QString &appName) override;
    std::optional<CaptureTab> activeTab(const QString &id) override;
    std::optional<QList<CaptureBrowserWindow>> browserWindows(const QString &id) override;
    void notLooking() override;
    QSet<QString> appsPlayingAudio() override;
    QSet<QString> appsShowingVideo() override;
    bool isMediaURL(const QString &url) override;
    QList<CaptureScreenWindow> visibleWindows() override;
    void subscribe(Handler handler) override;
    void unsubscribe() override;

private:
    Workspace &m_workspace;
    std::unique_ptr<BrowserInspector> m_browser;
    Media m_media;
    CaptureEventRelay m_events;
    std::unique_ptr<QObject> m_context; // owns the signal connections
    // The workspace's count of front changes when this tick asked for the front window.
    std::optional<quint64> m_frontChanges;
    // The browser window the last look at a browser saw (0: not known), and the workspace's count
    // of front changes just after it.
    quint32 m_lookedAt = 0;
    std::optional<quint64> m_lookedAtChanges;
};

} // namespace pellmora
