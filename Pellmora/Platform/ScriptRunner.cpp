#include "Platform/ScriptRunner.h"

#include "Platform/AppIdentity.h"
#include "Platform/Settings.h"
#include "Platform/WindowSystem.h"
#include "Platform/Workspace.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pellmora {

namespace {

// A window first seen in front at a look came there after the look before, which was at most a
// period and a second of lateness earlier (a later look tells the browsers it was not looking).
constexpr double lookSpanSeconds = 2.0;

double wallSeconds(const struct timespec &t)
{
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

constexpr QChar unitSeparator(0x1f);
constexpr QChar recordSeparator(0x1e);
constexpr QChar groupSeparator(0x1d);

// Whether a window's title is the tab's, counters aside: "Inbox (3)" for a tab the log keeps as
// "Inbox (2)".
bool agreesWith(const SessionTab &tab, const QString &title)
{
    if (BrowserSessions::titleMatches(tab, title))
        return true;
    const auto withoutDigits = [](QString text) {
        text.removeIf([](QChar c) { return c.isDigit(); });
        return text;
    };
    SessionTab bare = tab;
    bare.title = withoutDigits(tab.title);
    return !bare.title.isEmpty() && BrowserSessions::titleMatches(bare, withoutDigits(title));
}

// A page's title may hold the answer format's separators; they become blanks.
QString field(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c == unitSeparator || c == recordSeparator || c == groupSeparator)
            c = QLatin1Char(' ');
    return out;
}

} // namespace

CompiledScript::Question CompiledScript::questionOf(const QString &source)
{
    if (source.contains(QLatin1String("repeat with w in windows")))
        return Question::windows;
    if (source.contains(QLatin1String("active tab of w")) || source.contains(QLatin1String("current tab of front window")))
        return Question::activeTab;
    return Question::other;
}

std::shared_ptr<ScriptRunner> ScriptRunner::platform()
{
    return std::make_shared<LinuxScriptRunner>();
}

LinuxScriptRunner::LinuxScriptRunner()
    : LinuxScriptRunner(
          [](const QString &bundleID) { return BrowserConsent::decision(Settings::shared(), bundleID); },
          [](const QString &bundleID) { return screenOf(bundleID, [](const QString &title, const QString &) { return title; }); })
{
}

LinuxScriptRunner::Screen LinuxScriptRunner::screenOf(
    const QString &bundleID, const std::function<QString(const QString &title, const QString &appName)> &clean)
{
    WindowSystem &ws = WindowSystem::current();
    const auto active = ws.activeWindow();
    if (!active)
        return {};
    const auto identity = AppIdentityResolver::shared().forWindow(active->hints);
    if (!identity || identity->id != bundleID)
        return {};
    Screen screen {clean(active->window.title, identity->name), active->window.id, active->window.frame, false, {}, {}, {}};
    screen.windowsClosedSince = [bundleID](const struct timespec &since) {
        return Workspace::shared().windowsClosedSince(bundleID, since);
    };
    screen.windowsOpenedSince = [bundleID](const struct timespec &since) {
        return Workspace::shared().windowsOpenedSince(bundleID, since);
    };
    screen.otherTitles = [pid = active->window.pid, window = active->window.id, name = identity->name, clean] {
        std::optional<QStringList> titles = WindowSystem::current().windowTitles(pid, window);
        if (titles)
            for (QString &title : *titles)
                title = clean(title, name);
        return titles;
    };
    // The focused window is named without its place on some desktops: the stacking list has it.
    if (screen.frame.isEmpty())
        for (const DesktopWindow &w : ws.windowsFrontToBack())
            if (w.id == screen.window)
                screen.frame = w.frame;
    // Maximized: as wide as its display and nearly as tall (panels take some of it).
    for (const QRectF &display : ws.displays())
        if (display.intersects(screen.frame) && screen.frame.width() >= display.width() - 2 * boundsTolerance
            && screen.frame.height() >= display.height() * 0.85)
            screen.maximized = true;
    return screen;
}

LinuxScriptRunner::LinuxScriptRunner(Consent consent, FocusedTitle focusedTitle, BrowserProfiles::Environment env,
                                     Clock clock, WallClock wallClock)
    : m_consent(std::move(consent))
    , m_focusedTitle(std::move(focusedTitle))
    , m_sessions(std::move(env))
    , m_clock(clock ? std::move(clock) : Clock([] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }))
    , m_wallClock(wallClock ? std::move(wallClock) : WallClock([] {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now;
    }))
{
    // Coarse, as the file times it is compared with.
    if (wallClock)
        m_createdAt = m_wallClock();
    else
        ::clock_gettime(CLOCK_REALTIME_COARSE, &m_createdAt);
}

