#pragma once

#include "Platform/AppIdentity.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace pellmora {

// A top-level window as the window system shows it.
struct DesktopWindow {
    quint32 id = 0;
    pid_t pid = 0;
    QRectF frame;                  // root coordinates with the window manager's frame
    std::optional<double> opacity; // 0..1 when the window sets one
    bool ordinary = true;          // a normal or dialog window, not a panel, menu or desktop
    QString title {};
    bool operator==(const DesktopWindow &) const = default;
};

// A window title as read. A read the window system did not answer in time tells nothing of the
// title: it is not a window without one.
struct TitleReading {
    std::optional<QString> title; // none: no window with a title
    bool answered = true;
    TitleReading() = default;
    TitleReading(std::optional<QString> t) : title(std::move(t)) {}
    TitleReading(std::nullopt_t) {}
    static TitleReading unanswered()
    {
        TitleReading r;
        r.answered = false;
        return r;
    }
};

// What the inspectors ask the window system: titles, idle time, displays and windows.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual bool isAvailable() = 0;
    // The title of the application's focused window, else of its topmost window with a title.
    virtual std::optional<QString> focusedWindowTitle(pid_t pid) = 0;
    // The same, saying when the window system gave no answer in time.
    virtual TitleReading readFocusedWindowTitle(pid_t pid) { return focusedWindowTitle(pid); }
    virtual std::optional<double> idleSeconds() = 0;
    // Asks for idleSeconds() and answers when the returned function is called, once, on this
    // thread: where the answer comes from another process, work done in between overlaps it.
    virtual std::function<std::optional<double>()> askIdleSeconds()
    {
        return [this] { return idleSeconds(); };
    }
    virtual QList<QRectF> displays() = 0;
    // Windows on screen (mapped, not minimised), front to back.
    virtual QList<DesktopWindow> windowsFrontToBack() = 0;
    // The titles of a program's windows but one, shown or not (minimised, on another workspace),
    // of every process of it (the program of `pid`: another instance of a browser, started on
    // another folder, is another process); none when the window system does not know them all.
    virtual std::optional<QStringList> windowTitles(pid_t pid, quint32 except);
    // Whether a process runs the same executable as the one given.
    class SameProgram {
    public:
        explicit SameProgram(pid_t pid);
        bool operator()(pid_t other) const;

    private:
        pid_t m_pid;
        std::optional<QString> m_path;
        mutable QHash<pid_t, std::optional<QString>> m_paths;
    };
    // The focused window with its class, for the browser inspector's private-window check.
    struct Active {
        DesktopWindow window;
        WindowHints hints;
    };
    virtual std::optional<Active> activeWindow() = 0;

    // The installed window system (tests), else this thread's X11 one.
    static WindowSystem &current();
    // nullptr restores the X11 window system.
    static void install(std::shared_ptr<WindowSystem> system);
};

// The window system of $DISPLAY, through this thread's own connection.
class X11WindowSystem final : public WindowSystem {
public:
    bool isAvailable() override;
    std::optional<QString> focusedWindowTitle(pid_t pid) override;
    TitleReading readFocusedWindowTitle(pid_t pid) override;
    std::optional<double> idleSeconds() override;
    std::function<std::optional<double>()> askIdleSeconds() override;
    QList<QRectF> displays() override;
    QList<DesktopWindow> windowsFrontToBack() override;
    std::optional<QStringList> windowTitles(pid_t pid, quint32 except) override;
    std::optional<Active> activeWindow() override;
};

// Fed by the test.
class FakeWindowSystem final : public WindowSystem {
public:
    bool available = true;
    QHash<pid_t, QString> titles;
    std::optional<double> idle = 0.0;
    QList<QRectF> screens;
    QList<DesktopWindow> windows;
    std::optional<Active> active;

    bool isAvailable() override { return available; }
    std::optional<QString> focusedWindowTitle(pid_t pid) override;
    std::optional<double> idleSeconds() override { return idle; }
    QList<QRectF> displays() override { return screens; }
    QList<DesktopWindow> windowsFrontToBack() override { return windows; }
    // From `windows`.
    std::optional<QStringList> windowTitles(pid_t pid, quint32 except) override;
    std::optional<Active> activeWindow() override { return active; }
};

} // namespace pellmora
