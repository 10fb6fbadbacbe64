#include "App/AppModel.h"

#include "Analytics/SessionSource.h"
#include "App/LaunchAtLogin.h"
#include "Core/Permissions.h"
#include "Optimizer/Optimizer.h"
#include "Platform/AppEvents.h"
#include "Platform/Settings.h"
#include "Platform/WholeSecondTimer.h"
#include "Platform/Workspace.h"
#include "Storage/Database.h"
#include "System/ResourceRecorder.h"
#include "System/SystemMonitor.h"
#include "Tracking/ActivityMonitor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThreadPool>

namespace pellmora {

namespace {

AppModel::Capture systemCapture()
{
    AppModel::Capture c;
    c.trackingState = [] { return ActivityMonitor::shared().trackingState(); };
    c.pausedUntil = [] { return ActivityMonitor::shared().pausedUntil(); };
    c.live = [] { return ActivityMonitor::shared().live(); };
    c.liveAlongside = [] { return ActivityMonitor::shared().liveAlongside(); };
    c.nothingInFront = [] { return ActivityMonitor::shared().nothingInFront(); };
    c.pause = [](std::optional<Timestamp> until) { ActivityMonitor::shared().pause(until); };
    // On X11 every client may read the window list and titles: trusted while the server answers.
    // Under Wayland the compositor or shell tells them; GNOME only through Pellmora's extension.
    c.accessibilityTrusted = [] {
        return Workspace::shared().availability() != Workspace::Availability::Unavailable
            && Permissions::accessibilityRoute() == AccessibilityRoute::granted;
    };
    c.now = [] { return Timestamp::now(); };
    c.saving = [] { return Database::sharedSavingState(); };
    c.observeStatus = [](std::function<void()> observer) { ActivityMonitor::shared().setStatusObserver(std::move(observer)); };
    return c;
}

template <class T>
void fill(std::function<T> &member, const std::function<T> &fallback)
{
    if (!member)
        member = fallback;
}

} // namespace

AppModel &AppModel::shared()
{
    static AppModel *model = new AppModel({});
    return *model;
}

AppModel::AppModel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    const Capture system = systemCapture();
    Capture &c = m_deps.capture;
    // The loop's own status news come with the loop itself.
    if (!c.trackingState)
        fill(c.observeStatus, system.observeStatus);
    fill(c.trackingState, system.trackingState);
    fill(c.pausedUntil, system.pausedUntil);
    fill(c.live, system.live);
    fill(c.liveAlongside, system.liveAlongside);
    fill(c.nothingInFront, system.nothingInFront);
    fill(c.pause, system.pause);
    fill(c.accessibilityTrusted, system.accessibilityTrusted);
    fill(c.now, system.now);
    fill(c.saving, system.saving);

    Services &s = m_deps.services;
    fill(s.startCapture, std::function<void()>([] { ActivityMonitor::shared().start(); }));
    fill(s.startSystemMonitor, std::function<void()>([] {
             SystemMonitor &monitor = SystemMonitor::shared();
             if (monitor.timer())
                 return;
             monitor.scheduleTimer();
             monitor.refresh();
         }));
    fill(s.startOptimizer, std::function<void()>([] {
             Optimizer &optimizer = Optimizer::shared();
             optimizer.start();
             // The recorder reads the optimizer's set-up and hands it each reading.
             ResourceRecorder::shared().setOptimizer(&optimizer, &optimizer);
         }));
    fill(s.startRecorder, std::function<void()>([] { ResourceRecorder::shared().start(); }));
    fill(s.launchAtLoginSteps, std::function<void()>([] {
             LaunchAtLogin::enableOnFirstInstall();
             LaunchAtLogin::refreshAfterRename();
         }));
    fill(s.refreshBrowserPermissions, std::function<void()>([this] { refreshBrowserPermissions(); }));