int LinuxScriptRunner::matchLevel(const SessionWindow &window, const Screen &screen)
{
    constexpr int minimized = 2, maximized = 3, fullscreen = 5;
    if (window.showState == minimized)
        return 0;
    if (window.showState == maximized || window.showState == fullscreen)
        return screen.maximized ? 2 : 0;
    if (!window.bounds)
        return 0;
    const QRectF b(*window.bounds);
    const QRectF &f = screen.frame;
    const auto near = [](double x, double y) { return std::abs(x - y) <= boundsTolerance; };
    const bool sameSize = near(b.width(), f.width()) && near(b.height(), f.height());
    if (sameSize && near(b.left(), f.left()) && near(b.top(), f.top()))
        return 2;
    // A window manager's frame around the browser's own window: a title bar and borders.
    constexpr double decoration = 48;
    const bool framed = f.width() >= b.width() && f.height() >= b.height() && f.width() - b.width() <= 2 * decoration
        && f.height() - b.height() <= 2 * decoration;
    if (framed && f.contains(b))
        return 2;
    // By size alone: the browser may first write a new window at the place it had before the
    // window manager placed it, and writes the final place only at its next activation.
    return sameSize || framed ? 1 : 0;
}

bool LinuxScriptRunner::windowMatches(const SessionWindow &window, const Screen &screen)
{
    return matchLevel(window, screen) > 0;
}

// One look at a browser's front window. A private window can show any title; what it can never
// do is make the browser write to its logs. So a window is matched to a window of the logs only
// on evidence a private window cannot produce: an activation that only this window can have
// caused (matchByActivation), or its title while every window of the browser is one the logs hold,
// so that none of them is private (matchByOwnTitle). The steps before them only keep the books
// those two read.
QString LinuxScriptRunner::frontAnswer(const QString &bundleID, const BrowserSessions::Answer &answer)
{
    Browser &browser = m_browsers[bundleID];
    Look look {answer, m_focusedTitle ? m_focusedTitle(bundleID) : Screen {}, m_clock(), m_wallClock(), -1e18, 0, {}};
    followRewrittenLogs(browser, answer);
    noteLogClosings(browser, answer);
    look.fromStart = countActivationsFrom(browser, answer);
    forgetClosedWindows(browser, answer);
    noteFront(browser, look);
    noteNewWindows(browser, look);
    noteActivations(browser, look);

    std::optional<double> learnedFrom = matchByActivation(browser, look);
    const quint32 front = look.screen.window;
    const QString undetermined = QString(unitSeparator) + unitSeparator + QStringLiteral("undetermined") + unitSeparator
        + unitSeparator + QString::number(front);
    if (front == 0 || !look.screen.title)
        return undetermined; // nothing on screen to tell windows apart by
    noteShown(browser, front, *look.screen.title);
    if (!browser.matched.contains(front))
        learnedFrom = matchByOwnTitle(browser, look);
    const auto matched = browser.matched.constFind(front);
    if (matched == browser.matched.cend()) {
        stillUndetermined(browser, look.screen);
        return undetermined;
    }
    return pageAnswer(browser, look, *matched, learnedFrom, undetermined);
}

const SessionWindow *LinuxScriptRunner::findWindow(const BrowserSessions::Answer &answer, const LogWindow &at)
{
    for (const BrowserSessions::Log &log : answer.logs)
        if (log.file == at.file)
            for (const SessionWindow &w : log.windows)
                if (w.id == at.window)
                    return &w;
    return nullptr;
}

void LinuxScriptRunner::followRewrittenLogs(Browser &browser, const BrowserSessions::Answer &answer)
{
    // After a few hundred changes the browser writes a profile's whole state into a new file and
    // carries on there, the same windows under the same ids. What the old file told goes on in
    // the new one (else every window would be undetermined until its next activation), and what
    // the new file holds at first is that state, no news: an activation in it, were it written
    // again, would name a window a private one in front then is not. A new file that holds none
    // of the old one's windows is a new session (a profile opened again after its last window
    // closed): its windows are new, and so are their activations.
    for (const BrowserSessions::Log &log : answer.logs) {
        const QFileInfo file(log.file);
        const QString kind = folderKey(log) + (file.fileName().startsWith(QLatin1String("Apps_")) ? QStringLiteral(" apps") : QString());
        const LastFile last = browser.files.value(kind);
        const QString &before = last.file;
        LastFile now {log.file, {}};
        for (const SessionWindow &w : log.windows)
            now.windows.insert(w.id);
        browser.files.insert(kind, now);
        if (before.isEmpty() || before == log.file || browser.baseline.contains(log.file) || !browser.baseline.contains(before)
            || !last.windows.intersects(now.windows))
            continue;
        browser.baseline.remove(before);
        browser.baseline.insert(log.file, log.activations);
        const auto carry = [&](LogWindow &w) {
            if (w.file == before)
                w.file = log.file;
        };
        for (LogWindow &w : browser.matched)
            carry(w);
        for (Activation &a : browser.activations)
            carry(a.window);
        if (browser.titleMatch)
            carry(browser.titleMatch->window);
        const QString oldPrefix = before + QLatin1Char(' ');
        QHash<QString, Watch> watches;
        for (auto it = browser.watches.cbegin(); it != browser.watches.cend(); ++it)
            watches.insert(it.key().startsWith(oldPrefix) ? log.file + it.key().mid(before.size()) : it.key(), it.value());
        browser.watches = std::move(watches);
    }
}

