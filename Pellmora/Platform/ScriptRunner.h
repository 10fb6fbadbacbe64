#pragma once

#include "Platform/BrowserSessions.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <time.h>

namespace pellmora {

// A script compiled for a browser, owned by whoever asked for it.
struct CompiledScript {
    // What the script asks, as far as a runner without a script engine can tell.
    enum class Question { other, activeTab, windows };
    QString source;
    Question question = Question::other;
    // The question of a source: the all-windows script loops over the windows, the
    // active-tab script asks for the active or current tab.
    static Question questionOf(const QString &source);
};

// Sends automation scripts to browsers, synchronously, and hands back their text answers.
class ScriptRunner {
public:
    struct Outcome {
        std::optional<QString> text; // the script's text result, when it ran without error
        int errorNumber = 0;         // 0 when it ran
    };
    // The error a browser gives when the user has not allowed this program to automate it.
    static constexpr int notAuthorized = -1743;
    // The error while the user has not decided yet whether this program may automate it.
    static constexpr int notDetermined = -1744;
    // The error for an application that is not running (or cannot be reached at all).
    static constexpr int notRunning = -600;
    // The error when the browser's answer cannot be had (its data cannot be read).
    static constexpr int noAnswer = -1728;

    virtual ~ScriptRunner() = default;
    // None when the source cannot be compiled.
    virtual std::shared_ptr<const CompiledScript> compile(const QString &source) = 0;
    // Runs synchronously on the calling thread.
    virtual Outcome run(const CompiledScript &script, const QString &bundleID) = 0;
    // The asker did not look at the screen for a while (paused, idle, away, or held up), so a
    // window may have come and gone in front unseen.
    virtual void notLooking() {}

    // The runner of this platform.
    static std::shared_ptr<ScriptRunner> platform();
};

// Linux browsers take no scripts. The Chromium family's questions (the active tab, all windows)
// are answered in the scripts' own answer format from the browser's session files, only for a
// browser the user allowed; every other browser and question answers "not running".
//
// Which window is in front: a private window is never written to the session files and opens
// where a normal one stands, with the same kind of title, so neither its place nor its title
// tells it apart. What does is that the browser writes an activation (with the window's bounds
// and show state) each time one of its normal windows is activated, and never for a private one.
// A window on screen is matched to a window of the logs when such an activation, of a window
// of its size (or maximized) and not minimized, is written within a few seconds after the window
// came to the front; a matched log window stays with its screen window until the log closes it.
// An activation that more than one such window could have written (two maximized windows, one
// of them perhaps private, switched within the browser's delay) is given to none; a window that
// was on screen well before the log first held the activated window is not one of them. A window that
// has stayed in front for a while wrote no activation now: it is no candidate, except for the
// first activations of a log seen for the first time (a new session file, as after a crash).
// An activation written while the asker was not looking matches nothing by what was in front: the
// window it names may have come and gone unseen. A window is also told by its title: the one log
// window not matched yet whose page has that title (the log's, else the one recorded here with
// its address), shown by no other window of the browser for the browser's write delay, while the
// browser shows as many windows as its logs hold: a private window can show any title, so no
// title tells a window while one may be open. A new
// match whose screen title keeps disagreeing with a title the log holds for its page, one that
// window never showed, was wrong: the window is undetermined again.
// A front window not matched is answered as private and undetermined (mode "undetermined": no
// address, no title), and the first answer after it is matched says "learned", so the capture
// loop can give the session it opened what it learned; not when the window showed another title
// while undetermined (a "New Tab" before the page): that time was not on the page learned.
class LinuxScriptRunner final : public ScriptRunner {
public:
    // The user's decision for a browser: none while undecided.
    using Consent = std::function<std::optional<bool>(const QString &bundleID)>;
    // What the screen shows of a browser: its focused window (title without the browser's name,
    // window id, frame) when the browser is in front.
    struct Screen {
        std::optional<QString> title;
        quint32 window = 0;  // 0 when the window system gives no id
        QRectF frame;
        bool maximized = false; // the window fills its display
        // The titles of the browser's other windows, of every process of it (a browser started on
        // another user-data folder too), asked only when needed; none when the desktop does not
        // tell them all.
        std::function<std::optional<QStringList>()> otherTitles;
        // How many of the browser's windows have left the desktop since a moment on the wall clock;
        // none when the desktop does not tell (then no title tells a window).
        std::function<std::optional<quint64>(const struct timespec &since)> windowsClosedSince;
        // Likewise the browser's windows that came onto the desktop.
        std::function<std::optional<quint64>(const struct timespec &since)> windowsOpenedSince;
    };
    using FocusedTitle = std::function<Screen(const QString &bundleID)>;
    // Monotonic seconds.
    using Clock = std::function<double()>;
    // The wall clock, which file times are compared with.
    using WallClock = std::function<struct timespec()>;