    if (!m_deps.sessions)
        m_deps.sessions = std::make_shared<MonitorSessionSource>();
    m_today = std::make_unique<ReportStore>(RangeMode::day, true, m_deps.sessions, m_deps.reportEnvironment);
    m_dashboard = std::make_unique<ReportStore>(RangeMode::day, false, m_deps.sessions, m_deps.reportEnvironment);
    m_todayReport = m_today->report();
    connect(m_today.get(), &ReportStore::reportChanged, this, [this] { takeTodayReport(*m_today); });
    connect(m_dashboard.get(), &ReportStore::reportChanged, this, [this] { takeTodayReport(*m_dashboard); });
    m_accessibility = c.accessibilityTrusted();
}

void AppModel::takeTodayReport(const ReportStore &store)
{
    // The newest load of today's day wins, whichever store made it; the dashboard's counts only
    // while it shows the present day.
    if (&store != m_today.get() && (store.mode() != RangeMode::day || !store.isCurrent()))
        return;
    if (!store.report() || store.report() == m_todayReport)
        return;
    m_todayReport = store.report();
    Q_EMIT todayReportChanged();
}

AppModel::~AppModel()
{
    if (m_started && m_deps.capture.observeStatus)
        m_deps.capture.observeStatus(nullptr);
}

void AppModel::start()
{
    if (m_started)
        return;
    m_started = true;
    const Services &s = m_deps.services;
    s.startCapture();
    s.startSystemMonitor();
    s.startOptimizer();
    s.startRecorder();
    s.launchAtLoginSteps();
    m_today->reload();
    m_today->startAutoRefresh(60);

    m_statusTimer = std::make_unique<QTimer>();
    setWholeSecondInterval(*m_statusTimer, 2000);
    QPointer<AppModel> self(this);
    connect(m_statusTimer.get(), &QTimer::timeout, this, [self] {
        if (self)
            self->pollStatus();
    });
    m_statusTimer->start();
    if (const auto &observe = m_deps.capture.observeStatus) {
        // The loop's thread posts; the copy is taken here, on this thread's next turn.
        observe([self] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                if (self)
                    self->pollStatus();
            }, Qt::QueuedConnection);
        });
        connect(this, &AppModel::todayReportChanged, this, &AppModel::followStatus);
    }

    m_dataObserver = connect(&AppEvents::shared(), &AppEvents::activityDataDidChange, this, [self] {
        if (!self)
            return;
        self->m_today->reload();
        self->m_dashboard->reload();
    }, Qt::QueuedConnection);

    s.refreshBrowserPermissions();
}

void AppModel::pollStatus()
{
    const Capture &c = m_deps.capture;
    const bool trusted = c.accessibilityTrusted();
    if (trusted != m_accessibility) {
        m_accessibility = trusted;
        Q_EMIT accessibilityChanged();
    }
    setTrackingState(c.trackingState(), c.nothingInFront());
    setPausedUntil(c.pausedUntil());
    showFirstStoredSession();
    if (const SavingState saving = c.saving(); saving != m_saving) {
        m_saving = saving;
        Q_EMIT savingChanged();
    }
    followStatus();
    if (!m_menuPanelVisible)
        return;
    auto live = c.live();
    if (live != m_live) {
        m_live = std::move(live);
        Q_EMIT liveChanged();
    }
    auto alongside = c.liveAlongside();
    if (alongside != m_liveAlongside) {
        m_liveAlongside = std::move(alongside);
        Q_EMIT liveAlongsideChanged();
    }
}

void AppModel::showFirstStoredSession()
{
    // A day that has just begun (a first day, or after midnight) would look empty until the
    // stores' own refresh (the dashboard's every 30 s) while the loop has already stored what
    // the user does. Until the day holds a minute, each session the loop stores is loaded at
    // once (its first write may hold half a second), and then at each poll the figures follow
    // the loop: a load only when the day's sessions changed, stored or open. Once the day holds
    // a minute, the stores' own pace again.
    if (!m_todayReport || m_todayReport->total >= 60 || m_today->isLoading())
        return;
    const std::optional<LiveActivity> live = m_deps.capture.live();
    if (!live || !live->rowID)
        return;
    if (live->rowID != m_firstShownRow) {
        m_firstShownRow = live->rowID;
        AppEvents::shared().postActivityDataDidChange();
        return;
    }
    m_today->reloadIfChanged();
    if (m_dashboard->isOnScreen() && m_dashboard->isCurrent() && !m_dashboard->isLoading())
        m_dashboard->reloadIfChanged();
}

