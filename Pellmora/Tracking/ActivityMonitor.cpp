#include "Tracking/ActivityMonitor.h"

#include "Core/ProjectDetection.h"
#include "Core/Settings.h"
#include "Core/TextTools.h"
#include "Platform/Settings.h"
#include "Platform/Workspace.h"
#include "Storage/Database.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <time.h>

namespace pellmora {

namespace {

const QString kSleep = QStringLiteral("sleep");
const QString kDisplay = QStringLiteral("display");
const QString kSession = QStringLiteral("session");
const QString kLock = QStringLiteral("lock");

// Input within this many seconds proves the user is back after a missed wake.
constexpr double recentInput = 3.0;
// A browser's own window bounds and the window server's may differ by this much.
constexpr double boundsTolerance = 6.0;

// With the desktop gone (its compositor killed), the window in front was seen up to the
// desktop's last sign of life, not up to when the program noticed, whichever step of a tick
// notices first. A sighting long past says nothing of the window in front.
constexpr double longestUnseenDesktop = 30.0;
Timestamp endOfSight(Timestamp at, Timestamp now)
{
    if (const std::optional<double> ago = DesktopSightings::secondsSinceLastWhileGone(); ago && *ago <= longestUnseenDesktop)
        return std::min(at, now - *ago);
    return at;
}

QString keyOf(const CaptureApp &app)
{
    if (!app.id.isEmpty())
        return app.id;
    if (!app.name.isEmpty())
        return app.name;
    return QStringLiteral("unknown");
}

QString nameOf(const CaptureApp &app, const QString &fallback)
{
    return withoutInvisibleMarks(app.name.isEmpty() ? fallback : app.name);
}

std::optional<QString> cutURL(const QString &url)
{
    if (url.isEmpty())
        return std::nullopt;
    return text::leftCharacters(url, ActivityMonitor::maxURLLength);
}

std::optional<QString> domainOf(const QString &url)
{
    if (url.isEmpty())
        return std::nullopt;
    return URLTools::domain(url);
}

bool boundsMatch(const QRectF &a, const QRectF &b)
{
    return std::abs(a.left() - b.left()) <= boundsTolerance && std::abs(a.top() - b.top()) <= boundsTolerance
        && std::abs(a.width() - b.width()) <= boundsTolerance && std::abs(a.height() - b.height()) <= boundsTolerance;
}

} // namespace

// ---- Clocks ---------------------------------------------------------------------------------

Timestamp SystemMonitorClock::now()
{
    return Timestamp::now();
}

double SystemMonitorClock::monotonic()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SystemMonitorClock::sinceBoot()
{
    timespec ts {};
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return monotonic();
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

FakeMonitorClock::FakeMonitorClock(Timestamp start, double monotonicStart)
    : m_wall(start)
    , m_mono(monotonicStart)
    , m_boot(monotonicStart)
{
}

Timestamp FakeMonitorClock::now()
{
    std::lock_guard lock(m_mutex);
    return m_wall;
}

double FakeMonitorClock::monotonic()
{
    std::lock_guard lock(m_mutex);
    return m_mono;
}

double FakeMonitorClock::sinceBoot()
{
    std::lock_guard lock(m_mutex);
    return m_boot;
}

void FakeMonitorClock::advance(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_wall += seconds;
    m_mono += seconds;
    m_boot += seconds;
}

void FakeMonitorClock::sleep(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_wall += seconds;
    m_boot += seconds;
}

void FakeMonitorClock::setWall(Timestamp wall)
{
    std::lock_guard lock(m_mutex);
    m_wall = wall;
}

// ---- Construction ---------------------------------------------------------------------------

ActivityMonitor &ActivityMonitor::shared()
{
    static ActivityMonitor *monitor =
        new ActivityMonitor(Database::shared(), std::make_shared<DesktopCaptureSources>());
    return *monitor;
}

Timestamp ActivityMonitor::distantFuture()
{
    // 4001-01-01 00:00 UTC.
    return Timestamp::fromSecondsSince1970(64092211200.0);
}

ActivityMonitor::ActivityMonitor(Database &database, std::shared_ptr<CaptureSources> sources,
                                 std::shared_ptr<MonitorClock> clock)
    : ActivityMonitor(database, std::move(sources), std::move(clock), Options {})
{
}

ActivityMonitor::ActivityMonitor(Database &database, std::shared_ptr<CaptureSources> sources,
                                 std::shared_ptr<MonitorClock> clock, Options options)
    : m_database(database)
    , m_sources(sources ? std::move(sources) : std::make_shared<UnavailableCaptureSources>())
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemMonitorClock>())
    , m_options(options)
    , m_deletionsSeen(database.deletionCount())
    , m_wipesSeen(database.wipeCount())
{
}

ActivityMonitor::~ActivityMonitor()
{
    m_sources->unsubscribe();
    stopTimer();
    // Whatever is still queued finds the loop stopped and does nothing.
    m_queue.sync([this] { m_stopped = true; });
}

const QSet<QString> &ActivityMonitor::lockScreenApps()
{
    static const QSet<QString> apps {
        QStringLiteral("xscreensaver"),        QStringLiteral("light-locker"),
        QStringLiteral("i3lock"),              QStringLiteral("xsecurelock"),
        QStringLiteral("slock"),               QStringLiteral("xlock"),
        QStringLiteral("gnome-screensaver"),   QStringLiteral("cinnamon-screensaver"),
        QStringLiteral("mate-screensaver"),    QStringLiteral("xfce4-screensaver"),
        QStringLiteral("kscreenlocker_greet"), QStringLiteral("lightdm-gtk-greeter"),
        QStringLiteral("gdm-greeter"),
    };
    return apps;
}

const QSet<QString> &ActivityMonitor::transientSystemUI()
{
    static const QSet<QString> apps {
        QStringLiteral("polkit-gnome-authentication-agent-1"),
        QStringLiteral("polkit-kde-authentication-agent-1"),
        QStringLiteral("org.kde.polkit-kde-authentication-agent-1"),
        QStringLiteral("lxpolkit"),
        QStringLiteral("mate-polkit"),
        QStringLiteral("xfce-polkit"),
        QStringLiteral("gcr-prompter"),
    };
    return apps;
}

// ---- Public operations ----------------------------------------------------------------------

void ActivityMonitor::start()
{
    m_queue.async([this] {
        if (m_running)
            return;
        m_running = true;
        m_stopped = false;
        registerObservers();
        if (m_options.timer)
            startTimer();
    });
}

void ActivityMonitor::pause(std::optional<Timestamp> until)
{
    m_queue.async([this, until] {
        m_pausedUntil = until;
        if (m_stopped) {
            publish(TrackingState::paused);
            return;
        }
        tick();
    });
}

void ActivityMonitor::stop()
{
    // The queue's ticking can be stopped from the queue itself.
    m_queue.sync([this] {
        stopTimer();
        m_running = false;
        m_stopped = true;
        // Stopped on waking from a long hold-up (the program resumed to be ended, its desktop
        // gone): what came after the last look was not seen.
        if (unseenSinceLastLook(m_clock->sinceBoot()))
            closeAtLastSight();
        closeCurrent(m_clock->now());
        closeAllAlongside(m_clock->now(), m_clock->monotonic());
        publish(TrackingState::paused);
    });
}

QList<ActivitySession> ActivityMonitor::sessions(Timestamp from, Timestamp to)
{
    return m_queue.syncResult([&] {
        QList<ActivitySession> result = sessionsOnQueue(from, to);
        m_readEnded = m_clock->sinceBoot();
        return result;
    });
}

void ActivityMonitor::readSessions(Timestamp from, Timestamp to,
                                   const std::function<void(const StoredSessionRow &)> &row,
                                   const std::function<void(const ActivitySession &)> &open,
                                   const std::function<void(qint64)> &expect)
{
    std::exception_ptr failure;
    m_queue.sync([&] {
        try {
            readOnQueue(from, to, row, open, expect);
        } catch (...) {
            failure = std::current_exception();
        }
        m_readEnded = m_clock->sinceBoot();
    });
    if (failure)
        std::rethrow_exception(failure);
}

TrackingState ActivityMonitor::trackingState() const
{
    std::lock_guard lock(m_lock);
    return m_publishedState;
}

std::optional<Timestamp> ActivityMonitor::pausedUntil() const
{
    std::lock_guard lock(m_lock);
    return m_publishedPausedUntil;
}

bool ActivityMonitor::nothingInFront() const
{
    std::lock_guard lock(m_lock);
    return m_publishedNothingInFront;
}

std::optional<LiveActivity> ActivityMonitor::live() const
{
    std::lock_guard lock(m_lock);
    return m_publishedLive;
}

QList<LiveActivity> ActivityMonitor::liveAlongside() const
{
    std::lock_guard lock(m_lock);
    return m_publishedAlongside;
}

// ---- Timer and events -----------------------------------------------------------------------

void ActivityMonitor::startTimer()
{
    if (m_ticking)
        return;
    m_ticking = true;
    using namespace std::chrono;
    // The queue itself waits for the tick: one wake-up every 2 seconds instead of a timer
    // thread's and then the queue's.
    m_queue.startTicking(duration_cast<steady_clock::duration>(duration<double>(m_options.firstTickDelay)),
        duration_cast<steady_clock::duration>(duration<double>(m_options.sampleInterval)), [this] {
            if (!m_stopped)
                tick();
        });
}

void ActivityMonitor::stopTimer()
{
    m_queue.stopTicking();
    m_ticking = false;
}

void ActivityMonitor::registerObservers()
{
    if (m_observing)
        return;
    m_observing = true;
    // The sources drop the handler in our destructor, before the queue goes. A coming sleep is
    // handled before the notice returns, so the open sessions are written first.
    m_sources->subscribe([this](CaptureEvent event) {
        if (event == CaptureEvent::willSleep && !m_queue.isCurrent())
            m_queue.sync([&] { handle(event); });
        else
            m_queue.async([this, event] { handle(event); });
    });
}

void ActivityMonitor::handle(CaptureEvent event)
{
    if (m_stopped)
        return;
    switch (event) {
    case CaptureEvent::activated: break;
    case CaptureEvent::willSleep:
        m_awayReasons.insert(kSleep);
        m_awaySince = m_clock->monotonic();
        break;
    case CaptureEvent::didWake: m_awayReasons.remove(kSleep); break;
    case CaptureEvent::screensSlept:
        m_awayReasons.insert(kDisplay);
        m_awaySince = m_clock->monotonic();
        break;
    case CaptureEvent::screensWoke: m_awayReasons.remove(kDisplay); break;
    case CaptureEvent::sessionResigned: m_awayReasons.insert(kSession); break;
    case CaptureEvent::sessionActivated: m_awayReasons.remove(kSession); break;
    case CaptureEvent::screenLocked: m_awayReasons.insert(kLock); break;
    case CaptureEvent::screenUnlocked: m_awayReasons.remove(kLock); break;
    case CaptureEvent::missedSwitch: m_sources->notLooking(); break;
    }
    tick();
}

// ---- The tick -------------------------------------------------------------------------------

void ActivityMonitor::tick()
{
    tick(m_clock->now(), m_clock->monotonic());
}

void ActivityMonitor::tick(Timestamp now, double mono)
{
    // The wall clock went back: end what is open at its last sighting rather than store rows
    // that end before they start; new sessions open at the new time.
    if (m_lastTickWall && now < *m_lastTickWall)
        closeAtLastSight();
    m_lastTickWall = now;
    // A tick held up past its time did not see what was in front meanwhile: the browsers hear of
    // it, whatever held it up. Held up by no work of the program's own (a stopped process, a
    // frozen machine, a suspend nobody announced), what it saw last ends where it saw it, and
    // what is there now starts afresh, media included.
    const double boot = m_clock->sinceBoot();
    if (m_lastLook && boot - *m_lastLook > m_options.sampleInterval + lateLook)
        m_sources->notLooking();
    if (unseenSinceLastLook(boot)) {
        closeAtLastSight();
        m_lastAlongsideCheck.reset();
    }
    m_lastLook = boot;
    noticeDeletions();
    // Sessions a failed write kept are tried again now and then, even when nothing else is written.
    if (m_database.hasUnsaved() && (!m_lastUnsavedTry || mono - *m_lastUnsavedTry >= flushInterval)) {
        m_lastUnsavedTry = mono;
        m_database.writeUnsaved();
    }

    // 1. Pause.
    if (m_pausedUntil) {
        if (*m_pausedUntil > now) {
            m_sources->notLooking();
            closeAllAlongside(now, mono);
            closeCurrent(now);
            publish(TrackingState::paused);
            return;
        }
        m_pausedUntil.reset();
    }

    // 2, 3. Idle time and the frontmost application.
    const double idle = m_sources->secondsSinceLastInput();
    const std::optional<CaptureApp> front = m_sources->frontmostApplication();
    const std::optional<QString> key = front ? std::optional<QString>(keyOf(*front)) : std::nullopt;
    const bool lockScreenInFront = key && lockScreenApps().contains(*key);

    // 4. Fresh input outlives a missed wake; a lock or an inactive session is not left this way.
    // Input from before the sleep notice (closing the lid) is not fresh.
    if (!m_awayReasons.isEmpty() && idle < recentInput && key && !lockScreenInFront
        && (!m_awaySince || mono - idle > *m_awaySince)) {
        m_awayReasons.remove(kSleep);
        m_awayReasons.remove(kDisplay);
    }

    // 5. Away.
    if (!m_awayReasons.isEmpty() || lockScreenInFront) {
        const bool screenOnly = std::all_of(m_awayReasons.cbegin(), m_awayReasons.cend(),
                                            [](const QString &r) { return r == kLock || r == kDisplay; });
        if (screenOnly)
            refreshAlongsideIfDue(now, mono, std::nullopt, false);
        else
            closeAllAlongside(now, mono);
        m_sources->notLooking();
        closeCurrent(now);
        publish(TrackingState::away);
        return;
    }

    // 6. Nothing in front.
    if (!front) {
        refreshAlongsideIfDue(now, mono, std::nullopt, true);
        closeCurrent(now);
        publish(TrackingState::idle, true);
        return;
    }

    // 7. Alongside media before the idle test, so the video sets are fresh.
    refreshAlongsideIfDue(now, mono, front, true);

    // 8. Idle, unless the front application plays video the user watches.
    Settings &settings = m_options.settings ? *m_options.settings : Settings::shared();
    const double threshold = std::max(settings.integer(QString::fromLatin1(SettingsKey::idleMinutes)), 1) * 60.0;
    if (idle >= threshold) {
        if (m_appsPlayingVideo.contains(*key) && !m_appsWatchedAlongside.contains(*key)) {
            m_lastPassiveEngagement = now;
        } else {
            Timestamp lastActive = now - idle;
            if (m_lastPassiveEngagement && *m_lastPassiveEngagement > lastActive)
                lastActive = *m_lastPassiveEngagement;
            m_sources->notLooking();
            closeCurrent(std::min(lastActive, now));
            publish(TrackingState::idle);
            return;
        }
    }

    // 9. A system prompt or one of Pellmora's tray panels in front for a moment does not split
    // the session.
    if (m_current && (front->passing || transientSystemUI().contains(*key))) {
        m_current->lastSeen = now;
        publish(TrackingState::tracking);
        return;
    }

    // 10, 11. Same activity: extend, and write at most every flushInterval.
    const ActivitySample sample = makeSample(*front, *key);
    // Two undetermined windows look alike ("Private Browsing") but are not one session: either
    // may turn out to be a normal window.
    const bool sameWindow = m_sampleWindow == m_currentWindow || !(m_currentUndetermined || m_sampleUndetermined);
    if (m_current && m_current->sample == sample && sameWindow) {
        m_current->lastSeen = now;
        m_currentUndetermined = m_sampleUndetermined;
        m_currentWindow = m_sampleWindow;
        if (!m_lastFlush || mono - *m_lastFlush >= flushInterval)
            flush(mono);
        publish(TrackingState::tracking);
        return;
    }

    // A browser's session file gives a page's address a few seconds after its title reached the
    // screen: the open session of that title takes the address, written or not. A browser window
    // that could not be told from a private one yet gives its session what it turned out to show.
    const bool sameApp = m_current && m_current->sample.kind == sample.kind
        && m_current->sample.bundleID == sample.bundleID && m_current->sample.appName == sample.appName;
    const bool lateAddress = sameApp && !m_current->sample.url && sample.url && m_current->sample.title == sample.title
        && m_current->sample.project == sample.project;
    const bool learnedWindow = sameApp && m_currentUndetermined && m_sampleLearned && m_sampleWindow == m_currentWindow;
    if ((lateAddress && !m_currentUndetermined) || learnedWindow) {
        m_current->sample = sample;
        m_current->lastSeen = now;
        m_currentUndetermined = false;
        m_currentWindow = m_sampleWindow;
        if (m_current->rowID)
            m_database.updateSample(*m_current->rowID, sample, now);
        publish(TrackingState::tracking);
        return;
    }

    // 12. A new activity.
    closeCurrent(now);
    m_current = LiveActivity { sample, now, now, std::nullopt };
    m_currentUndetermined = m_sampleUndetermined;
    m_currentWindow = m_sampleWindow;
    publish(TrackingState::tracking);
}

void ActivityMonitor::closeCurrent(Timestamp at)
{
    if (!m_current)
        return;
    const LiveActivity session = *m_current;
    m_current.reset();
    const Timestamp end = std::max(endOfSight(at, m_clock->now()), session.start);
    if (!session.rowID) {
        if (end - session.start >= shortestFocusSession)
            m_database.insertOrKeep(session.sample, session.start, end);
    } else {
        m_database.updateEndOrKeep(*session.rowID, end);
    }
}

void ActivityMonitor::closeAtLastSight()
{
    if (m_current)
        closeCurrent(m_current->lastSeen);
    for (const Alongside &session : std::as_const(m_alongside))
        closeAlongside(session, session.live.lastSeen, session.lastSeenMono);
    m_alongside.clear();
    m_appsWatchedAlongside.clear();
}

bool ActivityMonitor::unseenSinceLastLook(double sinceBoot) const
{
    if (!m_lastLook)
        return false;
    // Due a period after the last look; held up behind a read of the sessions (a long export,
    // a month of a big history), when that read ended: the program's own work is no hold-up.
    const double due = std::max(*m_lastLook + m_options.sampleInterval, m_readEnded.value_or(0.0));
    return sinceBoot - due > lateLook;
}

void ActivityMonitor::noticeDeletions()
{
    // Read in this order: a deletion of everything counts as such before it counts as a deletion.
    const quint64 deletions = m_database.deletionCount();
    if (deletions == m_deletionsSeen)
        return;
    const quint64 wipes = m_database.wipeCount();
    const Timestamp deletedAt = m_database.lastDeletionAt();
    const bool everything = wipes != m_wipesSeen;
    m_deletionsSeen = deletions;
    m_wipesSeen = wipes;
    // The time after the deletion is kept in a new row from the moment of the deletion, not from
    // the last sighting, which lies up to a check before it; after everything was deleted, no
    // open session brings back time from before.
    auto restart = [&](LiveActivity &live) {
        if (!everything && (!live.rowID || m_database.hasRow(*live.rowID)))
            return;
        live.start = std::max(live.start, deletedAt);
        live.lastSeen = std::max(live.lastSeen, live.start);
        live.rowID.reset();
    };
    if (m_current)
        restart(*m_current);
    for (Alongside &session : m_alongside)
        restart(session.live);
}

void ActivityMonitor::flush(double mono)
{
    if (!m_current)
        return;
    if (!m_current->rowID)
        m_current->rowID = m_database.insert(m_current->sample, m_current->start, m_current->lastSeen);
    else
        m_database.updateEnd(*m_current->rowID, m_current->lastSeen);
    // Flushes happen only at a tick that has just seen the session.
    m_lastFlush = mono;
}

void ActivityMonitor::publish(TrackingState state, bool nothingInFront)
{
    const std::optional<LiveActivity> live = m_current;
    const std::optional<Timestamp> pausedUntil = m_pausedUntil;
    QList<LiveActivity> alongside;
    alongside.reserve(m_alongside.size());
    for (const Alongside &a : std::as_const(m_alongside))
        alongside.append(a.live);
    // Watching before listening, oldest first; the rest only makes the order repeatable.
    std::sort(alongside.begin(), alongside.end(), [](const LiveActivity &a, const LiveActivity &b) {
        const auto ka = std::make_tuple(rawValue(a.sample.kind), a.start.secondsSince1970());
        const auto kb = std::make_tuple(rawValue(b.sample.kind), b.start.secondsSince1970());
        if (ka != kb)
            return ka < kb;
        return std::tie(a.sample.bundleID, a.sample.title) < std::tie(b.sample.bundleID, b.sample.title);
    });

    const Status status {state, nothingInFront, pausedUntil, live ? live->rowID : std::nullopt, m_database.savingState()};
    std::function<void()> tell;
    {
        std::lock_guard lock(m_lock);
        m_publishedLive = live;
        m_publishedAlongside = std::move(alongside);
        m_publishedState = state;
        m_publishedPausedUntil = pausedUntil;
        m_publishedNothingInFront = nothingInFront;
        if (m_statusObserver && status != m_toldStatus) {
            m_toldStatus = status;
            tell = m_statusObserver;
        }
    }
    if (tell)
        tell();
}

void ActivityMonitor::setStatusObserver(std::function<void()> observer)
{
    std::lock_guard lock(m_lock);
    m_statusObserver = std::move(observer);
    m_toldStatus.reset();
}

// ---- Samples --------------------------------------------------------------------------------

ActivitySample ActivityMonitor::makeSample(const CaptureApp &app, const QString &key)
{
    ActivitySample sample;
    sample.bundleID = key;
    sample.appName = nameOf(app, key);
    sample.kind = SessionKind::focus;

    QString title;
    QString url;
    m_sampleUndetermined = false;
    m_sampleLearned = false;
    m_sampleWindow = 0;
    if (const std::optional<CaptureTab> tab = m_sources->activeTab(key)) {
        m_sampleUndetermined = tab->undetermined;
        m_sampleLearned = tab->learned;
        m_sampleWindow = tab->window;
        if (tab->isPrivate) {
            title = QString::fromLatin1(privateBrowsingTitle);
        } else {
            title = tab->title;
            url = tab->url;
        }
    } else {
        // Bounded as read (windowTitle): a page sets its window's title freely, up to the 64 KB a
        // read takes.
        title = windowTitle(app.pid);
        if (m_sources->isScriptableBrowser(key) || m_sources->isTitleOnlyBrowser(key))
            title = m_sources->stripBrowserName(title, sample.appName);
    }

    sample.title = TitleCleaner::removingAppName(TitleCleaner::clean(title), sample.appName);
    sample.url = cutURL(url);
    sample.domain = domainOf(url);
    sample.project = ProjectDetector::detect(sample.bundleID, sample.appName, sample.title);
    return sample;
}

QString ActivityMonitor::windowTitle(pid_t pid)
{
    // A window system held by another client (a screenshot tool grabbing the X server) answers
    // nothing for a while: that is no new title, and the open session goes on.
    const TitleReading read = m_sources->focusedWindowTitle(pid);
    if (!read.answered)
        return m_lastTitles.value(pid);
    // Only the few processes in front or alongside are asked; the list is dropped now and then
    // so ended ones do not pile up.
    if (m_lastTitles.size() >= 64 && !m_lastTitles.contains(pid))
        m_lastTitles.clear();
    const QString title = TitleCleaner::bounded(read.title.value_or(QString()));
    m_lastTitles.insert(pid, title);
    return title;
}

// ---- Alongside sessions ---------------------------------------------------------------------

void ActivityMonitor::refreshAlongsideIfDue(Timestamp now, double mono, const std::optional<CaptureApp> &frontmost,
                                            bool allowWatching)
{
    if (m_lastAlongsideCheck && mono - *m_lastAlongsideCheck < alongsideInterval)
        return;
    m_lastAlongsideCheck = mono;

    const QSet<QString> audio = m_sources->appsPlayingAudio();
    const QSet<QString> video = allowWatching ? m_sources->appsShowingVideo() : QSet<QString> {};
    m_appsPlayingVideo = video;

    const QList<ActivitySample> detected = detectAlongside(frontmost, audio, video);
    m_appsWatchedAlongside.clear();
    for (const ActivitySample &s : detected) {
        if (s.kind == SessionKind::watching)
            m_appsWatchedAlongside.insert(s.bundleID);
    }
    const QSet<ActivitySample> seen(detected.cbegin(), detected.cend());

    for (auto it = m_alongside.begin(); it != m_alongside.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        closeAlongside(it.value(), now, mono);
        it = m_alongside.erase(it);
    }

    for (const ActivitySample &s : detected) {
        auto it = m_alongside.find(s);
        if (it != m_alongside.end()) {
            it->live.lastSeen = now;
            it->lastSeenMono = mono;
        } else {
            m_alongside.insert(s, Alongside { LiveActivity { s, now, now, std::nullopt }, mono, mono });
        }
    }

    if (!m_lastAlongsideFlush || mono - *m_lastAlongsideFlush >= flushInterval)
        flushAlongside(mono);
}

void ActivityMonitor::closeAlongside(const Alongside &session, Timestamp at, double mono)
{
    const LiveActivity &live = session.live;
    const Timestamp end = std::max(at, live.start);
    if (!live.rowID) {
        // How long it ran is the monotonic clock's call; the row gets the wall times.
        if (mono - session.startMono >= alongsideMinimum && end > live.start)
            m_database.insertOrKeep(live.sample, live.start, end);
    } else {
        m_database.updateEndOrKeep(*live.rowID, end);
    }
}

void ActivityMonitor::closeAllAlongside(Timestamp at, double mono)
{
    for (const Alongside &session : std::as_const(m_alongside))
        closeAlongside(session, at, mono);
    m_alongside.clear();
    m_appsWatchedAlongside.clear();
}

void ActivityMonitor::flushAlongside(double mono)
{
    for (Alongside &session : m_alongside) {
        if (session.lasted() < alongsideMinimum)
            continue;
        LiveActivity &live = session.live;
        if (!live.rowID)
            live.rowID = m_database.insert(live.sample, live.start, live.lastSeen);
        else
            m_database.updateEnd(*live.rowID, live.lastSeen);
    }
    m_lastAlongsideFlush = mono;
}

QList<ActivitySample> ActivityMonitor::detectAlongside(const std::optional<CaptureApp> &frontmost,
                                                       const QSet<QString> &audio, const QSet<QString> &video)
{
    QList<ActivitySample> samples;
    QStringList ids = (audio | video).values();
    if (ids.isEmpty())
        return samples;
    std::sort(ids.begin(), ids.end());
    const QList<CaptureScreenWindow> screen = video.isEmpty() ? QList<CaptureScreenWindow> {} : m_sources->visibleWindows();

    for (const QString &id : std::as_const(ids)) {
        const std::optional<CaptureApp> app = m_sources->runningApplication(id);
        if (!app)
            continue;
        const bool isFocused = frontmost && frontmost->pid == app->pid;
        const QString appName = nameOf(*app, id);
        if (m_sources->isScriptableBrowser(id)) {
            samples += browserAlongside(*app, appName, isFocused, video.contains(id), audio.contains(id), screen);
            continue;
        }
        if (isFocused)
            continue;
        const bool onScreen = std::any_of(screen.cbegin(), screen.cend(),
                                          [&](const CaptureScreenWindow &w) { return w.pid == app->pid; });
        SessionKind kind;
        if (video.contains(id) && onScreen)
            kind = SessionKind::watching;
        else if (audio.contains(id))
            kind = SessionKind::listening;
        else
            continue;
        QString title = TitleCleaner::removingAppName(
            TitleCleaner::clean(windowTitle(app->pid)), appName);
        if (title == appName)
            title.clear();
        ActivitySample s;
        s.bundleID = id;
        s.appName = appName;
        s.title = title;
        s.kind = kind;
        samples.append(s);
    }
    return samples;
}

QList<ActivitySample> ActivityMonitor::browserAlongside(const CaptureApp &app, const QString &appName, bool isFocused,
                                                        bool playsVideo, bool playsAudio,
                                                        const QList<CaptureScreenWindow> &screen)
{
    const std::optional<QList<CaptureBrowserWindow>> windows = m_sources->browserWindows(app.id);
    if (!windows || windows->isEmpty())
        return {};

    auto sampleOf = [&](const CaptureTab &tab, SessionKind kind) {
        ActivitySample s;
        s.bundleID = app.id;
        s.appName = appName;
        s.title = TitleCleaner::clean(tab.title);
        s.url = cutURL(tab.url);
        s.domain = domainOf(tab.url);
        s.kind = kind;
        return QList<ActivitySample> { s };
    };

    QList<const CaptureBrowserWindow *> candidates;
    for (qsizetype i = 0; i < windows->size(); ++i) {
        const CaptureBrowserWindow &w = windows->at(i);
        if (w.isPrivate || (isFocused && i == 0))
            continue;
        candidates.append(&w);
    }
    const std::optional<QString> focusedURL =
        isFocused ? std::optional<QString>(windows->first().activeTab.url) : std::nullopt;

    if (playsVideo) {
        const CaptureBrowserWindow *best = nullptr;
        int bestScore = 0;
        for (const CaptureBrowserWindow *w : std::as_const(candidates)) {
            auto match = std::find_if(screen.cbegin(), screen.cend(), [&](const CaptureScreenWindow &s) {
                return s.pid == app.pid && boundsMatch(s.bounds, w->bounds);
            });
            if (match == screen.cend())
                continue;
            const int score = (m_sources->isMediaURL(w->activeTab.url) ? 2 : 0) + (match->isFrontOnDisplay ? 1 : 0);
            if (score > bestScore) {
                best = w;
                bestScore = score;
            }
        }
        if (best)
            return sampleOf(best->activeTab, SessionKind::watching);
        if (isFocused)
            return {};
    }

    if (!playsAudio)
        return {};

    const CaptureTab *firstKept = nullptr;
    for (const CaptureBrowserWindow &w : *windows) {
        if (w.isPrivate)
            continue;
        for (const CaptureTab &tab : w.tabs) {
            if (focusedURL && tab.url == *focusedURL)
                continue;
            if (!m_sources->isMediaURL(tab.url))
                continue;
            if (tab.url == w.activeTab.url)
                return sampleOf(tab, SessionKind::listening);
            if (!firstKept)
                firstKept = &tab;
        }
    }
    if (firstKept)
        return sampleOf(*firstKept, SessionKind::listening);
    if (!isFocused && !candidates.isEmpty())
        return sampleOf(candidates.first()->activeTab, SessionKind::listening);
    return {};
}

// ---- Reading --------------------------------------------------------------------------------

QList<LiveActivity> ActivityMonitor::openOnQueue() const
{
    QList<LiveActivity> open;
    if (m_current)
        open.append(*m_current);
    for (const Alongside &a : std::as_const(m_alongside)) {
        if (a.lasted() >= alongsideMinimum)
            open.append(a.live);
    }
    return open;
}

void ActivityMonitor::readOnQueue(Timestamp from, Timestamp to,
                                  const std::function<void(const StoredSessionRow &)> &visit,
                                  const std::function<void(const ActivitySession &)> &visitOpen,
                                  const std::function<void(qint64)> &expect)
{
    // As sessionsOnQueue(): stored rows, a written open session's row reaching as far as the
    // open session, then the open sessions without a row.
    noticeDeletions();
    const QList<LiveActivity> open = openOnQueue();
    QHash<qint64, Timestamp> reaches;
    for (const LiveActivity &live : std::as_const(open)) {
        if (!(live.lastSeen > from && live.start < to) || !live.rowID)
            continue;
        auto at = reaches.find(*live.rowID);
        if (at == reaches.end())
            reaches.insert(*live.rowID, live.lastSeen);
        else if (live.lastSeen > *at)
            *at = live.lastSeen;
    }
    const auto expectAll = [&](qint64 stored) {
        if (expect)
            expect(stored + open.size());
    };
    m_database.readRows(from, to, [&](const StoredSessionRow &row) {
        // Row ids are unique: once the few open rows are passed, no lookup is left to make.
        const auto at = reaches.isEmpty() ? reaches.constEnd() : reaches.constFind(row.id);
        if (at == reaches.constEnd()) {
            visit(row);
            return;
        }
        StoredSessionRow extended = row;
        extended.end = std::max(extended.end, *at);
        reaches.erase(at);
        visit(extended);
    }, expectAll);
    qint64 nextTemporary = -1;
    for (const LiveActivity &live : std::as_const(open)) {
        if (!(live.lastSeen > from && live.start < to) || live.rowID)
            continue;
        if (!(live.lastSeen > live.start))
            continue;
        visitOpen(ActivitySession::from(live.sample, nextTemporary--, live.start, live.lastSeen));
    }
}

QList<ActivitySession> ActivityMonitor::sessionsOnQueue(Timestamp from, Timestamp to)
{
    noticeDeletions();
    QList<ActivitySession> result = m_database.sessions(from, to);

    const QList<LiveActivity> open = openOnQueue();

    const qsizetype stored = result.size();
    qint64 nextTemporary = -1;
    for (const LiveActivity &live : std::as_const(open)) {
        if (!(live.lastSeen > from && live.start < to))
            continue;
        if (!live.rowID) {
            if (!(live.lastSeen > live.start))
                continue;
            result.append(ActivitySession::from(live.sample, nextTemporary--, live.start, live.lastSeen));
            continue;
        }
        for (qsizetype i = 0; i < stored; ++i) {
            if (result[i].id == *live.rowID) {
                result[i].end = std::max(result[i].end, live.lastSeen);
                break;
            }
        }
    }
    return result;
}

} // namespace pellmora