QSet<QString> LinuxScriptRunner::countActivationsFrom(Browser &browser, const BrowserSessions::Answer &answer) const
{
    // A log first seen now counts from its start when its browser started after this runner did,
    // or when an earlier read did not have it (a profile or a run that began since); a log that
    // was there at the first read counts from now on.
    const bool firstRead = !browser.readBefore;
    browser.readBefore = true;
    QSet<QString> fromStart;
    for (const BrowserSessions::Log &log : answer.logs) {
        if (browser.baseline.contains(log.file))
            continue;
        const bool newSince = !firstRead || log.browserStarted.tv_sec > m_createdAt.tv_sec
            || (log.browserStarted.tv_sec == m_createdAt.tv_sec && log.browserStarted.tv_nsec >= m_createdAt.tv_nsec);
        browser.baseline.insert(log.file, newSince ? 0 : log.activations);
        if (newSince)
            fromStart.insert(log.file);
    }
    return fromStart;
}

void LinuxScriptRunner::forgetClosedWindows(Browser &browser, const BrowserSessions::Answer &answer)
{
    // Matches of windows that the current logs no longer hold are gone. A window its own log
    // closed is gone from the screen too: it wrote no later activation.
    QSet<quint32> closed;
    for (auto it = browser.matched.begin(); it != browser.matched.end();) {
        if (findWindow(answer, *it)) {
            ++it;
            continue;
        }
        const QString &file = it->file;
        if (std::any_of(answer.logs.cbegin(), answer.logs.cend(), [&](const BrowserSessions::Log &l) { return l.file == file; }))
            closed.insert(it.key());
        it = browser.matched.erase(it);
    }
    const auto isClosed = [&](const Front &f) { return closed.contains(f.screen.window); };
    browser.fronts.removeIf(isClosed);
    for (Activation &a : browser.activations)
        a.fronts.removeIf(isClosed);
}

void LinuxScriptRunner::noteFront(Browser &browser, Look &look)
{
    const Screen &screen = look.screen;
    const quint32 front = screen.window;
    const double now = look.now;
    // The same window as at the last look, and no time between in which another could have been
    // in front unseen: its stay goes on.
    const bool staying = front != 0 && front == browser.lastFront && now - browser.lastLookAt <= continuousLookSeconds;
    look.previousLook = browser.lastLookAt;
    // Back from another of the browser's windows: the capture loop opens a new session for this one.
    if (front != browser.lastFront && browser.lastFront != 0 && screen.title)
        if (const auto spell = browser.undetermined.find(front); spell != browser.undetermined.end())
            *spell = Undetermined {*screen.title, false};
    browser.lastFront = screen.title ? front : 0;
    browser.lastLookAt = now;
    // The recent fronts, this one first.
    double since = now, firstSeen = now;
    struct timespec sinceWall = look.wall;
    look.titleSince = now;
    for (auto it = browser.fronts.begin(); it != browser.fronts.end();) {
        if (it->screen.window == front) {
            since = staying ? it->since : now;
            sinceWall = staying ? it->sinceWall : look.wall;
            look.titleSince = staying && it->screen.title == screen.title ? it->titleSince : now;
            firstSeen = it->firstSeen;
        }
        it = it->screen.window == front || now - it->seenAt > activationDelaySeconds + lookSpanSeconds ? browser.fronts.erase(it) : std::next(it);
    }
    // A window that went behind others for a while is forgotten among the fronts, not when it
    // was first seen: a log window that appeared long after it was on screen is another window.
    if (front != 0 && screen.title) {
        const auto first = browser.firstShown.constFind(front);
        if (first == browser.firstShown.cend())
            browser.firstShown.insert(front, now);
        else
            firstSeen = std::min(firstSeen, *first);
        browser.fronts.prepend(Front {screen, now, since, look.titleSince, firstSeen, sinceWall});
    }
}