void AppModel::setMenuPanelVisible(bool visible)
{
    m_menuPanelVisible = visible;
    followStatus();
}

void AppModel::watchWhileShown(QObject *window)
{
    if (!window)
        return;
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this](QObject *gone) {
        m_shownWatched.remove(gone);
        followStatus();
    });
}

bool AppModel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && !m_shownWatched.contains(watched)) {
        m_shownWatched.insert(watched);
        pollStatus(); // what the window shows first is fresh
    } else if (event->type() == QEvent::Hide && m_shownWatched.remove(watched)) {
        followStatus();
    }
    return QObject::eventFilter(watched, event);
}

void AppModel::followStatus()
{
    if (!m_statusTimer || !m_deps.capture.observeStatus)
        return; // polled all the time
    // The first minute of a day follows the loop's writes at each poll (showFirstStoredSession).
    const auto live = m_deps.capture.live();
    const bool firstMinute = m_todayReport && m_todayReport->total < 60 && live && live->rowID;
    const bool looked = m_menuPanelVisible || !m_shownWatched.isEmpty() || firstMinute;
    if (looked && !m_statusTimer->isActive())
        m_statusTimer->start();
    else if (!looked && m_statusTimer->isActive())
        m_statusTimer->stop();
}

void AppModel::pause(std::optional<double> seconds)
{
    const Timestamp deadline = seconds ? m_deps.capture.now() + *seconds : ActivityMonitor::distantFuture();
    m_deps.capture.pause(deadline);
    setTrackingState(TrackingState::paused);
    setPausedUntil(deadline);
}

void AppModel::resume()
{
    m_deps.capture.pause(std::nullopt);
    setTrackingState(TrackingState::tracking);
    setPausedUntil(std::nullopt);
}

void AppModel::setTrackingState(TrackingState state, bool nothingInFront)
{
    nothingInFront = nothingInFront && state == TrackingState::idle;
    if (state == m_trackingState && nothingInFront == m_nothingInFront)
        return;
    m_trackingState = state;
    m_nothingInFront = nothingInFront;
    Q_EMIT trackingStateChanged();
}

void AppModel::setPausedUntil(const std::optional<Timestamp> &until)
{
    if (until == m_pausedUntil)
        return;
    m_pausedUntil = until;
    Q_EMIT pausedUntilChanged();
}

void AppModel::setBrowserPermissions(const QList<BrowserPermission> &list)
{
    if (list == m_browserPermissions)
        return;
    m_browserPermissions = list;
    Q_EMIT browserPermissionsChanged();
}

void AppModel::setRequestedSection(const std::optional<QString> &section)
{
    if (section == m_requestedSection)
        return;
    m_requestedSection = section;
    Q_EMIT requestedSectionChanged();
}

void AppModel::refreshBrowserPermissions()
{
    const QList<BrowserApp> browsers = Permissions::installedScriptableBrowsers();
    QPointer<AppModel> self(this);
    QThreadPool::globalInstance()->start([browsers, self] {
        QList<BrowserPermission> list;
        const BrowserProfiles::Environment env = BrowserProfiles::Environment::current();
        for (const BrowserApp &b : browsers)
            list.push_back(Permissions::browserPermission(b, Settings::shared(), env));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, list] {
            if (self)
                self->setBrowserPermissions(list);
        }, Qt::QueuedConnection);
    });
}

void AppModel::requestBrowserAccess(const BrowserApp &browser)
{
    // The user's "Allow" is the consent itself; the status then says whether the files can be read.
    QPointer<AppModel> self(this);
    const QString id = browser.bundleID;
    QThreadPool::globalInstance()->start([self, id] {
        const AutomationStatus answer = Permissions::automationStatus(id, true);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, answer] {
            if (answer == AutomationStatus::denied)
                Permissions::openPrivacyPane(QStringLiteral("Privacy_Automation"));
            if (self)
                self->refreshBrowserPermissions();
        }, Qt::QueuedConnection);
    });
}

} // namespace pellmora
