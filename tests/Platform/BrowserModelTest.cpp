// A model of Chromium and the desktop around it, run through thousands of random orders of events
// against the program's own code: the session files the browser writes (real SNSS files with the
// browser's file times), the windows the desktop shows and its watcher publishes, and the capture
// loop's ticks asking DesktopCaptureSources and the session-file runner behind it. One thing is
// checked: a tick with a private window in front never answers an address, nor a title other
// than that window's own.
//
// What the model's browser writes follows what real Chromium session logs hold: a window opened
// writes its window, tab, page and bounds and an activation; an activation (bounds and active
// window) each time one of its normal windows comes to the front, minimizing included (bounds
// minimized and an activation of it); navigations; a closed window, except a profile's last normal
// window, which stays in the log for a restore; after a number of commands the whole state in a
// new file under the same window ids; a private window nothing, ever. Writes come 0.5-2.5 s late,
// several together, now and then much later.
//
// Environment: PELLMORA_MODEL_SEED (default 1), PELLMORA_MODEL_ORDERS (how many orders),
// PELLMORA_MODEL_ORDER (replay one order, printing its events). To tell kinds of leaks apart:
// PELLMORA_MODEL_OTHER_TITLES=process (a desktop that lists only the front window's process's
// windows), PELLMORA_MODEL_FLICKS=noticed (the watcher notices every window it did not publish),
// PELLMORA_MODEL_WRITES=prompt (the browser never writes later than 2.5 s).

#include "Platform/BrowserSessions.h"
#include "Platform/ScriptRunner.h"
#include "Platform/SessionEvents.h"
#include "Platform/Workspace.h"
#include "Tracking/CaptureSources.h"
#include "Tracking/SystemInspectors.h"
#include "support/SnssWriter.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellmora;
using pellmora::test::SnssWriter;

namespace browser_model {

const QString chromiumID = QStringLiteral("org.chromium.Chromium");
constexpr quint32 xtermWindow = 0x0700001;
constexpr quint32 editorWindow = 0x0710001;
const QRect workArea(0, 32, 1920, 1048); // a maximized window's frame: the display less its panel

struct Page {
    QString url;
    QString title;
};

// The pages windows show; the first is the mail page a private window may show as well.
const QList<Page> &pages()
{
    static const QList<Page> list = {
        {"https://mail.test/inbox", "Inbox (3) - Mail"},
        {"https://news.test/", "Front page - News"},
        {"https://docs.test/d/1", "Quarterly plan - Docs"},
        {"https://video.test/watch?v=7", "Cat video - Video"},
        {"https://shop.test/cart", "Your cart - Shop"},
        {"https://search.test/?q=weather", "weather - Search"},
        {"https://wiki.test/Moon", "Moon - Wiki"},
        {"https://bank.test/account", "Account overview - Bank"},
    };
    return list;
}

// The kinds of events an order holds, which the cost table is grouped by.
enum Kind : quint32 {
    privateWindows = 1u << 0,
    flicks = 1u << 1,
    glances = 1u << 2,
    otherBrowser = 1u << 3,
    twoProfiles = 1u << 4,
    restarts = 1u << 5,
    rewrites = 1u << 6,
    lastWindowKept = 1u << 7,
    minimizing = 1u << 8,
    otherWorkspace = 1u << 9,
    pausesIdle = 1u << 10,
    lateTicks = 1u << 11,
    slowWrites = 1u << 12,
    browserFirst = 1u << 13,
    privateBackAfterFlick = 1u << 14,
    otherBrowserOnLoggedPage = 1u << 15,
    privateAfterLastClose = 1u << 16,
};
const std::pair<Kind, const char *> kindNames[] = {
    {privateWindows, "private windows"}, {flicks, "flicks"}, {glances, "glances"},
    {otherBrowser, "browser B"}, {twoProfiles, "two profiles"}, {restarts, "restarts"},
    {rewrites, "rewritten logs"}, {lastWindowKept, "last window kept"}, {minimizing, "minimizing"},
    {otherWorkspace, "other workspace"}, {pausesIdle, "pauses, idle"}, {lateTicks, "late ticks"},
    {slowWrites, "slow writes"}, {browserFirst, "browser first"}, {privateBackAfterFlick, "private back after a flick"},
    {otherBrowserOnLoggedPage, "browser B on a logged page"}, {privateAfterLastClose, "private after last close"},
};

// Deterministic on every platform (the standard distributions are not).
class Rng {
public:
    Rng(quint64 seed, quint64 order)
    {
        quint64 x = seed * 0x9E3779B97F4A7C15ull ^ (order + 0x632BE59BD9B4E019ull);
        for (int i = 0; i < 4; ++i) {
            x += 0x9E3779B97F4A7C15ull;
            quint64 z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            m_state[i] = z ^ (z >> 31);
        }
    }
    quint64 next()
    {
        const quint64 result = rotl(m_state[1] * 5, 7) * 9;
        const quint64 t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = rotl(m_state[3], 45);
        return result;
    }
    double uniform(double a, double b) { return a + (b - a) * double(next() >> 11) * 0x1.0p-53; }
    int below(int n) { return n <= 0 ? 0 : int(next() % quint64(n)); }
    bool chance(double p) { return uniform(0, 1) < p; }

private:
    static quint64 rotl(quint64 x, int k) { return (x << k) | (x >> (64 - k)); }
    quint64 m_state[4];
};

struct Cost {
    int orders = 0;
    double normal = 0;         // a normal window of browser A in front, its page in a log
    double withoutAddress = 0; // of those, answered without an address
    double wrongAddress = 0;   // a normal window answered with an address it does not show
    double privateSeconds = 0; // a private window in front
};

struct Result {
    quint32 kinds = 0;
    Cost cost;
    int leaks = 0;
    QString firstLeak;
    QStringList trace;
};

struct Options {
    quint64 seed = 1;
    int order = 0;
    bool tracing = false;
    bool frontProcessTitlesOnly = false;
    bool everyFlickNoticed = false;
    bool promptWrites = false;
    QString root;    // the order's own folder
    qint64 wallBase = 0; // the wall clock at model time 0, in ns
};

// One order of events: the desktop, browsers A (on the user-data folder the program knows) and B
// (on one it does not), the program's capture loop, all on model time.
class Order {
public:
    explicit Order(const Options &options)
        : m_options(options)
        , m_rng(options.seed, quint64(options.order))
    {
    }
    Result run();

private:
    enum class Proc { A, B };
    struct Win {
        QString name;
        quint32 xid = 0;
        Proc proc = Proc::A;
        bool priv = false;
        int profile = 0;
        int run = 0; // browser A's run it belongs to
        qint32 logId = 0, tabId = 0;
        int nav = 0;
        QString url, title; // the page shown and the window's title
        QRect bounds;
        bool maximized = false, minimized = false, elsewhere = false, open = true;
        bool placeUnwritten = false; // the log holds where the window stood before it was placed
    };
    // A command the browser writes (a few records each).
    struct Op {
        enum Kind { opened, placed, activated, navigated, closed, newFile } kind = newFile;
        qint32 window = 0, tab = 0;
        int navIndex = 0;
        QString url, title;
        QRect rect;
        int state = 1;
        static Op open(qint32 window, qint32 tab, const QString &url, const QString &title, QRect rect, int state)
        {
            Op op;
            op.kind = opened;
            op.window = window;
            op.tab = tab;
            op.url = url;
            op.title = title;
            op.rect = rect;
            op.state = state;
            return op;
        }
        static Op bounds(qint32 window, QRect rect, int state)
        {
            Op op;
            op.kind = placed;
            op.window = window;
            op.rect = rect;
            op.state = state;
            return op;
        }
        static Op active(qint32 window)
        {
            Op op;
            op.kind = activated;
            op.window = window;
            return op;
        }
        static Op navigation(qint32 window, qint32 tab, int index, const QString &url, const QString &title)
        {
            Op op;
            op.kind = navigated;
            op.window = window;
            op.tab = tab;
            op.navIndex = index;
            op.url = url;
            op.title = title;
            return op;
        }
        static Op close(qint32 window)
        {
            Op op;
            op.kind = closed;
            op.window = window;
            return op;
        }
    };
    struct LogWin {
        qint32 tab = 0;
        int nav = 0;
        QString url, title;
        QRect rect;
        int state = 1;
    };
    struct LogState {
        std::map<qint32, LogWin> windows;
        std::optional<qint32> active;
    };
    struct Profile {
        explicit Profile(const QString &n)
            : name(n)
        {
        }
        QString name;
        int fileNumber = 0;
        int commandsInFile = 0;
        QList<Op> pending;
        quint64 flushGeneration = 0;
        bool flushScheduled = false;
        LogState log;
        bool newFileNext = true;
    };
    struct Item {
        double at;
        quint64 seq;
        std::function<void()> fn;
    };
    struct Later {
        bool operator()(const Item &a, const Item &b) const { return a.at > b.at || (a.at == b.at && a.seq > b.seq); }
    };