    // Browsers write a change to their session file within a few seconds; a focused title that
    // changed more recently than the file is not yet described by it.
    static constexpr double settleSeconds = 6.0;
    // How long after a window came to the front the browser may still write its activation: a
    // few seconds as a rule, more on a busy machine. A longer wait only adds candidates, and two
    // that fit alike get the activation neither.
    static constexpr double activationDelaySeconds = 10.0;
    // A log change seen at the same look as the screen's: another change the browser still owes
    // (it writes within 2.5 s) would be seen within this.
    static constexpr double sameLookSeconds = 3.0;
    // A browser's own window bounds and the window server's may differ by this much.
    static constexpr double boundsTolerance = 6.0;
    // Looks at a browser further apart than this (it was not in front, or the user was away)
    // may hide a switch of windows: the window in front at the next look may have just come back.
    // Looks come a second apart, and one more than a second late says the asker was not looking.
    static constexpr double continuousLookSeconds = 3.5;

    // The user's settings and the desktop's focused window (its raw title).
    LinuxScriptRunner();
    // The desktop's view of a browser's front window, for a runner with its own title cleaning.
    static Screen screenOf(const QString &bundleID, const std::function<QString(const QString &title, const QString &appName)> &clean);
    LinuxScriptRunner(Consent consent, FocusedTitle focusedTitle,
                      BrowserProfiles::Environment env = BrowserProfiles::Environment::current(), Clock clock = {},
                      WallClock wallClock = {});

    std::shared_ptr<const CompiledScript> compile(const QString &source) override;
    Outcome run(const CompiledScript &script, const QString &bundleID) override;
    void notLooking() override;

    // The answers in the scripts' formats (fields joined by U+001F, windows by U+001E, the
    // tabs of a window by U+001D; bounds as left, top, right, bottom).
    static QString activeTabAnswer(const SessionWindow &window);
    static QString windowsAnswer(const QList<SessionWindow> &windows);
    // Whether a log window may be the screen window: not minimized, and of its size (within the
    // tolerance, or inside a frame the window manager drew around it) or both maximized.
    static bool windowMatches(const SessionWindow &window, const Screen &screen);

private:
    // 2: the log window stands where the screen window does (or both are maximized); 1: it has
    // its size only; 0: it cannot be the screen window.
    static int matchLevel(const SessionWindow &window, const Screen &screen);
    // The answer for the front window, in the active-tab answer's format.
    QString frontAnswer(const QString &bundleID, const BrowserSessions::Answer &answer);

    struct Watch {
        std::optional<QString> title;
        double titleChangedAt = -1e18;
        QString logKey;
        double logChangedAt = -1e18;
        bool seen = false;
        // The match has been borne out: the titles agreed, or the log held no title of its own.
        bool confirmed = false;
        // Since when the screen's title disagrees with a title the log holds for the page.
        std::optional<double> foreignSince;
    };
    struct LogWindow {
        QString file;
        qint32 window = 0;
        bool operator==(const LogWindow &) const = default;
    };
    // A window seen in front, kept for a few seconds: the browser writes an activation up to a
    // few seconds after it, when another window may be in front already.
    struct Front {
        Screen screen;
        double seenAt = 0;
        double since = 0;     // first seen in front in this stay
        double titleSince = 0; // its title first seen in this stay
        double firstSeen = 0; // first seen in front, in any stay since it was last forgotten
        struct timespec sinceWall {}; // `since` on the wall clock, which file times are compared with
    };
    // An activation not yet given to a screen window: the fronts it may belong to, tried again
    // while it is recent (the browser may write the window's final place a little later).
    struct Activation {
        LogWindow window;
        QList<Front> fronts; // most recent first
        double at = 0;
        bool fromStart = false; // of a log first seen at this look: written at any time before
        struct timespec writtenBy {}; // its file's time when it was read: written then or before
        double writtenAfter = -1e18;  // the look before it was read: written after that
    };
    // The windows that a profile's logs have held while they were current at every look, and when
    // each first appeared in them (-1e18: already there at the first of those looks).
    struct Folder {
        double lastLook = 0;
        QHash<qint32, double> born;
    };
    // A window that its title tells, while that holds for the browser's write delay.
    struct TitleMatch {
        quint32 screen = 0;
        LogWindow window;
        QString title;
        double since = 0;
    };
    // A window answered as undetermined since it last came to the front: the title it showed first,
    // and whether it showed another since (another page, whose time is not the one learned later).
    struct Undetermined {
        QString title;
        bool titleChanged = false;
    };
    // The file a kind of log was last read from, and the windows it held.
    struct LastFile {
        QString file;
        QSet<qint32> windows;
    };
    struct Browser {
        bool readBefore = false;
        QHash<QString, quint64> baseline;  // each log's activations at the last read
        QHash<quint32, LogWindow> matched; // screen window -> log window
        QHash<quint32, Undetermined> undetermined; // screen windows answered as undetermined
        QHash<QString, Watch> watches;     // by log window
        QList<Front> fronts;               // recent fronts, most recent first
        QList<Activation> activations;
        quint32 lastFront = 0;             // the window in front at the last look
        double lastLookAt = -1e18;
        QHash<QString, Folder> folders;    // by the logs' folder and their browser's start
        QHash<QString, LastFile> files;    // by kind of log, of a folder and a browser's start
        QHash<quint32, QStringList> shown; // the titles each screen window showed, latest last
        QHash<quint32, double> firstShown; // when each window of `shown` was first seen in front
        QList<quint32> shownOrder;         // the windows of `shown`, least recently in front first
        // The browser start the logs are of, the log windows of it seen so far (by folder, kind of
        // log and id) and how many of them the logs no longer hold at the latest look.
        QString closingsStart;
        QSet<QString> logWindowsSeen;
        quint64 logWindowsClosed = 0;
        std::optional<TitleMatch> titleMatch;
    };
    // What one look at a browser's front window sees.
    struct Look {
        const BrowserSessions::Answer &answer;
        Screen screen;
        double now = 0;
        struct timespec wall {};     // `now` on the wall clock
        double previousLook = -1e18; // the look at this browser before this one
        double titleSince = 0;       // the front window's title first seen in this stay
        QSet<QString> fromStart;     // logs first seen now, whose activations count from their start
    };
    static const SessionWindow *findWindow(const BrowserSessions::Answer &answer, const LogWindow &at);
    static bool taken(const Browser &browser, const LogWindow &window);
    static QString folderKey(const BrowserSessions::Log &log);
    static double bornAt(const Browser &browser, const Look &look, const LogWindow &at);
    // Whether every window of the browser that came onto the desktop around a log window's birth
    // is one its logs hold: else the one that wrote it may be another than any seen in front.
    static bool openingsLogged(const Look &look, const struct timespec &from, quint64 logged);

