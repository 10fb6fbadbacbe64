#pragma once

#include "Analytics/ReportStore.h"
#include "UI/Dashboard/DashboardPage.h"
#include "UI/Dashboard/DashboardSection.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace pellmora {

class ActivityChart;
class Card;
class EmptyActivityView;
class ScrollPage;
class StatCard;

// The first page of the dashboard: six figures, the activity chart, the categories and the top
// applications, sites, videos, media played alongside and projects of the period, each list with
// "See all" to its own section. A new report updates it in place: only the parts whose data
// changed are made again, and the scroll position stays.
class OverviewView : public DashboardPage {
    Q_OBJECT
public:
    using Navigate = std::function<void(DashboardSection)>;

    explicit OverviewView(Navigate navigate = {}, QWidget *parent = nullptr);
    // In the window: "See all" switches its section; the mode and calendar are the store's.
    explicit OverviewView(DashboardContext &context, QWidget *parent = nullptr);
    ~OverviewView() override;

    void setReport(std::shared_ptr<const ActivityReport> report, RangeMode mode, Calendar calendar = Calendar::current());
    void showReport(const std::shared_ptr<const ActivityReport> &report) override;
    void setNavigate(Navigate navigate) { m_navigate = std::move(navigate); }
    // Whether video thumbnails are loaded ("showYouTubeThumbnails").
    void setShowThumbnails(bool show);

    // The texts the page computes.
    static QString activeDetail(const ActivityReport &report, RangeMode mode, const Calendar &calendar);
    static QString youtubeDetail(const ActivityReport &report);
    static QString alongsideDetail(const ActivityReport &report);
    static QString videoLine(const VideoUsage &video);
    static QString emptyYouTubeText(const ActivityReport &report);

    bool showsEmptyState() const;
    EmptyActivityView *emptyView() const { return m_empty; }
    // The six figures, in order.
    QList<StatCard *> statCards() const { return m_stats; }
    // The card with this title, if shown.
    Card *card(const QString &title) const;
    QStringList cardTitles() const;
    ScrollPage *page() const { return m_page; }
    ActivityChart *activityChart() const;
    bool showsThumbnails() const { return m_showThumbnails; }

private:
    OverviewView(DashboardContext &context, Navigate navigate, QWidget *parent);
    struct Parts;
    void rebuild(bool force);
    QWidget *makeStats();
    QWidget *makeActivity();
    QWidget *makeCategoriesAndApps();
    QWidget *makeSitesAndVideos();
    QWidget *makeAlongside();
    QWidget *makeProjects();
    void updateStats();
    void go(DashboardSection section);

    Navigate m_navigate;
    std::shared_ptr<const ActivityReport> m_report;
    std::shared_ptr<const ActivityReport> m_shown; // the report the parts were made from
    RangeMode m_mode = RangeMode::day;
    Calendar m_calendar;
    bool m_showThumbnails = false;
    QStackedLayout *m_stack;
    ScrollPage *m_page;
    EmptyActivityView *m_empty;
    QList<StatCard *> m_stats;
    std::unique_ptr<Parts> m_parts;
};

} // namespace pellmora