QString LinuxScriptRunner::folderKey(const BrowserSessions::Log &log)
{
    return QFileInfo(log.file).path() + QLatin1Char(' ') + QString::number(log.browserStarted.tv_sec) + QLatin1Char('.')
        + QString::number(log.browserStarted.tv_nsec);
}

void LinuxScriptRunner::noteNewWindows(Browser &browser, const Look &look)
{
    // When each log window first appeared. The browser writes a new window within a few seconds,
    // so only a folder whose logs were current at the last look too tells when a window is new;
    // or a folder first seen now of a browser run whose logs were current then (a profile that
    // opened since: its windows are new).
    const auto runOf = [](const QString &key) { return key.mid(key.lastIndexOf(QLatin1Char(' '))); };
    QSet<QString> runsLookedAt;
    for (auto it = browser.folders.cbegin(); it != browser.folders.cend(); ++it)
        if (it->lastLook == look.previousLook)
            runsLookedAt.insert(runOf(it.key()));
    QHash<QString, Folder> folders;
    QSet<QString> continuing;
    for (const BrowserSessions::Log &log : look.answer.logs) {
        const QString key = folderKey(log);
        auto folder = folders.find(key);
        if (folder == folders.end()) {
            const auto before = browser.folders.constFind(key);
            const bool continuous = before != browser.folders.cend()
                ? before->lastLook == look.previousLook
                : runsLookedAt.contains(runOf(key));
            folder = folders.insert(key, continuous && before != browser.folders.cend() ? *before : Folder {});
            if (continuous)
                continuing.insert(key);
        }
        const bool continuous = continuing.contains(key);
        for (const SessionWindow &w : log.windows)
            if (!folder->born.contains(w.id) && folder->born.size() < SnssLog::maxWindows * 4)
                folder->born.insert(w.id, continuous ? look.now : -1e18);
    }
    for (Folder &folder : folders)
        folder.lastLook = look.now;
    browser.folders = std::move(folders);
}

double LinuxScriptRunner::bornAt(const Browser &browser, const Look &look, const LogWindow &at)
{
    for (const BrowserSessions::Log &log : look.answer.logs)
        if (log.file == at.file)
            return browser.folders.value(folderKey(log)).born.value(at.window, -1e18);
    return -1e18;
}

bool LinuxScriptRunner::openingsLogged(const Look &look, const struct timespec &from, quint64 logged)
{
    if (!look.screen.windowsOpenedSince)
        return true; // not told: the desktop shows no such window apart
    const std::optional<quint64> opened = look.screen.windowsOpenedSince(from);
    return !opened || *opened <= logged;
}

bool LinuxScriptRunner::taken(const Browser &browser, const LogWindow &window)
{
    return std::find(browser.matched.cbegin(), browser.matched.cend(), window) != browser.matched.cend();
}

void LinuxScriptRunner::noteActivations(Browser &browser, const Look &look) const
{
    // New activations: each may belong to a window in front now or a few seconds ago. What the logs
    // gained since a moment the asker was not looking may be the activation of a window that came
    // and went in front unseen (the browser writes it seconds late): it matches nothing.
    // A browser started after that moment wrote nothing then.
    const bool unseenSince = m_notLookingAt && *m_notLookingAt > look.previousLook - activationDelaySeconds;
    for (const BrowserSessions::Log &log : look.answer.logs) {
        const bool startedSince = log.browserStarted.tv_sec > m_notLookingWall.tv_sec
            || (log.browserStarted.tv_sec == m_notLookingWall.tv_sec && log.browserStarted.tv_nsec > m_notLookingWall.tv_nsec);
        const bool unseen = unseenSince && !startedSince;
        if (log.activations > browser.baseline.value(log.file) && log.activeWindow && !unseen) {
            const LogWindow candidate {log.file, *log.activeWindow};
            if (!taken(browser, candidate))
                browser.activations.append(
                    Activation {candidate, browser.fronts, look.now, look.fromStart.contains(log.file), log.modified,
                                look.previousLook});
        }
        browser.baseline[log.file] = log.activations;
    }
}

