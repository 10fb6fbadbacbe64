#pragma once

// The dashboard window: a sidebar of sections (with the tracking status panel and the credit
// line pinned below it) and a detail column (toolbar with title, subtitle and date controls,
// the permission banner, the section's page).
//
// Hosting a page (see DashboardPage.h for the whole contract):
//   - add your section's `case` to `defaultDashboardPage()` in DashboardPages.cpp, returning a
//     new QWidget made from the `DashboardContext &` it is given;
//   - derive from `DashboardPage` to be handed every report of the dashboard store through
//     `showReport()` (first call right after construction), and update in place;
//   - `context.navigate(section)` switches the sidebar (the overview's "See all");
//   - a page is deleted when the user leaves its section and made anew on return.
// Tests replace a page with `setPageFactory()`.

#include "Core/Permissions.h"
#include "UI/Dashboard/DashboardPage.h"
#include "UI/Dashboard/DashboardSection.h"
#include "UI/Dashboard/PermissionBanner.h"
#include "UI/Kit/TrackingStatusPanel.h"

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <optional>

class QLabel;
class QHBoxLayout;
class QSplitter;
class QVBoxLayout;

namespace pellmora {

class CreditLine;
class DashboardSidebar;
class DateControls;
class TextLabel;
class WindowVisibilityObserver;

class DashboardView : public QMainWindow {
    Q_OBJECT
public:
    // What the window uses of the program.
    struct Host {
        ReportStore *store = nullptr;        // the dashboard's report store (required)
        Settings *settings = nullptr;        // null: Settings::shared()
        Categorizer *categorizer = nullptr;  // null: Categorizer::shared()
        PauseActions pause;
        PermissionBanner::Actions permissions;
        std::function<void()> refreshBrowserPermissions;
        std::function<void()> openSettings;
        // Shows the activity database in the file manager (the damaged file's banner).
        std::function<void()> showActivityFile;
        // The performance page's subtitle; empty: "Live · <chip> · <memory>".
        std::function<QString()> liveSubtitle;
    };

    static constexpr int kDefaultWidth = 1240;
    static constexpr int kDefaultHeight = 820;
    static constexpr int kMinimumWidth = 1000;
    static constexpr int kMinimumHeight = 660;
    static constexpr int kSidebarMinimum = 190;
    static constexpr int kSidebarIdeal = 210;
    static constexpr int kSidebarMaximum = 260;
    static constexpr int kRefreshSeconds = 30;
    // Sessions from which a report's timeline, when the timeline page needs it and it is not made
    // yet, is made on a worker before the page gets the report.
    static constexpr size_t kTimelineMadeAsideFrom = 20000;

    explicit DashboardView(Host host, QWidget *parent = nullptr);
    ~DashboardView() override;

    // The opening steps: the saved section, then the requested one (which wins), a reload of
    // the store, its 30-second refresh, and a fresh look at the browsers' permissions.
    void open(std::optional<DashboardSection> requested = std::nullopt);

    // Replaces how this window makes one section's page; takes effect the next time the
    // section is shown (at once when it is shown now).
    void setPageFactory(DashboardSection section, DashboardPageFactory factory);

    std::optional<DashboardSection> section() const { return m_section; }
    // Shows a section (saved under "dashboardSection"); none shows the overview unsaved.
    void setSection(std::optional<DashboardSection> section);
    QWidget *page() const { return m_page; }
    // Closed and waiting to be deleted: never shown again (a show would be undone by the
    // pending delete), the window handle makes a new one.
    bool isClosed() const { return m_closed; }

    void setTrackingStatus(const TrackingStatus &status);
    void setPermissions(bool accessibilityGranted, const QList<BrowserPermission> &browsers);

    // Shows the window, restores it when minimised, moves it to the current workspace and
    // raises and activates it.
    void bringForward();

    // Where the user left the window when it was last closed ("dashboardWindowFrame": its
    // place and size, and whether it was maximised), brought back within the free area of the
    // screen it was on. Nothing saved, or a broken value: the window keeps its place and size.
    void restorePlace();
    // A saved frame (place and size) made to fit a screen's free area: no smaller than
    // `minimum` where the area has room, no larger than the area, and wholly inside it.
    static QRect placeWithin(QRect saved, QRect freeArea, QSize minimum);
    // Whether a section's page reads the report's sessions (its timeline, or a detail's chart).
    static bool showsSessions(DashboardSection section);

    QString title() const;
    QString subtitle() const;
    static QString defaultLiveSubtitle();

    DashboardSidebar *sidebar() const { return m_sidebar; }
    DateControls *dateControls() const { return m_dateControls; }
    PermissionBanner *permissionBanner() const { return m_banner; }
    DamagedHistoryBanner *damagedHistoryBanner() const { return m_damagedBanner; }
    TrackingStatusPanel *statusPanel() const { return m_status; }
    TextLabel *titleLabel() const { return m_titleLabel; }
    TextLabel *subtitleLabel() const { return m_subtitleLabel; }
    QSplitter *splitter() const { return m_splitter; }
    DashboardContext &context() { return m_context; }

Q_SIGNALS:
    void sectionChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPage();
    void updateTitles();
    void fitToolbar();
    // Hands the store's report to the page (the timeline page's once its timeline is made).
    void deliverReport();
    void handOverWithTimeline(const std::shared_ptr<const ActivityReport> &report);
    void visibilityChanged(bool visible);
    void savePlace();
    bool isLive() const { return m_section == DashboardSection::performance; }

    Host m_host;
    ReportStore &m_store;
    Settings &m_settings;
    DashboardContext m_context;
    std::map<DashboardSection, DashboardPageFactory> m_factories;
    std::optional<DashboardSection> m_section = DashboardSection::overview;
    std::optional<DashboardSection> m_shownSection;
    bool m_pageShown = false;
    bool m_awaitingSessions = false; // a note stands in for a page until the report has sessions

    QSplitter *m_splitter;
    DashboardSidebar *m_sidebar;
    TrackingStatusPanel *m_status;
    CreditLine *m_credit;
    DateControls *m_dateControls;
    TextLabel *m_titleLabel;
    TextLabel *m_subtitleLabel;
    DamagedHistoryBanner *m_damagedBanner;
    PermissionBanner *m_banner;
    QVBoxLayout *m_pageLayout;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_pageToolbarItems;
    QWidget *m_toolbar = nullptr;
    WindowVisibilityObserver *m_visibility = nullptr;
    bool m_onScreen = false;
    bool m_closed = false;
};

} // namespace pellmora
