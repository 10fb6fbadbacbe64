#pragma once

#include "UI/Dashboard/DashboardPage.h"
#include "UI/Dashboard/DetailParts.h"
#include "UI/Dashboard/UsageList.h"

#include <QPointer>

class QSplitter;
class QStackedWidget;

namespace pellmora {

class Card;
class DetailHeader;
class EmptyActivityView;
class ExpandableList;
class FilteredItemsCard;
class WidgetSlot;
class DetailScrollArea;

// The detail of one application: header with its category menu, when it was used, the sites
// visited in it (browsers), what it played alongside and its windows or pages with a filter.
class AppDetailView : public QWidget {
    Q_OBJECT
public:
    // A site visited in a browser.
    struct Site {
        QString domain;
        double duration = 0;
        ActivityCategory category = ActivityCategory::other;
        friend bool operator==(const Site &, const Site &) = default;
    };

    AppDetailView(DashboardContext &context, QWidget *parent = nullptr);

    // Shows the application as the report holds it; the filter, scroll position and shown
    // rows stay when it is the same application.
    void showApp(const AppUsage &app, const std::shared_ptr<const ActivityReport> &report);
    const QString &bundleID() const { return m_bundleID; }

    static bool isBrowser(const QString &bundleID);
    // The sites of an application's sessions, longest first (a stable order for ties).
    static std::vector<Site> browserSites(const DetailParts::SessionRefs &sessions);
    // "No matches." and the other lines under the windows card.
    static QString emptyItemsText(bool filterEmpty, double focused);

    DetailHeader *header() const { return m_header; }
    Card *whenCard() const { return m_when; }
    WidgetSlot *chartSlot() const { return m_chart; }
    Card *sitesCard() const { return m_sites; }
    WidgetSlot *sitesSlot() const { return m_sitesRows; }
    Card *alongsideCard() const { return m_alongside; }
    ExpandableList *alongsideList() const { return m_alongsideList; }
    FilteredItemsCard *itemsCard() const { return m_items; }
    DetailScrollArea *scrollArea() const { return m_scroll; }

private:
    DashboardContext &m_context;
    QString m_bundleID;
    std::vector<Site> m_shownSites;
    std::optional<std::pair<ActivityCategory, bool>> m_menuState;
    DetailScrollArea *m_scroll;
    DetailHeader *m_header;
    Card *m_when;
    WidgetSlot *m_chart;
    Card *m_sites;
    WidgetSlot *m_sitesRows;
    Card *m_alongside;
    ExpandableList *m_alongsideList;
    FilteredItemsCard *m_items;
};

// The applications page: the period's applications, longest first, and the selected one's
// detail.
class AppsView : public DashboardPage {
    Q_OBJECT
public:
    explicit AppsView(DashboardContext &context, QWidget *parent = nullptr);

    void showReport(const std::shared_ptr<const ActivityReport> &report) override;

    static std::vector<UsageListRow> rows(const ActivityReport &report);

    UsageListView *list() const { return m_list; }
    // The detail shown, or null while "Select an app" shows.
    AppDetailView *detail() const { return m_detail; }
    EmptyActivityView *emptyView() const { return m_empty; }
    EmptyActivityView *placeholder() const { return m_placeholder; }
    bool showsEmptyState() const;

private:
    void showSelection();

    std::shared_ptr<const ActivityReport> m_report;
    QStackedWidget *m_stack;
    EmptyActivityView *m_empty;
    QSplitter *m_split;
    UsageListView *m_list;
    QStackedWidget *m_detailStack;
    EmptyActivityView *m_placeholder;
    QPointer<AppDetailView> m_detail;
    bool m_splitShown = false;
};

} // namespace pellmora