std::optional<double> LinuxScriptRunner::matchByActivation(Browser &browser, const Look &look)
{
    // Windows at their place first, then windows of the right size only. The windows that may
    // have written an activation: those that came to the front within the browser's delay before
    // it was seen (a log seen for the first time: any window in front then), not matched yet.
    const quint32 front = look.screen.window;
    std::optional<double> learnedFrom; // when the log was first seen with the activation that told the front window
    for (const int level : {2, 1}) {
        for (auto it = browser.activations.begin(); it != browser.activations.end();) {
            const SessionWindow *window = findWindow(look.answer, it->window);
            bool done = !window || taken(browser, it->window) || look.now - it->at > settleSeconds;
            const Front *found = nullptr;
            int best = 0, count = 0;
            const double born = window ? bornAt(browser, look, it->window) : -1e18;
            double started = -1e18; // when the browser that wrote it started
            struct timespec startedAt {};
            for (const BrowserSessions::Log &log : look.answer.logs)
                if (log.file == it->window.file) {
                    started = wallSeconds(log.browserStarted);
                    startedAt = log.browserStarted;
                }
            // A window new to the logs, beside another new window the logs do not hold (a private
            // one, or one that came and went in front unseen): either may be the one it names. A
            // window the browser writes late came onto the desktop up to its delay before the log
            // held it; a log first seen with its run may name any window since the run began.
            if (!done && born > look.now - activationDelaySeconds) {
                const double from = born - activationDelaySeconds - lookSpanSeconds;
                quint64 logged = 0;
                for (const Folder &folder : browser.folders)
                    for (const double b : folder.born)
                        logged += b >= from ? 1 : 0;
                const double fromWall = wallSeconds(look.wall) - (look.now - from);
                struct timespec at {};
                at.tv_sec = time_t(std::floor(fromWall));
                at.tv_nsec = long((fromWall - std::floor(fromWall)) * 1e9);
                done = !openingsLogged(look, at, logged);
            } else if (!done && it->fromStart) {
                quint64 logged = 0;
                for (const BrowserSessions::Log &log : look.answer.logs)
                    if (log.browserStarted.tv_sec == startedAt.tv_sec && log.browserStarted.tv_nsec == startedAt.tv_nsec)
                        logged += quint64(log.windows.size());
                done = !openingsLogged(look, startedAt, logged);
            }
            for (const Front &f : std::as_const(it->fronts)) {
                if (done)
                    break;
                // A log window stays with the screen window it was matched to, and the other way round.
                // Written more than the browser's delay after the window came to the front: another
                // window's. Only the look before it was read bounds when it was written.
                if (browser.matched.contains(f.screen.window) || (!it->fromStart && it->writtenAfter - f.since > activationDelaySeconds))
                    continue;
                // Written before the window came to the front (its file last written then): another
                // window's, one that came and went while the browser was not looked at. In front
                // before the browser started: a window of its run before.
                if (wallSeconds(it->writtenBy) < wallSeconds(f.sinceWall) - lookSpanSeconds
                    || wallSeconds(f.sinceWall) < started)
                    continue;
                // On screen before the log held the window for longer than the browser can be late
                // with it: another window. Well before, but within that: most likely another window,
                // yet a busy browser writes its own that late, so it takes no activation and still
                // leaves it to no other.
                if (f.firstSeen < born - activationDelaySeconds - lookSpanSeconds)
                    continue;
                const bool longBefore = f.firstSeen < born - settleSeconds;
                const int m = matchLevel(*window, f.screen);
                if (m > best) {
                    best = m;
                    count = 0;
                    found = longBefore ? nullptr : &f;
                }
                count += m == best ? 1 : 0;
            }
            if (!done && best == level) {
                // Two windows that could each be the one the log names: neither is told from a
                // private one by it.
                if (count == 1 && found) {
                    browser.matched.insert(found->screen.window, it->window);
                    // A log seen for the first time may have been written at any time before.
                    if (found->screen.window == front && browser.undetermined.contains(front))
                        learnedFrom = it->fromStart ? look.now : it->at;
                }
                done = true;
            }
            it = done ? browser.activations.erase(it) : std::next(it);
        }
    }
    return learnedFrom;
}

std::optional<double> LinuxScriptRunner::matchByOwnTitle(Browser &browser, const Look &look) const
{
    // Told by its title once that has held for the browser's write delay: a log not yet written
    // to the end may name a page another window has left.
    const quint32 front = look.screen.window;
    const QString &title = *look.screen.title;
    const std::optional<LogWindow> titled = windowTitled(browser, look);
    const bool held = titled && browser.titleMatch && browser.titleMatch->screen == front
        && browser.titleMatch->window == *titled && browser.titleMatch->title == title;
    if (!held) {
        browser.titleMatch = titled ? std::optional<TitleMatch>(TitleMatch {front, *titled, title, look.now}) : std::nullopt;
        return std::nullopt;
    }
    if (look.now - browser.titleMatch->since < sameLookSeconds)
        return std::nullopt;
    browser.matched.insert(front, *titled);
    browser.titleMatch.reset();
    return look.now;
}