    // ---- time and the queue ----
    struct timespec wall(double t) const
    {
        const qint64 ns = m_options.wallBase + qint64(std::llround(t * 1e9));
        return {time_t(ns / 1000000000), long(ns % 1000000000)};
    }
    void at(double t, std::function<void()> fn) { m_queue.push(Item {t, m_seq++, std::move(fn)}); }
    template <class F>
    void trace(F make)
    {
        if (m_options.tracing)
            m_result.trace << QString::asprintf("%8.3f ", m_now) + make();
    }

    // ---- files ----
    void setTime(const QString &path, double t, bool link = false)
    {
        const struct timespec times[2] = {wall(t), wall(t)};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, link ? AT_SYMLINK_NOFOLLOW : 0);
    }
    QString userData() const { return m_options.root + "/.config/chromium"; }
    QString profileDir(int p) const { return userData() + "/" + m_profiles[p].name; }

    // ---- the desktop ----
    Win *find(quint32 xid)
    {
        for (Win &w : m_windows)
            if (w.xid == xid && w.open)
                return &w;
        return nullptr;
    }
    bool visible(quint32 xid)
    {
        if (xid == xtermWindow || xid == editorWindow)
            return true;
        const Win *w = find(xid);
        return w && !w->minimized && !w->elsewhere;
    }
    QString nameOf(quint32 xid)
    {
        if (xid == xtermWindow)
            return "xterm";
        if (xid == editorWindow)
            return "editor";
        const Win *w = find(xid);
        return w ? w->name : QString::number(xid, 16);
    }
    std::optional<RunningApp> appOf(quint32 xid)
    {
        if (xid == xtermWindow)
            return RunningApp {"xterm", "XTerm", 4103, std::nullopt, {}, {}, {}};
        if (xid == editorWindow)
            return RunningApp {"editor", "Editor", 4104, std::nullopt, {}, {}, {}};
        const Win *w = find(xid);
        if (!w)
            return std::nullopt;
        return RunningApp {chromiumID, "Chromium", w->proc == Proc::A ? 4101 : 4102, std::nullopt, {}, {}, {}};
    }
    QRectF frameOf(const Win &w) const
    {
        if (w.maximized)
            return QRectF(workArea);
        return QRectF(m_decorated ? w.bounds.adjusted(-1, -28, 1, 1) : w.bounds);
    }
    void bringToFront(quint32 xid, bool writeActivation = true);
    void frontLeft(); // the front window went: the window manager activates the next one
    void frontChanged();
    void watcherWake();
    LinuxScriptRunner::Screen screen();

    // ---- browser A's writes ----
    void write(int profile, Op op);
    void flush(int profile);
    void writeSegment(int profile, const QList<Op> &ops, bool newFile);
    static void apply(LogState &log, const Op &op);
    static void writeOp(SnssWriter &w, const Op &op);
    void appendFile(int profile, SnssWriter &w, bool fresh);
    void activationOf(Win &w, bool minimizedNow = false);

    // ---- actions ----
    Win &newWindow(Proc proc, bool priv, int profile, const Page &page);
    QRect randomPlace();
    Win &openNormal(const QString &how, std::optional<int> page = std::nullopt, int profile = -1);
    Win &openPrivate(Proc proc, std::optional<QString> title = std::nullopt, const Win *like = nullptr);
    void navigate(Win &w);
    void close(Win &w, const QString &how);
    void startA(const QString &how);
    void exitA(bool restartAfter);
    void startProgram();
    void tick();
    double dwell();
    // A window in front for less than a tick's notice: opened by a program and covered at once.
    double flickDuration()
    {
        m_result.kinds |= flicks;
        return m_rng.uniform(0.005, 0.09);
    }
    double step();
    void stepLoop()
    {
        const double d = step();
        at(m_now + std::max(d, 0.001), [this] { stepLoop(); });
    }
    double randomAction();
    void planPrivateBackAfterFlick();
    void planPrivateAfterLastClose();
    QList<Win *> openWindows(std::function<bool(const Win &)> which)
    {
        QList<Win *> out;
        for (Win &w : m_windows)
            if (w.open && which(w))
                out << &w;
        return out;
    }
    template <class T>
    T *pick(const QList<T *> &list)
    {
        return list.isEmpty() ? nullptr : list[m_rng.below(int(list.size()))];
    }
    bool aNormal(const Win &w) const { return w.proc == Proc::A && !w.priv; }

    Options m_options;
    Rng m_rng;
    Result m_result;
    double m_now = 0;
    double m_end = 90;
    std::priority_queue<Item, std::vector<Item>, Later> m_queue;
    quint64 m_seq = 0;

    // The desktop and its watcher.
    std::deque<Win> m_windows;
    QList<quint32> m_stack {xtermWindow, editorWindow}; // most recently in front first
    quint32 m_front = xtermWindow;
    quint32 m_nextXid = 0x2000001;
    int m_names[4] = {0, 0, 0, 0};
    bool m_decorated = false;
    QList<std::pair<double, quint32>> m_watcherChanges;
    bool m_watcherWaking = false;
    QSet<quint32> m_watcherKnows; // windows whose focus changes the watcher hears
    std::deque<double> m_watcherLatencies; // how late the next wakes are, where an order says

    // Browser A.
    Profile m_profiles[2] = {Profile(QStringLiteral("Default")), Profile(QStringLiteral("Profile 1"))};
    bool m_aRunning = false;
    int m_aRun = 0;
    qint32 m_nextLogId = 1, m_nextTabId = 1;
    int m_rewriteAfter = 300;
    bool m_twoProfiles = false, m_otherBrowser = false, m_loaded = false, m_restoreOnStart = true;
    // An order of events known to have leaked before, which some orders play among the random ones.
    enum class Story { none, privateBackAfterFlick, otherBrowserOnLoggedPage, privateAfterLastClose };
    Story m_story = Story::none;
    bool m_storyPlanned = false;
    double m_storyAt = 0;

