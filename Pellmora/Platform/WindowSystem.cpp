#include "Platform/WindowSystem.h"

#include "Platform/ProcessTools.h"

#include "Platform/SessionEvents.h"
#include "Platform/ShellReports.h"
#include "Platform/WaylandDesktop.h"
#include "Platform/X11Connection.h"

#include <algorithm>
#include <mutex>

namespace pellmora {

namespace {
std::mutex installMutex;
std::shared_ptr<WindowSystem> installed;
} // namespace

WindowSystem &WindowSystem::current()
{
    {
        std::lock_guard lock(installMutex);
        if (installed) {
            // Tests install once before use; the object outlives the calls they make.
            return *installed;
        }
    }
    if (WaylandDesktop *desktop = WaylandDesktop::active()) {
        thread_local std::unique_ptr<WaylandWindowSystem> wayland;
        thread_local WaylandDesktop *of = nullptr;
        if (!wayland || of != desktop) {
            wayland = std::make_unique<WaylandWindowSystem>(*desktop);
            of = desktop;
        }
        return *wayland;
    }
    if (const ShellReports *reports = ShellWindowSystem::active()) {
        thread_local std::unique_ptr<ShellWindowSystem> shell;
        thread_local const ShellReports *of = nullptr;
        if (!shell || of != reports) {
            shell = std::make_unique<ShellWindowSystem>(*reports);
            of = reports;
        }
        return *shell;
    }
    thread_local X11WindowSystem x11;
    return x11;
}

void WindowSystem::install(std::shared_ptr<WindowSystem> system)
{
    std::lock_guard lock(installMutex);
    installed = std::move(system);
}

bool X11WindowSystem::isAvailable()
{
    return X11Connection::forCurrentThread() != nullptr;
}

std::optional<QString> X11WindowSystem::focusedWindowTitle(pid_t pid)
{
    return readFocusedWindowTitle(pid).title;
}

TitleReading X11WindowSystem::readFocusedWindowTitle(pid_t pid)
{
    X11Connection *c = X11Connection::forCurrentThread();
    if (!c || pid <= 0)
        return std::nullopt;
    // A server held by another client (a screenshot tool grabs it) answers nothing: once one
    // read ran out of time the rest would too, and what was read is no answer either.
    const quint64 timeoutsBefore = c->timeouts();
    const auto heldUp = [&] { return c->timeouts() != timeoutsBefore; };
    std::optional<std::optional<QString>> asked; // the title, when asked with the active window
    const xcb_window_t active = c->activeWindow(asked);
    if (heldUp())
        return TitleReading::unanswered();
    if (active != 0 && c->pid(active) == pid) {
        auto title = asked ? *asked : c->title(active);
        if (heldUp())
            return TitleReading::unanswered();
        if (title)
            return title;
    }
    // No focused window with a title: the application's topmost titled window stands in
    // for its main window.
    const QList<xcb_window_t> stack = c->stackingBottomToTop();
    const QList<pid_t> owners = c->pids(stack);
    if (heldUp())
        return TitleReading::unanswered();
    for (qsizetype i = stack.size() - 1; i >= 0; --i) {
        if (stack[i] == active || owners.value(i) != pid)
            continue;
        auto title = c->title(stack[i]);
        if (heldUp())
            return TitleReading::unanswered();
        if (title)
            return title;
    }
    return std::nullopt;
}

std::optional<double> X11WindowSystem::idleSeconds()
{
    // Under Wayland (or with no X at all) the X server misses the input of native windows.
    const DesktopSession session = currentDesktopSession();
    if (session != DesktopSession::X11)
        if (auto seconds = SessionIdle::shared().seconds())
            return seconds;
    X11Connection *c = X11Connection::forCurrentThread();
    if (!c)
        return std::nullopt;
    // X's idle time counts only while an X client has the focus: a native window's input never
    // reaches it, and a user typing there is not away.
    if (session == DesktopSession::XWayland && c->activeWindow() == 0)
        return std::nullopt;
    const auto ms = c->idleMilliseconds();
    if (!ms)
        return std::nullopt;
    return *ms / 1000.0;
}

std::function<std::optional<double>()> X11WindowSystem::askIdleSeconds()
{
    // Only a plain X session asks the X server alone; the others keep their own order.
    if (currentDesktopSession() != DesktopSession::X11)
        return [this] { return idleSeconds(); };
    X11Connection *c = X11Connection::forCurrentThread();
    if (!c)
        return [] { return std::optional<double>(); };
    auto answer = c->askIdleMilliseconds();
    return [answer = std::move(answer)]() -> std::optional<double> {
        const auto ms = answer();
        if (!ms)
            return std::nullopt;
        return *ms / 1000.0;
    };
}

QList<QRectF> X11WindowSystem::displays()
{
    X11Connection *c = X11Connection::forCurrentThread();
    return c ? c->monitors() : QList<QRectF>{};
}

QList<DesktopWindow> X11WindowSystem::windowsFrontToBack()
{
    X11Connection *c = X11Connection::forCurrentThread();
    if (!c)
        return {};
    QList<xcb_window_t> stack = c->stackingBottomToTop();
    std::reverse(stack.begin(), stack.end());
    // Asked of every window at once: one round trip, not several per window.
    const QList<WindowFacts> facts = c->windowFacts(stack);
    const xcb_atom_t normal = c->atom(X11Connection::NetWmWindowTypeNormal);
    const xcb_atom_t dialog = c->atom(X11Connection::NetWmWindowTypeDialog);
    QList<DesktopWindow> out;
    for (qsizetype i = 0; i < stack.size(); ++i) {
        const WindowFacts &f = facts[i];
        if (!f.viewable || !f.frame)
            continue;
        DesktopWindow w;
        w.id = stack[i];
        w.pid = f.pid;
        w.frame = *f.frame;
        w.opacity = f.opacity;
        w.ordinary = f.types.isEmpty() || f.types.contains(normal) || f.types.contains(dialog);
        out << w;
    }
    return out;
}

WindowSystem::SameProgram::SameProgram(pid_t pid)
    : m_pid(pid)
    , m_path(ProcessTools::path(pid))
{
}

bool WindowSystem::SameProgram::operator()(pid_t other) const
{
    if (other <= 0)
        return false;
    if (other == m_pid)
        return true;
    if (!m_path)
        return false;
    auto known = m_paths.find(other);
    if (known == m_paths.end())
        known = m_paths.insert(other, ProcessTools::path(other));
    return *known == m_path;
}

std::optional<QStringList> WindowSystem::windowTitles(pid_t, quint32)
{
    return std::nullopt;
}

std::optional<QStringList> FakeWindowSystem::windowTitles(pid_t pid, quint32 except)
{
    QStringList out;
    for (const DesktopWindow &w : windows)
        if (w.pid == pid && w.id != except && !w.title.isEmpty())
            out << w.title;
    return out;
}

std::optional<QStringList> X11WindowSystem::windowTitles(pid_t pid, quint32 except)
{
    X11Connection *c = X11Connection::forCurrentThread();
    if (!c || pid <= 0)
        return std::nullopt;
    // Every window the window manager keeps, minimised or on another workspace too.
    const quint64 timeoutsBefore = c->timeouts();
    const QList<xcb_window_t> clients = c->clientList();
    const QList<pid_t> owners = c->pids(clients);
    const SameProgram sameProgram(pid);
    QStringList out;
    for (qsizetype i = 0; i < clients.size() && c->timeouts() == timeoutsBefore; ++i)
        if (clients[i] != except && sameProgram(owners.value(i)))
            if (auto title = c->title(clients[i]))
                out << *title;
    // A list with a reply missing is not all of them.
    if (c->timeouts() != timeoutsBefore)
        return std::nullopt;
    return out;
}

std::optional<WindowSystem::Active> X11WindowSystem::activeWindow()
{
    X11Connection *c = X11Connection::forCurrentThread();
    if (!c)
        return std::nullopt;
    const quint64 timeoutsBefore = c->timeouts();
    const xcb_window_t window = c->activeWindow();
    if (window == 0)
        return std::nullopt;
    Active a;
    a.hints = c->hints(window);
    a.window.id = window;
    a.window.pid = a.hints.pid;
    a.window.title = c->title(window).value_or(QString());
    // A window whose class, owner or title got no answer is not known.
    if (c->timeouts() != timeoutsBefore)
        return std::nullopt;
    return a;
}

std::optional<QString> FakeWindowSystem::focusedWindowTitle(pid_t pid)
{
    auto it = titles.constFind(pid);
    if (it == titles.constEnd() || it->isEmpty())
        return std::nullopt;
    return *it;
}

} // namespace pellmora