void LinuxScriptRunner::stillUndetermined(Browser &browser, const Screen &screen)
{
    const auto spell = browser.undetermined.find(screen.window);
    if (spell == browser.undetermined.end())
        browser.undetermined.insert(screen.window, Undetermined {*screen.title, false});
    else if (spell->title != *screen.title)
        spell->titleChanged = true;
}

bool LinuxScriptRunner::titleDisproves(Browser &browser, const Look &look, Watch &watch, const QString &watchKey,
                                       const SessionTab &tab)
{
    // A new match whose screen title disagrees with a title the log holds for the page, one this
    // window never showed (a page that changed its address in place keeps the title it had, which
    // the window did show): the window may not be the log's. Nothing of it is answered, and once
    // that has lasted past the browser's delay the match is undone. A match borne out once stays:
    // the log's titles of pages that change in place lag behind, in the background too.
    if (watch.confirmed)
        return false;
    const quint32 front = look.screen.window;
    const QStringList &shown = browser.shown.value(front);
    const bool foreign = !tab.title.isEmpty() && !agreesWith(tab, *look.screen.title)
        && std::none_of(shown.cbegin(), shown.cend(), [&](const QString &title) { return agreesWith(tab, title); });
    if (!foreign) {
        watch.confirmed = true;
        return false;
    }
    if (!watch.foreignSince)
        watch.foreignSince = look.now;
    if (look.now - *watch.foreignSince >= settleSeconds) {
        browser.matched.remove(front);
        browser.watches.remove(watchKey);
    }
    return true;
}

QString LinuxScriptRunner::pageAnswer(Browser &browser, const Look &look, const LogWindow &matched,
                                      std::optional<double> learnedFrom, const QString &undetermined)
{
    const quint32 front = look.screen.window;
    const SessionWindow *window = findWindow(look.answer, matched);
    if (!window || !window->activeTab) {
        browser.undetermined.remove(front);
        return QString();
    }
    const SessionTab &tab = window->tabs[*window->activeTab];

    // The browser keeps no titles for many pages, and a page's title in the log may be older than
    // the page (an in-page navigation): the screen's title goes with the log's page when the
    // titles agree, when the log changed after the screen did, or once the screen's change has
    // settled; while the screen has changed more recently than the log (a tab switch the browser
    // has not written yet), the answer waits rather than pair a title with the page before.
    const QString watchKey = matched.file + QLatin1Char(' ') + QString::number(matched.window);
    Watch &watch = browser.watches[watchKey];
    const QString logKey = QString::number(tab.id) + QLatin1Char(' ') + tab.url;
    const std::optional<QString> &focused = look.screen.title;
    const double now = look.now;
    // First sight of a window: the log may not have caught up with the screen yet. A window just
    // told apart by its activation is the exception when its title was on screen before the
    // browser wrote that activation: the browser writes everything it owes at once, so the log
    // is as new as the title.
    if (!watch.seen || learnedFrom)
        watch = Watch {focused, learnedFrom && look.titleSince < *learnedFrom ? look.titleSince : now, logKey, now, true, false,
                       std::nullopt};
    if (logKey != watch.logKey) {
        watch.logKey = logKey;
        watch.logChangedAt = now;
    }
    if (focused != watch.title) {
        watch.title = focused;
        watch.titleChangedAt = now;
    }
    if (titleDisproves(browser, look, watch, watchKey, tab)) {
        stillUndetermined(browser, look.screen);
        return undetermined;
    }
    // The first answer after undetermined ones says what the window turned out to show, when it
    // showed this title all along: time on an earlier page (a "New Tab" before a slow restore)
    // is not this page's, and stays undetermined.
    const auto spell = browser.undetermined.constFind(front);
    const bool learned = spell != browser.undetermined.cend() && !spell->titleChanged && spell->title == *focused;
    browser.undetermined.remove(front);
    // A log change seen at the same look as the screen's may be older than it: only a later one counts.
    const double settle = watch.titleChangedAt == watch.logChangedAt ? sameLookSeconds : settleSeconds;
    // A title the log holds for another tab of the window is that tab's: the screen shows it and
    // the log has not caught up (quick tab switches), whichever of the two changed last.
    const bool anotherTabs = !agreesWith(tab, *focused) && std::any_of(window->tabs.cbegin(), window->tabs.cend(), [&](const SessionTab &t) {
        return t.id != tab.id && !t.title.isEmpty() && agreesWith(t, *focused);
    });
    if (tab.url.isEmpty() || anotherTabs
        || (!agreesWith(tab, *focused) && watch.titleChangedAt >= watch.logChangedAt && now - watch.titleChangedAt < settle)) {
        // A window just told from a private one gives its title at once, its address later.
        if (learned)
            return QString(unitSeparator) + field(*focused) + unitSeparator + QStringLiteral("normal") + unitSeparator
                + QStringLiteral("learned") + unitSeparator + QString::number(front);
        return QString();
    }
    if (m_titles.value(tab.url) != *focused) {
        // Kept for a few hundred addresses, most recently answered last.
        m_titlesOrder.removeOne(tab.url);
        m_titlesOrder.append(tab.url);
        m_titles.insert(tab.url, *focused);
        while (m_titlesOrder.size() > 512)
            m_titles.remove(m_titlesOrder.takeFirst());
    }
    return field(tab.url) + unitSeparator + field(*focused) + unitSeparator + QStringLiteral("normal") + unitSeparator
        + (learned ? QStringLiteral("learned") : QString()) + unitSeparator + QString::number(front);
}

