#pragma once

#include "Analytics/Report.h"
#include "UI/Dashboard/DashboardPage.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QStackedLayout;
class QToolButton;

namespace pellmora {

class Card;
class EmptyActivityView;
class ExpandableList;
class FilterField;
class FlowLayout;
class ScrollPage;
class SegmentedControl;
class StatCard;
class TextLabel;

// One watched video: thumbnail, title, a line of details ("Short", how often it was opened, what
// played alongside, first and last seen), its link and its focused time.
class VideoRow : public QWidget {
    Q_OBJECT
public:
    VideoRow(const VideoUsage &video, bool showThumbnail, QWidget *parent = nullptr);

    static QString openedText(qint64 views);
    TextLabel *titleLabel() const { return m_title; }
    QStringList detailTexts() const;
    TextLabel *durationLabel() const { return m_duration; }
    bool showsShortBadge() const { return m_short; }

private:
    TextLabel *m_title;
    QWidget *m_details;
    FlowLayout *m_detailsFlow;
    TextLabel *m_duration;
    bool m_short;
};

// The YouTube page: four figures, the videos with a filter and a choice of order, and the
// searches made on the site. A new report updates it in place: the filter, the order and the
// lists' "Show more" counts stay.
class YouTubeView : public DashboardPage {
    Q_OBJECT
public:
    enum class Sort { watchTime, recent };
    static QString rawValue(Sort sort);
    static std::optional<Sort> sortFromRaw(const QString &raw);

    explicit YouTubeView(QWidget *parent = nullptr);
    // In the window: the thumbnails follow "showYouTubeThumbnails".
    explicit YouTubeView(DashboardContext &context, QWidget *parent = nullptr);
    ~YouTubeView() override;

    void setReport(std::shared_ptr<const ActivityReport> report);
    void showReport(const std::shared_ptr<const ActivityReport> &report) override { setReport(report); }
    void setShowThumbnails(bool show);

    Sort sort() const { return m_sort; }
    void setSort(Sort sort);
    QString filter() const;
    void setFilter(const QString &text);

    // The videos the list shows, in its order.
    std::vector<VideoUsage> sortedVideos() const;

    bool showsEmptyState() const;
    EmptyActivityView *emptyView() const { return m_empty; }
    QList<StatCard *> statCards() const { return m_stats; }
    FilterField *filterField() const { return m_filter; }
    QToolButton *sortButton(Sort sort) const;
    ExpandableList *videoList() const { return m_videos; }
    // "No matches." or the sentence about browsing without videos; hidden while videos show.
    TextLabel *videosNote() const { return m_videosNote; }
    Card *searchesCard() const { return m_searchesCard; }
    ExpandableList *searchList() const { return m_searches; }
    ScrollPage *page() const { return m_page; }

private:
    YouTubeView(QWidget *parent, DashboardContext &context);
    void refresh();
    void updateStats();
    void updateVideos();
    void updateSearches();

    std::shared_ptr<const ActivityReport> m_report;
    Sort m_sort = Sort::watchTime;
    bool m_showThumbnails = false;
    std::vector<VideoUsage> m_shownVideos;
    std::vector<UsageItem> m_shownSearches;
    QStackedLayout *m_stack;
    ScrollPage *m_page;
    EmptyActivityView *m_empty;
    QList<StatCard *> m_stats;
    FilterField *m_filter;
    SegmentedControl *m_sortControl;
    ExpandableList *m_videos;
    TextLabel *m_videosNote;
    Card *m_searchesCard;
    ExpandableList *m_searches;
};

} // namespace pellmora