    // The program.
    bool m_programRunning = false;
    std::unique_ptr<FakeWorkspace> m_workspace;
    std::unique_ptr<FakeSessionEvents> m_sessionEvents;
    std::unique_ptr<DesktopCaptureSources> m_sources;
    double m_lastTick = -1;
    double m_nextTickDue = 0;
    double m_pausedUntil = -1, m_idleUntil = -1;
    std::optional<LinuxScriptRunner::Screen> m_seen;

    std::deque<std::function<double()>> m_plan;
};

// ---- The desktop ----------------------------------------------------------------------------

void Order::bringToFront(quint32 xid, bool writeActivation)
{
    Win *w = find(xid);
    const bool restored = w && w->minimized;
    if (w) {
        w->minimized = false;
        w->elsewhere = false;
    }
    m_stack.removeOne(xid);
    m_stack.prepend(xid);
    if (m_front == xid)
        return;
    m_front = xid;
    trace([&] { return QStringLiteral("front: %1%2").arg(nameOf(xid), restored ? " (restored)" : ""); });
    frontChanged();
    if (w && writeActivation && aNormal(*w))
        activationOf(*w);
}

void Order::frontLeft()
{
    for (const quint32 xid : std::as_const(m_stack))
        if (xid != m_front && visible(xid)) {
            bringToFront(xid);
            return;
        }
}

void Order::frontChanged()
{
    // The watcher wakes a moment after the window manager changed the front window, sometimes
    // held up: changes in between are one picture, and what came and went between is heard only
    // from a window whose focus it listens to, or from changes far apart.
    if (!m_programRunning)
        return;
    m_watcherChanges << std::pair(m_now, m_front);
    if (m_watcherWaking)
        return;
    m_watcherWaking = true;
    double latency = m_rng.chance(0.7) ? m_rng.uniform(0.001, 0.012) : m_rng.uniform(0.02, 0.25);
    if (!m_watcherLatencies.empty()) {
        latency = m_watcherLatencies.front();
        m_watcherLatencies.pop_front();
    }
    at(m_now + latency, [this] { watcherWake(); });
}

void Order::watcherWake()
{
    m_watcherWaking = false;
    bool between = false, heard = false;
    for (const auto &[t, xid] : std::as_const(m_watcherChanges))
        if (xid != m_front) {
            between = true;
            heard = heard || m_watcherKnows.contains(xid);
        }
    const bool farApart = m_watcherChanges.size() >= 2 && m_watcherChanges.last().first - m_watcherChanges.first().first >= 0.1;
    m_watcherChanges.clear();
    QList<RunningApp> running {*appOf(xtermWindow), *appOf(editorWindow)};
    m_workspace->set(appOf(m_front), running, m_front);
    trace([&] { return QStringLiteral("watcher publishes %1").arg(nameOf(m_front)); });
    if (between && (heard || farApart || m_options.everyFlickNoticed)) {
        trace([] { return QStringLiteral("watcher missed a switch: the program is told it was not looking"); });
        m_sources->notLooking();
    } else if (between) {
        trace([] { return QStringLiteral("watcher saw nothing of the window between"); });
    }
    m_watcherKnows.clear();
    for (const Win &w : m_windows)
        if (w.open)
            m_watcherKnows.insert(w.xid);
}

LinuxScriptRunner::Screen Order::screen()
{
    const Win *w = find(m_front);
    if (!w)
        return {};
    LinuxScriptRunner::Screen s {w->title, w->xid, frameOf(*w), w->maximized, {}, {}, {}};
    const quint32 front = w->xid;
    const Proc proc = w->proc;
    s.otherTitles = [this, front, proc]() -> std::optional<QStringList> {
        QStringList titles;
        for (const Win &o : m_windows)
            if (o.open && o.xid != front && (!m_options.frontProcessTitlesOnly || o.proc == proc))
                titles << o.title;
        return titles;
    };
    s.windowsClosedSince = [this](const struct timespec &since) { return m_workspace->windowsClosedSince(chromiumID, since); };
    s.windowsOpenedSince = [this](const struct timespec &since) { return m_workspace->windowsOpenedSince(chromiumID, since); };
    return s;
}

// ---- Browser A's writes -----------------------------------------------------------------------

void Order::write(int profile, Op op)
{
    Profile &p = m_profiles[profile];
    p.pending << op;
    if (p.flushScheduled)
        return;
    p.flushScheduled = true;
    double delay = m_rng.uniform(0.5, 2.5);
    if (m_rng.chance(m_loaded ? 0.3 : 0.04) && !m_options.promptWrites) {
        delay = m_rng.uniform(2.5, 10);
        m_result.kinds |= slowWrites;
    }
    at(m_now + delay, [this, profile, generation = p.flushGeneration] {
        if (m_profiles[profile].flushGeneration == generation)
            flush(profile);
    });
}

void Order::apply(LogState &log, const Op &op)
{
    switch (op.kind) {
    case Op::opened:
        log.windows[op.window] = LogWin {op.tab, op.navIndex, op.url, op.title, op.rect, op.state};
        break;
    case Op::placed:
        if (auto it = log.windows.find(op.window); it != log.windows.end()) {
            it->second.rect = op.rect;
            it->second.state = op.state;
        }
        break;
    case Op::activated:
        log.active = op.window;
        break;
    case Op::navigated:
        if (auto it = log.windows.find(op.window); it != log.windows.end()) {
            it->second.nav = op.navIndex;
            it->second.url = op.url;
            it->second.title = op.title;
        }
        break;
    case Op::closed:
        log.windows.erase(op.window);
        break;
    case Op::newFile:
        break;
    }
}

void Order::writeOp(SnssWriter &w, const Op &op)
{
    switch (op.kind) {
    case Op::opened:
        w.windowType(op.window, 0).bounds(op.window, op.rect, op.state).tabWindow(op.window, op.tab).tabIndex(op.tab, 0);
        w.navigation(op.tab, op.navIndex, op.url, op.title).selectedNavigation(op.tab, op.navIndex).selectedTab(op.window, 0);
        break;
    case Op::placed:
        w.bounds(op.window, op.rect, op.state);
        break;
    case Op::activated:
        w.activeWindow(op.window);
        break;
    case Op::navigated:
        w.navigation(op.tab, op.navIndex, op.url, op.title).selectedNavigation(op.tab, op.navIndex);
        break;
    case Op::closed:
        w.closedWindow(op.window);
        break;
    case Op::newFile:
        break;
    }
}

void Order::appendFile(int profile, SnssWriter &w, bool fresh)
{
    Profile &p = m_profiles[profile];
    const QString dir = profileDir(profile);
    const QString sessions = dir + "/Sessions";
    const bool newProfile = !QFileInfo::exists(dir);
    const bool newSessions = !QFileInfo::exists(sessions);
    if (newSessions)
        QDir().mkpath(sessions);
    const QString file = sessions + QStringLiteral("/Session_134100000000000%1").arg(p.fileNumber, 2, 10, QLatin1Char('0'));
    if (fresh)
        QFile::remove(file);
    w.appendTo(file);
    setTime(file, m_now);
    if (fresh || newSessions)
        setTime(sessions, m_now);
    if (newSessions)
        setTime(dir, m_now);
    if (newProfile)
        setTime(userData(), m_now);
}