std::optional<LinuxScriptRunner::LogWindow> LinuxScriptRunner::windowTitled(const Browser &browser, const Look &look) const
{
    // A page is titled as the log holds it, else as this program recorded it with its address
    // (browsers write few titles, and keep the one a page had when it was written while the page
    // moves on in place). Either is a title a private window can show too, so it tells a window
    // only while no window of the browser can be private (everyWindowLogged).
    constexpr int minimized = 2;
    const Screen &screen = look.screen;
    std::optional<LogWindow> found;
    SessionTab page;
    for (const BrowserSessions::Log &log : look.answer.logs)
        for (const SessionWindow &w : log.windows) {
            const LogWindow at {log.file, w.id};
            if (!w.activeTab || w.showState == minimized || taken(browser, at))
                continue;
            SessionTab tab = w.tabs[*w.activeTab];
            if (tab.title.isEmpty())
                tab.title = m_titles.value(tab.url);
            if (!BrowserSessions::titleMatches(tab, *screen.title))
                continue;
            if (found)
                return std::nullopt; // two windows show that page
            found = at;
            page = tab;
        }
    // Another window showing it may be the log's as well as this one; a desktop that does not tell
    // the browser's other windows leaves that open.
    if (!found || !screen.otherTitles)
        return std::nullopt;
    const std::optional<QStringList> others = screen.otherTitles();
    if (!others || !everyWindowLogged(browser, look, *others)
        || std::any_of(others->cbegin(), others->cend(), [&](const QString &title) { return BrowserSessions::titleMatches(page, title); }))
        return std::nullopt;
    return found;
}

