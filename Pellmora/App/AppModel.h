#pragma once

#include "Analytics/ReportStore.h"
#include "Core/Permissions.h"
#include "Core/Models.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace pellmora {

// The one observable object the windows read: the two report stores, the capture loop's
// published state copied every 2 seconds, and the permission flags. Starts every background part
// once per run. GUI thread only; each signal fires only on a real change.
// The copy is taken every 2 seconds while someone looks at more than the tray's label (the
// activity panel, a window watched with watchWhileShown(), the first stored minute of a day);
// otherwise only when the loop says its status changed, so a desktop at rest does not wake the
// window thread for it.
class AppModel : public QObject {
    Q_OBJECT
public:
    // What the model reads of the capture loop and the desktop.
    struct Capture {
        std::function<TrackingState()> trackingState;
        std::function<std::optional<Timestamp>()> pausedUntil;
        std::function<std::optional<LiveActivity>()> live;
        std::function<QList<LiveActivity>()> liveAlongside;
        // Idle because nothing was in front, not for want of input.
        std::function<bool()> nothingInFront;
        std::function<void(std::optional<Timestamp>)> pause;
        std::function<bool()> accessibilityTrusted;
        std::function<Timestamp()> now;
        // Whether recorded sessions reach the activity database, and why not.
        std::function<SavingState()> saving;
        // Sets (or with null ends) what the loop calls, on its own thread, when its published
        // status changes. Without it the model polls every 2 seconds all the time.
        std::function<void(std::function<void()>)> observeStatus;
    };
    // The background parts start() starts, in its order.
    struct Services {
        std::function<void()> startCapture;
        std::function<void()> startSystemMonitor;
        std::function<void()> startOptimizer;
        std::function<void()> startRecorder;
        std::function<void()> launchAtLoginSteps;
        std::function<void()> refreshBrowserPermissions;
    };
    struct Dependencies {
        Capture capture;
        Services services;
        std::shared_ptr<SessionSource> sessions;
        ReportStore::Environment reportEnvironment;
    };

    static AppModel &shared(); // made on first use, never released
    // Empty members take this computer's capture loop, monitors and stores.
    explicit AppModel(Dependencies dependencies, QObject *parent = nullptr);
    ~AppModel() override;

    ReportStore &today() const { return *m_today; }
    ReportStore &dashboard() const { return *m_dashboard; }
    // Today's report as last loaded by either store: the today store's, or the dashboard's when
    // it loaded today's day later. The tray item, its panel and the dashboard's "Today" all read
    // this one, so they show the same time and change together.
    const std::shared_ptr<const ActivityReport> &todayReport() const { return m_todayReport; }
    // Its focused seconds (0 before the first load).
    double todayTotal() const { return m_todayReport ? m_todayReport->total : 0; }

    bool isAccessibilityGranted() const { return m_accessibility; }
    const QList<BrowserPermission> &browserPermissions() const { return m_browserPermissions; }
    void setBrowserPermissions(const QList<BrowserPermission> &list);
    TrackingState trackingState() const { return m_trackingState; }
    // Idle because no application is in front (the desktop itself); changes with
    // trackingStateChanged.
    bool isNothingInFront() const { return m_nothingInFront; }
    // Whether recorded time reaches the activity database: what the tray and the dashboard say.
    SavingState savingState() const { return m_saving; }
    bool isSaving() const { return m_saving == SavingState::saving; }
    const std::optional<Timestamp> &pausedUntil() const { return m_pausedUntil; }
    const std::optional<LiveActivity> &live() const { return m_live; }
    const QList<LiveActivity> &liveAlongside() const { return m_liveAlongside; }
    // A dashboard section's raw value ("performance") that the dashboard shows and clears.
    const std::optional<QString> &requestedSection() const { return m_requestedSection; }
    void setRequestedSection(const std::optional<QString> &section);
    bool isMenuPanelVisible() const { return m_menuPanelVisible; }
    void setMenuPanelVisible(bool visible);
    bool isStarted() const { return m_started; }
    const QTimer *statusTimer() const { return m_statusTimer.get(); }
    // While `window` shows, the status is copied every 2 seconds (and once when it shows).
    void watchWhileShown(QObject *window);

    void start();
    void pollStatus();
    // Pauses for a number of seconds, or until resumed when none is given.
    void pause(std::optional<double> seconds);
    // Ends a pause at once; the next poll brings the loop's own state.
    void resume();

    void refreshBrowserPermissions();
    void requestBrowserAccess(const BrowserApp &browser);

Q_SIGNALS:
    void accessibilityChanged();
    void browserPermissionsChanged();
    void trackingStateChanged();
    void savingChanged();
    void pausedUntilChanged();
    void liveChanged();
    void liveAlongsideChanged();
    void requestedSectionChanged();
    void todayReportChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Starts or stops the 2-second copy as someone looks or nobody does.
    void followStatus();
    void setTrackingState(TrackingState state, bool nothingInFront = false);
    void setPausedUntil(const std::optional<Timestamp> &until);
    void takeTodayReport(const ReportStore &store);
    void showFirstStoredSession();

    Dependencies m_deps;
    std::unique_ptr<ReportStore> m_today;
    std::unique_ptr<ReportStore> m_dashboard;
    std::shared_ptr<const ActivityReport> m_todayReport;
    bool m_accessibility = true;
    SavingState m_saving = SavingState::saving;
    QList<BrowserPermission> m_browserPermissions;
    TrackingState m_trackingState = TrackingState::tracking;
    bool m_nothingInFront = false;
    std::optional<Timestamp> m_pausedUntil;
    std::optional<LiveActivity> m_live;
    QList<LiveActivity> m_liveAlongside;
    std::optional<QString> m_requestedSection;
    bool m_menuPanelVisible = false;
    QSet<QObject *> m_shownWatched;
    std::unique_ptr<QTimer> m_statusTimer;
    QMetaObject::Connection m_dataObserver;
    std::optional<qint64> m_firstShownRow; // the stored session last loaded for
    bool m_started = false;
};

} // namespace pellmora