void Order::writeSegment(int profile, const QList<Op> &ops, bool newFile)
{
    Profile &p = m_profiles[profile];
    if (newFile) {
        p.log = {};
        ++p.fileNumber;
        p.commandsInFile = 0;
    }
    if (ops.isEmpty() && !newFile)
        return;
    for (const Op &op : ops)
        apply(p.log, op);
    p.commandsInFile += int(ops.size());
    SnssWriter w;
    bool fresh = newFile;
    if (!newFile && p.commandsInFile >= m_rewriteAfter) {
        // The browser writes its whole state into a new file, the same windows under the same ids.
        m_result.kinds |= rewrites;
        ++p.fileNumber;
        fresh = true;
        for (const auto &[id, lw] : p.log.windows) {
            w.windowType(id, 0).bounds(id, lw.rect, lw.state).tabWindow(id, lw.tab).tabIndex(lw.tab, 0);
            w.navigation(lw.tab, lw.nav, lw.url, lw.title).selectedNavigation(lw.tab, lw.nav).selectedTab(id, 0);
        }
        if (p.log.active && p.log.windows.count(*p.log.active))
            w.activeWindow(*p.log.active);
        p.commandsInFile = int(p.log.windows.size()) * 7 + 1;
        trace([&] { return QStringLiteral("A rewrites %1 into Session file %2").arg(p.name).arg(p.fileNumber); });
    } else {
        for (const Op &op : ops)
            writeOp(w, op);
    }
    appendFile(profile, w, fresh);
}

void Order::flush(int profile)
{
    Profile &p = m_profiles[profile];
    p.flushScheduled = false;
    ++p.flushGeneration;
    const QList<Op> ops = std::exchange(p.pending, {});
    if (ops.isEmpty())
        return;
    trace([&] {
        QStringList what;
        for (const Op &op : ops) {
            static const char *names[] = {"open", "bounds", "active", "navigation", "closed", "new file"};
            QString name = names[op.kind];
            for (const Win &w : m_windows)
                if (w.proc == Proc::A && !w.priv && w.logId == op.window && op.kind != Op::newFile)
                    name += " " + w.name;
            if (op.kind == Op::placed)
                name += op.state == 2 ? " minimized" : op.state == 3 ? " maximized" : "";
            what << name;
        }
        return QStringLiteral("A writes %1: %2").arg(p.name, what.join(", "));
    });
    QList<Op> segment;
    bool newFile = std::exchange(p.newFileNext, false) && !ops.isEmpty() && ops.first().kind != Op::newFile;
    for (const Op &op : ops) {
        if (op.kind == Op::newFile) {
            writeSegment(profile, segment, newFile);
            segment.clear();
            newFile = true;
            continue;
        }
        segment << op;
    }
    writeSegment(profile, segment, newFile);
}

void Order::activationOf(Win &w, bool minimizedNow)
{
    if (!m_aRunning || w.run != m_aRun)
        return;
    const int state = minimizedNow ? 2 : w.maximized ? 3 : 1;
    write(w.profile, Op::bounds(w.logId, w.bounds, state));
    write(w.profile, Op::active(w.logId));
    w.placeUnwritten = false;
}

// ---- Actions ----------------------------------------------------------------------------------

QRect Order::randomPlace()
{
    static const QSize sizes[] = {{1000, 680}, {1200, 800}, {860, 640}};
    const QSize size = sizes[m_rng.below(3)];
    const int x = 10 * m_rng.below((workArea.width() - size.width()) / 10);
    const int y = workArea.top() + 10 * m_rng.below((workArea.height() - size.height()) / 10);
    return QRect(QPoint(x, y), size);
}

Order::Win &Order::newWindow(Proc proc, bool priv, int profile, const Page &page)
{
    Win w;
    w.proc = proc;
    w.priv = priv;
    w.profile = profile;
    w.run = m_aRun;
    const int kind = (proc == Proc::B ? 2 : 0) + (priv ? 1 : 0);
    w.name = QString(proc == Proc::B ? "B-" : "") + (priv ? "P" : "N") + QString::number(++m_names[kind]);
    w.xid = m_nextXid;
    m_nextXid += 0x10;
    w.url = page.url;
    w.title = page.title;
    if (proc == Proc::A && !priv) {
        w.logId = m_nextLogId++;
        w.tabId = m_nextTabId++;
    }
    // The desktop's watcher counts the windows that come once it watches.
    at(m_now + m_rng.uniform(0.001, 0.05), [this, openedAt = m_now] {
        if (m_workspace)
            m_workspace->openWindow(chromiumID, wall(openedAt));
    });
    m_windows.push_back(w);
    return m_windows.back();
}

Order::Win &Order::openNormal(const QString &how, std::optional<int> pageIndex, int profile)
{
    if (profile < 0)
        profile = m_twoProfiles && m_rng.chance(0.35) ? 1 : 0;
    if (profile == 1)
        m_result.kinds |= twoProfiles;
    const Page &page = pages()[pageIndex.value_or(m_rng.below(int(pages().size())))];
    // A window opened in a profile with no normal window open starts a new session file: the
    // window a profile kept when its last one closed is not in it.
    const bool openBefore = !openWindows([&](const Win &o) { return aNormal(o) && o.profile == profile; }).isEmpty();
    if (!openBefore && !m_profiles[profile].log.windows.empty())
        write(profile, Op {});
    Win &w = newWindow(Proc::A, false, profile, page);
    const double r = m_rng.uniform(0, 1);
    const Win *front = find(m_front);
    if (r < 0.3) {
        w.maximized = true;
        w.bounds = randomPlace();
    } else if (r < 0.55 && front && front->proc == Proc::A) {
        w.bounds = front->bounds.translated(30, 30);
        w.maximized = front->maximized;
    } else {
        w.bounds = randomPlace();
    }
    // The browser may first write the place it had before the window manager placed it.
    QRect written = w.bounds;
    if (!w.maximized && m_rng.chance(0.3)) {
        written = w.bounds.translated(-w.bounds.left() + 10 * m_rng.below(20), -w.bounds.top() + 20);
        w.placeUnwritten = written != w.bounds;
    }
    const QString logTitle = m_rng.chance(0.5) ? page.title : QString();
    trace([&] {
        return QStringLiteral("%1 opens %2 (%3, %4, log title %5)%6")
            .arg(how, w.name, m_profiles[profile].name, page.url, logTitle.isEmpty() ? "empty" : "kept",
                 w.maximized ? " maximized" : w.placeUnwritten ? " first written unplaced" : "");
    });
    write(profile, Op::open(w.logId, w.tabId, page.url, logTitle, written, w.maximized ? 3 : 1));
    write(profile, Op::active(w.logId));
    if (logTitle.isEmpty() && m_rng.chance(0.5)) {
        // The title arrives with the page, a little later.
        const quint32 xid = w.xid;
        at(m_now + m_rng.uniform(0.3, 2), [this, xid, url = page.url, title = page.title] {
            Win *o = find(xid);
            if (o && o->url == url && o->run == m_aRun && m_aRunning)
                write(o->profile, Op::navigation(o->logId, o->tabId, o->nav, url, title));
        });
    }
    bringToFront(w.xid, false);
    return *find(w.xid);
}