bool LinuxScriptRunner::everyWindowLogged(const Browser &browser, const Look &look, const QStringList &others) const
{
    // The browser writes every normal window it opens or closes within its delay, and never a
    // private one: when the screen shows as many of its windows (the front one and the others, of
    // every process of it, minimized or on another workspace too) as its logs hold, none of them
    // is private. Except that it keeps a profile's last normal window in the log when that closes
    // (for a restore): so every window of the browser that left the screen since it started must
    // be one the logs let go, which only a desktop that saw each window go since then can tell,
    // with no moment between at which a window could have come and gone unseen.
    const BrowserSessions::Answer &answer = look.answer;
    qsizetype logged = 0;
    const struct timespec &started = answer.logs.first().browserStarted;
    for (const BrowserSessions::Log &log : answer.logs) {
        if (log.browserStarted.tv_sec != started.tv_sec || log.browserStarted.tv_nsec != started.tv_nsec)
            return false;
        logged += log.windows.size();
    }
    if (logged != 1 + others.size() || !look.screen.windowsClosedSince)
        return false;
    const auto after = [](const struct timespec &a, const struct timespec &b) {
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    if (m_notLookingAt && !after(started, m_notLookingWall))
        return false;
    const std::optional<quint64> closed = look.screen.windowsClosedSince(started);
    return closed && *closed <= browser.logWindowsClosed;
}

void LinuxScriptRunner::noteLogClosings(Browser &browser, const BrowserSessions::Answer &answer)
{
    if (answer.logs.isEmpty())
        return;
    const struct timespec &started = answer.logs.first().browserStarted;
    const QString start = QString::number(started.tv_sec) + QLatin1Char('.') + QString::number(started.tv_nsec);
    if (start != browser.closingsStart) {
        browser.closingsStart = start;
        browser.logWindowsSeen.clear();
        browser.logWindowsClosed = 0;
    }
    // A log rewritten into a new file keeps its windows' ids: windows are known by their folder
    // and kind of log, not by file.
    QSet<QString> now;
    for (const BrowserSessions::Log &log : answer.logs) {
        const QString kind = QFileInfo(log.file).path()
            + (QFileInfo(log.file).fileName().startsWith(QLatin1String("Apps_")) ? QStringLiteral(" apps ") : QStringLiteral(" "));
        for (const SessionWindow &w : log.windows)
            now.insert(kind + QString::number(w.id));
    }
    // A window gone from the logs may come back (a log not read through yet is left out for a
    // while): it counts as closed only while it is gone.
    browser.logWindowsClosed = 0;
    for (const QString &w : std::as_const(browser.logWindowsSeen))
        browser.logWindowsClosed += now.contains(w) ? 0 : 1;
    if (browser.logWindowsSeen.size() < 4096)
        browser.logWindowsSeen.unite(now);
}

void LinuxScriptRunner::noteShown(Browser &browser, quint32 window, const QString &title)
{
    QStringList &titles = browser.shown[window];
    if (titles.isEmpty() || titles.last() != title) {
        titles.removeAll(title);
        titles.append(title);
        if (titles.size() > 32)
            titles.removeFirst();
    }
    if (browser.shownOrder.isEmpty() || browser.shownOrder.last() != window) {
        browser.shownOrder.removeOne(window);
        browser.shownOrder.append(window);
        while (browser.shownOrder.size() > 64) {
            const quint32 gone = browser.shownOrder.takeFirst();
            browser.shown.remove(gone);
            browser.firstShown.remove(gone);
        }
    }
}

void LinuxScriptRunner::notLooking()
{
    m_notLookingAt = m_clock();
    m_notLookingWall = m_wallClock();
}

std::shared_ptr<const CompiledScript> LinuxScriptRunner::compile(const QString &source)
{
    return std::make_shared<const CompiledScript>(CompiledScript {source, CompiledScript::questionOf(source)});
}

QString LinuxScriptRunner::activeTabAnswer(const SessionWindow &window)
{
    if (!window.activeTab)
        return QString();
    const SessionTab &tab = window.tabs[*window.activeTab];
    return field(tab.url) + unitSeparator + field(tab.title) + unitSeparator + QStringLiteral("normal");
}

QString LinuxScriptRunner::windowsAnswer(const QList<SessionWindow> &windows)
{
    QStringList records;
    for (const SessionWindow &w : windows) {
        // A window without an active tab is one the browser's own answer would leave out.
        if (!w.activeTab)
            continue;
        const QRect b = w.bounds.value_or(QRect());
        const SessionTab &active = w.tabs[*w.activeTab];
        QStringList urls, titles;
        for (const SessionTab &t : w.tabs) {
            urls << field(t.url);
            titles << field(t.title);
        }
        QStringList f;
        f << QString::number(b.x()) << QString::number(b.y()) << QString::number(qint64(b.x()) + b.width())
          << QString::number(qint64(b.y()) + b.height()) << QStringLiteral("normal") << field(active.url)
          << field(active.title) << urls.join(groupSeparator) << titles.join(groupSeparator);
        records << f.join(unitSeparator);
    }
    return records.join(recordSeparator);
}

ScriptRunner::Outcome LinuxScriptRunner::run(const CompiledScript &script, const QString &bundleID)
{
    if (BrowserProfiles::userDataDirs(bundleID, {}).isEmpty() || script.question == CompiledScript::Question::other)
        return Outcome {std::nullopt, notRunning};
    const std::optional<bool> consent = m_consent ? m_consent(bundleID) : std::nullopt;
    if (!consent)
        return Outcome {std::nullopt, notDetermined};
    if (!*consent)
        return Outcome {std::nullopt, notAuthorized};
    const BrowserSessions::Answer answer = m_sessions.read(bundleID);
    if (script.question == CompiledScript::Question::windows) {
        if (answer.problem != BrowserProfiles::Problem::none)
            return Outcome {std::nullopt, noAnswer};
        return Outcome {windowsAnswer(answer.windows), 0};
    }
    // A browser whose lock is not where we look (an unusual install) is followed by title only;
    // a running one whose front window cannot be told yet gives neither title nor address.
    if (!answer.running)
        return Outcome {std::nullopt, noAnswer};
    return Outcome {frontAnswer(bundleID, answer), 0};
}

std::shared_ptr<const CompiledScript> FakeScriptRunner::compile(const QString &source)
{
    compiled << source;
    if (!compiles)
        return nullptr;
    return std::make_shared<const CompiledScript>(CompiledScript {source, CompiledScript::questionOf(source)});
}

ScriptRunner::Outcome FakeScriptRunner::run(const CompiledScript &, const QString &bundleID)
{
    ran << bundleID;
    QList<Outcome> &queue = answers[bundleID];
    if (queue.isEmpty())
        return Outcome {std::nullopt, notRunning};
    return queue.takeFirst();
}

} // namespace pellmora