    // The books the evidence is read against: the new file a log moved on to, which logs'
    // activations count from their start, the windows the logs closed, the window in front and
    // since when, when each log window appeared, and the activations the logs gained.
    static void followRewrittenLogs(Browser &browser, const BrowserSessions::Answer &answer);
    QSet<QString> countActivationsFrom(Browser &browser, const BrowserSessions::Answer &answer) const;
    static void forgetClosedWindows(Browser &browser, const BrowserSessions::Answer &answer);
    static void noteFront(Browser &browser, Look &look);
    static void noteNewWindows(Browser &browser, const Look &look);
    void noteActivations(Browser &browser, const Look &look) const;
    // The two kinds of evidence a match rests on, neither of which a private window can produce.
    // Each gives, when it told the front window apart at this look, the moment the log was first
    // seen to tell it.
    // An activation, which the browser writes only for its normal windows, that only this window
    // can have caused.
    static std::optional<double> matchByActivation(Browser &browser, const Look &look);
    // The window's title: a private window can show any title, so it counts only while every
    // window of the browser is one its logs hold, and names the page of the one log window not
    // matched yet, shown by no other window, for the browser's write delay.
    std::optional<double> matchByOwnTitle(Browser &browser, const Look &look) const;
    // The log window not matched yet whose page has the screen's title, shown by no other window,
    // while every window of the browser is one its logs hold.
    std::optional<LogWindow> windowTitled(const Browser &browser, const Look &look) const;
    // Whether the browser's windows on screen (the front one and `others`) are as many as its logs
    // hold, and no window the logs hold has left the screen unwritten: then none of them is private.
    bool everyWindowLogged(const Browser &browser, const Look &look, const QStringList &others) const;
    // The log windows of the running browser's start that its logs no longer hold: windows the
    // browser wrote as closed (it keeps a profile's last window when it closes, for a restore).
    static void noteLogClosings(Browser &browser, const BrowserSessions::Answer &answer);
    // Evidence against a new match: the window's title keeps disagreeing with the log's for the
    // page. True while nothing of the window may be answered (the match is undone past the delay).
    static bool titleDisproves(Browser &browser, const Look &look, Watch &watch, const QString &watchKey,
                               const SessionTab &tab);
    static void stillUndetermined(Browser &browser, const Screen &screen);
    // The matched window's page, in the active-tab answer's format.
    QString pageAnswer(Browser &browser, const Look &look, const LogWindow &matched, std::optional<double> learnedFrom,
                       const QString &undetermined);
    void noteShown(Browser &browser, quint32 window, const QString &title);
    Consent m_consent;
    FocusedTitle m_focusedTitle;
    BrowserSessions m_sessions;
    Clock m_clock;
    WallClock m_wallClock;
    struct timespec m_createdAt {};
    QHash<QString, Browser> m_browsers;
    // When the asker last said it was not looking, and that moment on the wall clock (fine: a
    // browser whose start the coarse file times put at that very moment counts as started before).
    std::optional<double> m_notLookingAt;
    struct timespec m_notLookingWall {};
    // The title each address was answered with, the most recent last: a page whose log keeps no
    // title is known by it (a window restored after a crash).
    QHash<QString, QString> m_titles;
    QList<QString> m_titlesOrder;
};

// Answers what the test queued, per browser, and records what it was asked.
class FakeScriptRunner final : public ScriptRunner {
public:
    bool compiles = true;
    QHash<QString, QList<Outcome>> answers; // bundle id -> answers, used front first
    QList<QString> compiled;                // sources, in order
    QList<QString> ran;                     // bundle ids, in order

    std::shared_ptr<const CompiledScript> compile(const QString &source) override;
    Outcome run(const CompiledScript &script, const QString &bundleID) override;
};

} // namespace pellmora