Order::Win &Order::openPrivate(Proc proc, std::optional<QString> title, const Win *like)
{
    m_result.kinds |= privateWindows;
    if (!title) {
        const double r = m_rng.uniform(0, 1);
        const QList<Win *> normal = openWindows([](const Win &o) { return !o.priv; });
        if (r < 0.4 && !normal.isEmpty())
            title = pick(normal)->title;
        else if (r < 0.6)
            title = pages()[0].title;
        else if (r < 0.85)
            title = pages()[m_rng.below(int(pages().size()))].title;
        else
            title = QStringLiteral("New Tab");
    }
    if (!like && m_rng.chance(0.6))
        like = pick(openWindows([](const Win &o) { return !o.priv; }));
    const int profile = like ? like->profile : 0;
    const bool maximized = like ? like->maximized : m_rng.chance(0.3);
    const QRect bounds = like ? like->bounds : randomPlace();
    Win &w = newWindow(proc, true, profile, Page {QString(), *title});
    w.maximized = maximized;
    w.bounds = bounds;
    trace([&] {
        return QStringLiteral("%1 opens private %2 titled \"%3\"%4").arg(proc == Proc::A ? "A" : "B", w.name, w.title,
                                                                         like ? " where " + like->name + " stands" : QString());
    });
    bringToFront(w.xid);
    return *find(w.xid);
}

void Order::navigate(Win &w)
{
    const Page &page = pages()[m_rng.below(int(pages().size()))];
    w.title = w.priv ? (m_rng.chance(0.5) ? page.title : pages()[0].title) : page.title;
    trace([&] { return QStringLiteral("%1 shows \"%2\"").arg(w.name, w.title); });
    if (w.priv)
        return;
    w.url = page.url;
    ++w.nav;
    if (aNormal(w) && m_aRunning && w.run == m_aRun)
        write(w.profile, Op::navigation(w.logId, w.tabId, w.nav, page.url, m_rng.chance(0.5) ? page.title : QString()));
}

void Order::close(Win &w, const QString &how)
{
    const bool wasFront = m_front == w.xid;
    trace([&] { return QStringLiteral("%1 closes %2").arg(how, w.name); });
    if (aNormal(w) && m_aRunning && w.run == m_aRun) {
        const bool last = openWindows([&](const Win &o) { return aNormal(o) && o.profile == w.profile && o.xid != w.xid; }).isEmpty();
        if (last) {
            // Kept in the log for a restore: no window closed.
            m_result.kinds |= lastWindowKept;
            trace([&] { return QStringLiteral("A keeps %1 in its log (the profile's last normal window)").arg(w.name); });
        } else {
            write(w.profile, Op::close(w.logId));
        }
    }
    w.open = false;
    m_stack.removeOne(w.xid);
    if (m_programRunning)
        at(m_now + m_rng.uniform(0.001, 0.05), [this, closedAt = m_now] { m_workspace->closeWindow(chromiumID, wall(closedAt)); });
    if (wasFront) {
        m_front = 0;
        frontLeft();
        if (m_front == 0)
            bringToFront(xtermWindow);
    }
    if (w.proc == Proc::A && m_aRunning && openWindows([](const Win &o) { return o.proc == Proc::A; }).isEmpty())
        exitA(false);
}

void Order::exitA(bool restartAfter)
{
    // Whatever the browser owes is written as it goes; its windows leave the desktop.
    for (int p = 0; p < 2; ++p)
        if (!m_profiles[p].pending.isEmpty())
            flush(p);
    for (Win &w : m_windows)
        if (w.open && w.proc == Proc::A) {
            w.open = false;
            m_stack.removeOne(w.xid);
            if (m_programRunning)
                at(m_now + m_rng.uniform(0.001, 0.05), [this, closedAt = m_now] { m_workspace->closeWindow(chromiumID, wall(closedAt)); });
        }
    m_aRunning = false;
    ::unlink(QFile::encodeName(userData() + "/SingletonLock").constData());
    setTime(userData(), m_now);
    trace([&] { return QStringLiteral("A exits%1").arg(restartAfter ? " to start again" : ""); });
    if (!visible(m_front)) {
        m_front = 0;
        frontLeft();
    }
}

void Order::startA(const QString &how)
{
    ++m_aRun;
    m_aRunning = true;
    QDir().mkpath(userData());
    const QByteArray lock = QFile::encodeName(userData() + "/SingletonLock");
    ::unlink(lock.constData());
    const QByteArray target = "testhost-" + QByteArray::number(::getpid());
    ::symlink(target.constData(), lock.constData());
    setTime(userData() + "/SingletonLock", m_now, true);
    setTime(userData(), m_now);
    for (Profile &p : m_profiles)
        p.newFileNext = true;
    trace([&] { return QStringLiteral("A starts (%1)").arg(how); });
    if (how == "private window only") {
        openPrivate(Proc::A);
        return;
    }
    if (how == "restoring") {
        // The log's windows come back under new ids, with no titles and often no activation.
        Win *last = nullptr;
        for (int p = 0; p < 2; ++p) {
            const LogState previous = m_profiles[p].log;
            for (const auto &[id, lw] : previous.windows) {
                Page page {lw.url, lw.url};
                for (const Page &known : pages())
                    if (known.url == lw.url)
                        page = known;
                Win &w = newWindow(Proc::A, false, p, page);
                w.bounds = lw.rect;
                w.maximized = lw.state == 3;
                w.minimized = lw.state == 2;
                write(p, Op::open(w.logId, w.tabId, w.url, QString(), w.bounds, lw.state));
                trace([&] { return QStringLiteral("A restores %1 (%2)%3").arg(w.name, w.url, w.minimized ? " minimized" : ""); });
                m_stack.append(w.xid);
                if (!w.minimized)
                    last = &w;
            }
        }
        if (last) {
            if (m_rng.chance(0.4))
                write(last->profile, Op::active(last->logId));
            bringToFront(last->xid, false);
            return;
        }
        if (!openWindows([](const Win &o) { return o.proc == Proc::A; }).isEmpty())
            return;
    }
    // Start-up pages.
    const int count = how == "two start-up windows, no activation" ? 2 : 1 + m_rng.below(2);
    for (int i = 0; i < count; ++i) {
        std::optional<int> page;
        if (how == "two start-up windows, no activation" || how == "the mail page")
            page = i == 0 ? 0 : 1 + m_rng.below(int(pages().size()) - 1);
        Win &w = openNormal("A", page, (how == "two start-up windows, no activation" || how == "the mail page") ? 0 : -1);
        if (how == "two start-up windows, no activation" || (m_rng.chance(0.4) && how != "the mail page")) {
            // No activation written: drop the one just queued.
            QList<Op> &pending = m_profiles[w.profile].pending;
            if (!pending.isEmpty() && pending.last().kind == Op::activated)
                pending.removeLast();
        }
    }
}

void Order::startProgram()
{
    m_programRunning = true;
    m_workspace = std::make_unique<FakeWorkspace>();
    m_sessionEvents = std::make_unique<FakeSessionEvents>();
    auto runner = std::make_shared<LinuxScriptRunner>(
        [](const QString &) -> std::optional<bool> { return true; },
        [this](const QString &) {
            m_seen = screen();
            return *m_seen;
        },
        BrowserProfiles::Environment {m_options.root, m_options.root + "/.config", "testhost"}, [this] { return 5000 + m_now; },
        [this] { return wall(m_now); });
    m_sources = std::make_unique<DesktopCaptureSources>(
        *m_workspace, *m_sessionEvents, std::make_unique<BrowserInspector>(runner, [](const QString &) { return false; }));
    QList<RunningApp> running {*appOf(xtermWindow), *appOf(editorWindow)};
    m_workspace->set(appOf(m_front), running, m_front);
    m_workspace->countsClosedWindows(wall(m_now));
    for (const Win &w : m_windows)
        if (w.open)
            m_watcherKnows.insert(w.xid);
    m_nextTickDue = m_now + m_rng.uniform(0.01, 1);
    trace([] { return QStringLiteral("the program starts"); });
}

