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
class DetailScrollArea;
class EmptyActivityView;
class FilterField;
class FilteredItemsCard;
class WidgetSlot;

// The detail of one website: header with its category menu, when it was visited, what played
// alongside on it and its pages with a filter.
class DomainDetailView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAlongsideRows = 15;

    DomainDetailView(DashboardContext &context, QWidget *parent = nullptr);

    // Shows the site as the report holds it; the filter, scroll position and shown rows stay
    // when it is the same site.
    void showSite(const DomainUsage &site, const std::shared_ptr<const ActivityReport> &report);
    const QString &domain() const { return m_domain; }

    // The distinct application names of the sessions, by code point, joined by ", ".
    static QString appNames(const DetailParts::SessionRefs &sessions);
    static QString emptyPagesText(double focused);

    DetailHeader *header() const { return m_header; }
    WidgetSlot *chartSlot() const { return m_chart; }
    Card *alongsideCard() const { return m_alongside; }
    WidgetSlot *alongsideSlot() const { return m_alongsideRows; }
    FilteredItemsCard *pagesCard() const { return m_pages; }
    DetailScrollArea *scrollArea() const { return m_scroll; }

private:
    DashboardContext &m_context;
    QString m_domain;
    std::optional<std::pair<ActivityCategory, bool>> m_menuState;
    DetailScrollArea *m_scroll;
    DetailHeader *m_header;
    WidgetSlot *m_chart;
    Card *m_alongside;
    WidgetSlot *m_alongsideRows;
    size_t m_alongsideKey = 0;
    FilteredItemsCard *m_pages;
};

// The websites page: the period's sites, longest first, with a filter over site names and
// page titles, and the selected site's detail.
class WebsitesView : public DashboardPage {
    Q_OBJECT
public:
    explicit WebsitesView(DashboardContext &context, QWidget *parent = nullptr);

    void showReport(const std::shared_ptr<const ActivityReport> &report) override;

    // The list's rows for a filter, in the report's order.
    static std::vector<UsageListRow> rows(const ActivityReport &report, const QString &filter);

    FilterField *filterField() const { return m_filter; }
    UsageListView *list() const { return m_list; }
    DomainDetailView *detail() const { return m_detail; }
    EmptyActivityView *emptyView() const { return m_empty; }
    EmptyActivityView *placeholder() const { return m_placeholder; }
    bool showsEmptyState() const;

private:
    void refilter();
    void showSelection();

    std::shared_ptr<const ActivityReport> m_report;
    QStackedWidget *m_stack;
    EmptyActivityView *m_empty;
    QSplitter *m_split;
    FilterField *m_filter;
    UsageListView *m_list;
    QStackedWidget *m_detailStack;
    EmptyActivityView *m_placeholder;
    QPointer<DomainDetailView> m_detail;
    bool m_splitShown = false;
};

} // namespace pellmora
