#pragma once

#include "Platform/AppIdentity.h"
#include "Platform/ScriptRunner.h"
#include "Platform/WindowSystem.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pellmora {

struct BrowserTab {
    QString url;
    QString title;
    bool isPrivate = false;
    // Not told apart yet from a private window: private until the browser's files say otherwise.
    bool undetermined = false;
    // The first answer for a window answered undetermined before: what it turned out to show.
    bool learned = false;
    // The window on screen the answer is about (0 when not known): an undetermined window's
    // session is its own, never another's.
    quint32 window = 0;
    bool operator==(const BrowserTab &) const = default;
};

struct BrowserWindow {
    QRectF bounds; // left, top, width, height as the browser reports them
    bool isPrivate = false;
    BrowserTab activeTab;
    QList<BrowserTab> tabs;
    bool operator==(const BrowserWindow &) const = default;
};

// Reads the active tab and the windows of a browser through its automation scripts (on Linux
// the platform runner answers them from the Chromium family's session files, once the user
// allowed the browser), and strips browser names from window titles for browsers followed by
// title. One per capture loop; not thread-safe (its maps belong to the caller's queue). The
// tables and stripBrowserName are.
class BrowserInspector {
public:
    enum class Engine { chromium, arc, safari };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Whether the focused window of this browser is a private one, judged by its title and class.
    using PrivateWindowCheck = std::function<bool(const QString &bundleID)>;

    static constexpr std::chrono::seconds refusalBackoff{30};

    // The session-file runner with the user's consent and the focused window's title, and
    // private windows detected on screen.
    BrowserInspector();
    explicit BrowserInspector(std::shared_ptr<ScriptRunner> runner, PrivateWindowCheck privateCheck = {},
                              Clock clock = {});

    static const QHash<QString, Engine> &scriptable();
    static const QSet<QString> &titleOnly();
    // Either table: a browser whose window titles carry its name.
    static bool isBrowser(const QString &bundleID);

    // The front window's active tab. A private front window of a known browser (judged on
    // screen) gives a private tab with no address and no title, without asking the browser.
    std::optional<BrowserTab> activeTab(const QString &bundleID);
    std::optional<QList<BrowserWindow>> windows(const QString &bundleID);
    // The capture loop did not look at the screen for a while: see ScriptRunner::notLooking.
    void notLooking();

    std::shared_ptr<const CompiledScript> script(const QString &bundleID, Engine engine);
    std::shared_ptr<const CompiledScript> windowScript(const QString &bundleID, Engine engine);

    static QString stripBrowserName(const QString &title, const QString &appName);

    static QString activeTabSource(const QString &bundleID, Engine engine);
    static QString windowsSource(const QString &bundleID, Engine engine);
    static std::optional<BrowserTab> parseActiveTab(const QString &answer);
    static QList<BrowserWindow> parseWindows(const QString &answer);
    // Private, incognito or InPrivate windows by their title or window class.
    static bool isPrivateWindow(const QString &title, const WindowHints &hints);
    // The check used on the desktop: the focused window belongs to this browser and is private.
    static bool focusedWindowIsPrivate(const QString &bundleID);

private:
    struct Ran {
        std::optional<QString> text;
        bool unreachable = false; // the platform could not reach the browser at all
    };
    Ran run(const CompiledScript &script, const QString &bundleID);
    std::optional<BrowserTab> privateTabIfPrivate(const QString &bundleID);

    std::shared_ptr<ScriptRunner> m_runner;
    PrivateWindowCheck m_privateCheck;
    Clock m_clock;
    QHash<QString, std::shared_ptr<const CompiledScript>> m_scripts;
    QHash<QString, std::shared_ptr<const CompiledScript>> m_windowScripts;
    QHash<QString, std::chrono::steady_clock::time_point> m_retryAfter;
};

namespace WindowInspector {
// The title of the application's focused window, else of its main window; none without one.
std::optional<QString> focusedWindowTitle(pid_t pid);
} // namespace WindowInspector

namespace IdleDetector {
// Seconds since the last keyboard or pointer input of this session; 0 when nothing can tell.
double secondsSinceLastInput();
} // namespace IdleDetector

struct ScreenWindow {
    pid_t pid = 0;
    QRectF bounds;
    bool isFrontOnDisplay = false;
    bool operator==(const ScreenWindow &) const = default;
};

namespace ScreenInspector {
// Application windows on screen, front to back, each marked when it is in front on its display.
QList<ScreenWindow> visibleWindows();
// The same from given windows (front to back) and displays.
QList<ScreenWindow> arrange(const QList<DesktopWindow> &windows, const QList<QRectF> &displays);
} // namespace ScreenInspector

} // namespace pellmora