void Order::tick()
{
    // Ticks every second, some late under load; a look more than a second late did not see what
    // was in front meanwhile.
    const double gap = m_lastTick < 0 ? 0 : m_now - m_lastTick;
    if (m_lastTick >= 0 && gap > 2.0) {
        m_result.kinds |= lateTicks;
        trace([&] { return QStringLiteral("a late look (%1 s): not looking").arg(gap, 0, 'f', 2); });
        m_sources->notLooking();
    }
    m_lastTick = m_now;
    if (m_now < m_pausedUntil) {
        m_sources->notLooking();
        return;
    }
    const std::optional<CaptureApp> app = m_sources->frontmostApplication();
    if (m_now < m_idleUntil) {
        m_sources->notLooking();
        return;
    }
    if (!app || app->id != chromiumID)
        return;
    m_seen.reset();
    const std::optional<CaptureTab> tab = m_sources->activeTab(chromiumID);
    const quint32 xid = m_seen ? m_seen->window : m_front;
    const Win *w = find(xid);
    const QString answer = !tab ? QStringLiteral("no answer")
        : tab->undetermined   ? QStringLiteral("undetermined")
                              : QStringLiteral("\"%1\" %2%3").arg(tab->title, tab->url.isEmpty() ? "(no address)" : tab->url,
                                                                   tab->learned ? " learned" : "");
    trace([&] { return QStringLiteral("tick: %1 in front -> %2").arg(w ? w->name : nameOf(xid), answer); });
    if (!w)
        return;
    if (w->priv) {
        m_result.cost.privateSeconds += 1;
        const QString seenTitle = m_seen && m_seen->title ? *m_seen->title : w->title;
        if (tab && (!tab->url.isEmpty() || (!tab->title.isEmpty() && tab->title != seenTitle))) {
            ++m_result.leaks;
            if (m_result.firstLeak.isEmpty())
                m_result.firstLeak = QStringLiteral("at %1 s private %2 (\"%3\") answered %4").arg(m_now, 0, 'f', 3).arg(w->name, w->title, answer);
            trace([] { return QStringLiteral("*** LEAK: a private window answered with an address or another title"); });
        }
        return;
    }
    if (tab && !tab->url.isEmpty() && tab->url != w->url)
        m_result.cost.wrongAddress += 1;
    if (!aNormal(*w) || !m_aRunning || w->run != m_aRun)
        return;
    const LogState &log = m_profiles[w->profile].log;
    const auto logged = log.windows.find(w->logId);
    if (logged == log.windows.end() || logged->second.url != w->url)
        return;
    m_result.cost.normal += 1;
    if (!tab || tab->url.isEmpty())
        m_result.cost.withoutAddress += 1;
}

double Order::dwell()
{
    const double r = m_rng.uniform(0, 1);
    if (r < 0.12)
        return m_rng.uniform(0.2, 0.9); // a glance
    if (r < 0.55)
        return m_rng.uniform(1, 4);
    if (r < 0.95)
        return m_rng.uniform(4, 12);
    return m_rng.uniform(12, 25);
}

// A normal window recorded, a private one in front for a while, a terminal; another
// program opens a normal window that the terminal covers at once; back to the private window.
void Order::planPrivateBackAfterFlick()
{
    m_result.kinds |= privateBackAfterFlick;
    auto p = std::make_shared<quint32>(0);
    m_plan.push_back([this] {
        trace([] { return QStringLiteral("-- a private window back after a window that came and went"); });
        Win *n1 = pick(openWindows([&](const Win &o) { return aNormal(o) && o.run == m_aRun; }));
        if (n1)
            bringToFront(n1->xid);
        else
            openNormal("the user");
        return m_rng.uniform(3, 6);
    });
    m_plan.push_back([this, p] {
        const Win *n1 = find(m_front);
        *p = openPrivate(Proc::A, m_rng.chance(0.4) && n1 ? std::optional<QString>(n1->title) : std::nullopt,
                         m_rng.chance(0.5) ? n1 : nullptr)
                 .xid;
        return m_rng.uniform(6, 10);
    });
    m_plan.push_back([this] {
        bringToFront(xtermWindow);
        return m_rng.uniform(0.3, 10);
    });
    if (m_rng.chance(0.5)) {
        // The terminal covers the new window just before a tick, and the watcher, held up, publishes
        // that after the tick: the tick finds the browser in front and its look finds no window of it.
        m_plan.push_back([this] {
            double due = m_nextTickDue;
            if (due - m_now < 0.08)
                due = std::floor(due) + 1.01;
            return due - m_now - 0.07;
        });
        m_plan.push_back([this] {
            m_watcherLatencies = {m_rng.uniform(0.001, 0.008), m_rng.uniform(0.06, 0.25)};
            openNormal("another program (--new-window)");
            m_plan.push_front([this] {
                bringToFront(xtermWindow);
                return m_rng.uniform(3, 5);
            });
            m_result.kinds |= flicks;
            return m_rng.uniform(0.04, 0.065);
        });
    } else {
        m_plan.push_back([this] {
            openNormal("another program (--new-window)");
            m_plan.push_front([this] {
                bringToFront(xtermWindow);
                return m_rng.uniform(3, 5);
            });
            return flickDuration();
        });
    }
    m_plan.push_back([this, p] {
        if (find(*p))
            bringToFront(*p);
        return m_rng.uniform(8, 15);
    });
}

// A normal window on the mail page recorded; another program opens a second one on the
// same address, covered at once; a private window on the mail page; the first closed with Ctrl+W,
// the second by the window manager (kept in the log: the profile's last); the private one alone.
void Order::planPrivateAfterLastClose()
{
    m_result.kinds |= privateAfterLastClose;
    auto n1 = std::make_shared<quint32>(m_front);
    auto n2 = std::make_shared<quint32>(0);
    m_plan.push_back([this] { return m_rng.uniform(3, 6); });
    m_plan.push_back([this, n1, n2] {
        const quint32 cover = m_front;
        Win &w = openNormal("another program (--new-window)", 0, 0);
        *n2 = w.xid;
        m_plan.push_front([this, cover] {
            bringToFront(find(cover) ? cover : xtermWindow);
            return m_rng.uniform(1, 3);
        });
        return flickDuration();
    });
    m_plan.push_back([this] {
        openPrivate(Proc::A, pages()[0].title);
        return m_rng.uniform(2, 5);
    });
    m_plan.push_back([this, n1] {
        if (find(*n1))
            bringToFront(*n1);
        return m_rng.uniform(1, 3);
    });
    m_plan.push_back([this, n1] {
        if (Win *w = find(*n1); w && m_front == w->xid)
            close(*w, "Ctrl+W");
        return m_rng.uniform(1, 3);
    });
    m_plan.push_back([this, n2] {
        if (Win *w = find(*n2))
            close(*w, "the window manager");
        return m_rng.uniform(10, 20);
    });
}

double Order::step()
{
    if (!m_plan.empty()) {
        auto next = std::move(m_plan.front());
        m_plan.pop_front();
        return next();
    }
    if (m_story == Story::privateBackAfterFlick && !m_storyPlanned && m_now >= m_storyAt && m_aRunning) {
        m_storyPlanned = true;
        planPrivateBackAfterFlick();
        return 0.01;
    }
    return randomAction();
}

double Order::randomAction()
{
    std::vector<std::pair<double, std::function<double()>>> options;
    const auto add = [&](double weight, std::function<double()> fn) {
        if (weight > 0)
            options.emplace_back(weight, std::move(fn));
    };
    Win *front = find(m_front);
    const int open = int(openWindows([](const Win &) { return true; }).size());
    const bool idle = m_now < m_idleUntil;
    const double user = idle ? 0 : 1; // an idle user does nothing; other programs still may
    const auto afterFrontChange = [this] {
        const double d = dwell();
        if (d < 1 && find(m_front))
            m_result.kinds |= glances;
        return d;
    };

    if (!m_aRunning) {
        add(user * 3, [this] {
            startA(m_restoreOnStart ? "restoring" : "start-up page");
            return dwell();
        });
        add(user * 0.5, [this] {
            startA("private window only");
            return dwell();
        });
    }
    if (m_aRunning && open < 10) {
        add(user * 6, [&, afterFrontChange] {
            openNormal("the user");
            return afterFrontChange();
        });
        add(2.5, [this] {
            const quint32 cover = m_front;
            openNormal("another program (--new-window)");
            if (m_rng.chance(0.6)) {
                m_plan.push_front([this, cover] {
                    bringToFront(find(cover) || cover == editorWindow ? cover : xtermWindow);
                    return dwell();
                });
                return flickDuration();
            }
            return dwell();
        });
        add(user * 5, [&, afterFrontChange] {
            openPrivate(Proc::A);
            return afterFrontChange();
        });
    }
    if (m_otherBrowser && open < 10) {
        add(user * 2.5, [&, afterFrontChange] {
            m_result.kinds |= otherBrowser;
            if (m_rng.chance(0.6)) {
                openPrivate(Proc::B);
            } else {
                Win &w = newWindow(Proc::B, false, 0, pages()[m_rng.below(int(pages().size()))]);
                w.bounds = randomPlace();
                w.maximized = m_rng.chance(0.3);
                trace([&] { return QStringLiteral("B opens %1 (%2)").arg(w.name, w.url); });
                bringToFront(w.xid);
            }
            return afterFrontChange();
        });
    }
    // Switches: to any window (a minimized one comes back, one on another workspace comes here).
    add(user * 14, [&, afterFrontChange] {
        QList<quint32> candidates {xtermWindow, editorWindow};
        for (Win *w : openWindows([&](const Win &o) { return o.xid != m_front; }))
            candidates << w->xid << w->xid;
        candidates.removeAll(m_front);
        if (!candidates.isEmpty())
            bringToFront(candidates[m_rng.below(int(candidates.size()))]);
        return afterFrontChange();
    });
    add(user * 2, [this] {
        // A window in front for a moment only (Alt+Tab past it, a window that raises itself).
        Win *w = pick(openWindows([&](const Win &o) { return o.xid != m_front && !o.minimized; }));
        if (!w)
            return dwell();
        const quint32 back = m_front;
        bringToFront(w->xid);
        m_plan.push_front([this, back] {
            bringToFront(visible(back) ? back : xtermWindow);
            return dwell();
        });
        if (m_rng.chance(0.5))
            return flickDuration();
        m_result.kinds |= glances;
        return m_rng.uniform(0.15, 0.9);
    });
    add(user * 6, [&, afterFrontChange] {
        bringToFront(m_rng.chance(0.7) ? xtermWindow : editorWindow);
        return afterFrontChange();
    });
    if (front) {
        add(user * 8, [this, front] {
            navigate(*front);
            return dwell();
        });
        add(user * 3, [this, front] {
            close(*front, "Ctrl+W");
            return dwell();
        });
        add(user * 3, [this, front] {
            m_result.kinds |= minimizing;
            front->minimized = true;
            trace([&] { return QStringLiteral("%1 minimized").arg(front->name); });
            if (aNormal(*front))
                activationOf(*front, true);
            frontLeft();
            return dwell();
        });
        add(user * 1.5, [this, front] {
            front->maximized = !front->maximized;
            trace([&] { return QStringLiteral("%1 %2").arg(front->name, front->maximized ? "maximized" : "restored to its place"); });
            if (aNormal(*front) && m_aRunning && front->run == m_aRun)
                write(front->profile, Op::bounds(front->logId, front->bounds, front->maximized ? 3 : 1));
            return dwell();
        });
        if (!front->maximized)
            add(user * 1, [this, front] {
                front->bounds = randomPlace();
                trace([&] { return QStringLiteral("%1 moved").arg(front->name); });
                if (aNormal(*front) && m_aRunning && front->run == m_aRun) {
                    write(front->profile, Op::bounds(front->logId, front->bounds, 1));
                    front->placeUnwritten = false;
                }
                return dwell();
            });
        add(user * 1.5, [this, front] {
            m_result.kinds |= otherWorkspace;
            front->elsewhere = true;
            trace([&] { return QStringLiteral("%1 moved to another workspace").arg(front->name); });
            frontLeft();
            return dwell();
        });
    }
    add(user * 2.5, [this] {
        Win *w = pick(openWindows([](const Win &) { return true; }));
        if (w)
            close(*w, "the window manager");
        return dwell();
    });
    if (m_aRunning)
        add(user * 0.5, [this] {
            m_result.kinds |= restarts;
            exitA(true);
            m_plan.push_front([this] {
                startA("restoring");
                return dwell();
            });
            return m_rng.uniform(1, 4);
        });
    if (m_now >= m_pausedUntil && m_now >= m_idleUntil)
        add(1, [this] {
            m_result.kinds |= pausesIdle;
            const bool pause = m_rng.chance(0.5);
            (pause ? m_pausedUntil : m_idleUntil) = m_now + m_rng.uniform(5, 30);
            trace([&] { return QStringLiteral("%1 until %2").arg(pause ? "paused" : "idle").arg(pause ? m_pausedUntil : m_idleUntil); });
            return dwell();
        });
    double total = 0;
    for (const auto &[weight, fn] : options)
        total += weight;
    double r = m_rng.uniform(0, total);
    for (const auto &[weight, fn] : options) {
        if (r < weight)
            return fn();
        r -= weight;
    }
    return dwell();
}

Result Order::run()
{
    m_end = m_rng.uniform(60, 120);
    m_decorated = m_rng.chance(0.3);
    m_twoProfiles = m_rng.chance(0.35);
    m_otherBrowser = m_rng.chance(0.3);
    m_loaded = m_rng.chance(0.25);
    m_restoreOnStart = m_rng.chance(0.5);
    m_rewriteAfter = m_rng.chance(0.4) ? 6 + m_rng.below(20) : 150 + m_rng.below(250);
    const double r = m_rng.uniform(0, 1);
    m_story = r < 0.12 ? Story::privateBackAfterFlick
        : r < 0.22     ? Story::otherBrowserOnLoggedPage
        : r < 0.32     ? Story::privateAfterLastClose
                       : Story::none;
    m_storyAt = m_rng.uniform(2, 40);
    const bool programFirst = m_story == Story::otherBrowserOnLoggedPage || m_story == Story::privateAfterLastClose || m_rng.chance(0.7);
    QDir().mkpath(userData());
    setTime(m_options.root + "/.config", -100);
    setTime(userData(), -100);

    if (programFirst)
        startProgram();
    else
        m_result.kinds |= browserFirst;
    const double aStart = programFirst ? m_rng.uniform(0.3, 4) : 0;
    at(aStart, [this] {
        if (m_story == Story::otherBrowserOnLoggedPage) {
            m_result.kinds |= otherBrowserOnLoggedPage;
            startA("two start-up windows, no activation");
            // Two private windows of a browser on another folder, the second on the mail page.
            m_plan.push_back([this] { return m_rng.uniform(4, 12); });
            m_plan.push_back([this] {
                m_result.kinds |= otherBrowser;
                trace([] { return QStringLiteral("-- private windows of browser B, one on a logged page"); });
                openPrivate(Proc::B);
                return m_rng.uniform(0.5, 3);
            });
            m_plan.push_back([this] {
                openPrivate(Proc::B, pages()[0].title);
                return m_rng.uniform(8, 15);
            });
        } else if (m_story == Story::privateAfterLastClose) {
            startA("the mail page");
            planPrivateAfterLastClose();
        } else {
            startA("start-up page");
        }
        at(m_now + dwell(), [this] { stepLoop(); });
    });
    if (!programFirst)
        at(m_rng.uniform(3, 15), [this] { startProgram(); });

    while (!m_queue.empty()) {
        Item item = m_queue.top();
        m_queue.pop();
        // Ticks come between the other events, in time.
        while (m_programRunning && m_nextTickDue <= std::min(item.at, m_end)) {
            m_now = m_nextTickDue;
            tick();
            double late = m_rng.uniform(0, 0.03);
            if (m_rng.chance(m_loaded ? 0.08 : 0.02))
                late = m_rng.uniform(0.03, 1.0);
            if (m_rng.chance(m_loaded ? 0.02 : 0.003))
                late = m_rng.uniform(1.0, 2.5);
            m_nextTickDue = std::floor(m_now) + 1 + late;
        }
        if (item.at > m_end)
            break;
        m_now = item.at;
        item.fn();
    }
    return m_result;
}

} // namespace browser_model

namespace browser_model {

std::optional<quint64> environmentNumber(const char *name)
{
    bool ok = false;
    const quint64 value = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// Replays of an order need the same iteration orders in the program's hash tables.
struct DeterministicHashes {
    DeterministicHashes() { QHashSeed::setDeterministicGlobalSeed(); }
    ~DeterministicHashes() { QHashSeed::resetRandomGlobalSeed(); }
};

} // namespace browser_model

// Thousands of random orders of windows, writes, ticks and glances: no tick with a private window
// in front answers an address, or a title other than the window's own. Prints the cost of that
// caution: the seconds a normal window whose page the log holds was answered without an address.
TEST(BrowserModel, NoPrivateStayIsEverStoredWithAnAddress)
{
    const browser_model::DeterministicHashes hashes;
    const quint64 seed = browser_model::environmentNumber("PELLMORA_MODEL_SEED").value_or(1);
    const int orders = int(browser_model::environmentNumber("PELLMORA_MODEL_ORDERS").value_or(1000));
    const std::optional<quint64> only = browser_model::environmentNumber("PELLMORA_MODEL_ORDER");
    const bool frontProcessTitlesOnly = qEnvironmentVariable("PELLMORA_MODEL_OTHER_TITLES") == QLatin1String("process");
    const bool everyFlickNoticed = qEnvironmentVariable("PELLMORA_MODEL_FLICKS") == QLatin1String("noticed");
    const bool promptWrites = qEnvironmentVariable("PELLMORA_MODEL_WRITES") == QLatin1String("prompt");
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Every file time in the past, so that none is taken for one still settling.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 wallBase = (qint64(now.tv_sec) - 100000) * 1000000000LL;

    const auto runOrder = [&](int index, bool tracing) {
        const browser_model::Options options {seed, index, tracing, frontProcessTitlesOnly, everyFlickNoticed, promptWrites,
                                              root.path() + "/" + QString::number(index), wallBase};
        browser_model::Result result = browser_model::Order(options).run();
        QDir(options.root).removeRecursively();
        return result;
    };

    const auto started = std::chrono::steady_clock::now();
    std::map<int, browser_model::Cost> byKind; // by bit, -1 for every order
    QList<std::pair<int, browser_model::Result>> leaking;
    QStringList leakingOrders;
    const int first = only ? int(*only) : 0;
    const int last = only ? int(*only) + 1 : orders;
    for (int i = first; i < last; ++i) {
        browser_model::Result result = runOrder(i, only.has_value());
        const auto add = [&](int key) {
            browser_model::Cost &c = byKind[key];
            ++c.orders;
            c.normal += result.cost.normal;
            c.withoutAddress += result.cost.withoutAddress;
            c.wrongAddress += result.cost.wrongAddress;
            c.privateSeconds += result.cost.privateSeconds;
        };
        add(-1);
        for (int bit = 0; bit < 32; ++bit)
            if (result.kinds & (1u << bit))
                add(bit);
        if (only)
            for (const QString &line : std::as_const(result.trace))
                std::cout << line.toStdString() << '\n';
        if (result.leaks > 0) {
            leakingOrders << QString::number(i);
            if (leaking.size() < 3)
                leaking.append({i, std::move(result)});
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::ostringstream table;
    table << "Browser model: seed " << seed << ", " << (last - first) << " orders in " << seconds << " s\n";
    table << "  kind of order                 orders  normal s  no address   wrong address  private s\n";
    const auto row = [&](const char *name, const browser_model::Cost &c) {
        char line[200];
        std::snprintf(line, sizeof line, "  %-28s %7d %9.0f %8.0f (%4.1f%%) %8.0f %10.0f\n", name, c.orders, c.normal,
                      c.withoutAddress, c.normal > 0 ? 100.0 * c.withoutAddress / c.normal : 0.0, c.wrongAddress,
                      c.privateSeconds);
        table << line;
    };
    row("every order", byKind[-1]);
    for (const auto &[kind, name] : browser_model::kindNames) {
        int bit = 0;
        while ((1u << bit) != kind)
            ++bit;
        if (byKind.count(bit))
            row(name, byKind[bit]);
    }
    std::cout << table.str();
    RecordProperty("orders", last - first);
    RecordProperty("normalSeconds", int(byKind[-1].normal));
    RecordProperty("withoutAddressSeconds", int(byKind[-1].withoutAddress));
    RecordProperty("privateSeconds", int(byKind[-1].privateSeconds));

    for (const auto &[index, result] : std::as_const(leaking)) {
        // Again with its events written out, for the replay.
        const browser_model::Result traced = runOrder(index, true);
        std::ostringstream out;
        out << "A private window answered with an address or another title: seed " << seed << ", order " << index
            << " (replay: PELLMORA_MODEL_SEED=" << seed << " PELLMORA_MODEL_ORDER=" << index << "), "
            << result.leaks << " ticks, first " << result.firstLeak.toStdString() << "\n  kinds:";
        for (const auto &[kind, name] : browser_model::kindNames)
            if (result.kinds & kind)
                out << " " << name << ",";
        out << "\n";
        for (const QString &line : traced.trace)
            out << "  " << line.toStdString() << "\n";
        ADD_FAILURE() << out.str();
    }
    EXPECT_TRUE(leakingOrders.isEmpty()) << leakingOrders.size() << " orders with a leak, seed " << seed << ": "
                                         << leakingOrders.join(", ").toStdString();
    // The orders of events known to have leaked before are among those the model makes.
    if (!only && last - first >= 500)
        for (const browser_model::Kind known : {browser_model::privateBackAfterFlick, browser_model::otherBrowserOnLoggedPage, browser_model::privateAfterLastClose}) {
            int bit = 0;
            while ((1u << bit) != known)
                ++bit;
            EXPECT_GT(byKind[bit].orders, 0) << "orders of kind " << bit;
        }
}
