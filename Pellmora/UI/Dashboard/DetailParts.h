#pragma once

#include "Analytics/Report.h"
#include "UI/Kit/ComponentsList.h"

#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace pellmora {

// The detail pane of a list page: with no selected item (`id` null) the placeholder shows and the
// detail view goes; otherwise the detail view is kept while it shows the same item, else a new one
// is made. The caller fills it and makes it current.
template <class Detail, class Make>
Detail *detailFor(QStackedWidget *stack, QWidget *placeholder, QPointer<Detail> &detail, const QString *id,
                  const QString &(Detail::*shown)() const, Make make)
{
    if (!id) {
        stack->setCurrentWidget(placeholder);
        if (detail)
            detail->deleteLater();
        detail = nullptr;
        return nullptr;
    }
    if (detail && ((*detail).*shown)() != *id) {
        stack->removeWidget(detail);
        detail->deleteLater();
        detail = nullptr;
    }
    if (!detail) {
        detail = make();
        stack->addWidget(detail);
    }
    return detail;
}

class Card;
class ExpandableList;
class FilterField;
class TextLabel;
class WidgetSlot;

// Pieces shared by the detail panes of the list pages.
namespace DetailParts {

// The items whose title, or address when there is one, contains the filter (trimmed of spaces
// and tabs, case ignored), in the report's order; all of them for an empty filter. With
// `titlesOnly` the addresses are not searched.
std::vector<UsageItem> filtered(const std::vector<UsageItem> &items, const QString &filter, bool titlesOnly = false);

// A list row's key: its item and whatever else its row shows (the total its share is of, ...).
template <typename T, typename... Extra>
ExpandableList::RowKeys rowKeys(const std::vector<T> &items, const Extra &...extra)
{
    ExpandableList::RowKeys keys;
    keys.reserve(items.size());
    for (const T &item : items)
        keys.push_back(qHashMulti(0, item, extra...));
    return keys;
}

// Sessions of a report: compact records over the report's texts.
using SessionRefs = SessionList;

// The focused sessions then those alongside, keeping those for which keep(list, i) holds, in
// that order.
template<typename Keep>
SessionRefs sessions(const ActivityReport &report, Keep keep)
{
    SessionRefs out = report.sessions.filtered(keep);
    if (!out.sharesTexts(report.alongsideSessions)) {
        // Lists made one by one (not by the builder) keep texts of their own.
        for (ClassifiedSession s : report.alongsideSessions.filtered(keep))
            out.push_back(s);
        return out;
    }
    for (size_t i = 0; i < report.alongsideSessions.size(); ++i)
        if (keep(report.alongsideSessions, i))
            out.append(report.alongsideSessions, i);
    return out;
}

// The "When" chart in its slot: made the first time, then updated in place, so a refresh keeps
// the chart and what the pointer is on.
void showTrend(WidgetSlot *slot, const SessionRefs &sessions, const ActivityReport &report, const QColor &tint,
               const Calendar &calendar);

} // namespace DetailParts

// A vertically scrolling detail pane: a column with 16 points between its parts, 20 around.
// The pane itself is a Tab stop (arrows and Page Down scroll it) and shows a ring while it has
// keyboard focus; the controls in it follow it in the order a reader meets them.
class DetailScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit DetailScrollArea(QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }

    // The pane's controls that Tab stops at, in reading order: top to bottom, and along a row in
    // its layout's order (the category menu before the statistics, a filter before its list).
    QList<QWidget *> tabStops() const;
    // Puts them in that order in the window's Tab chain, right after the pane.
    void orderTabStops();

    // At least as wide as the column at its narrowest with the bar beside it, so a narrow window
    // scrolls to the pane's right edge instead of cutting it.
    QSize minimumSizeHint() const override;

protected:
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVBoxLayout *m_column;
};

// A card listing report items (windows, pages) with a filter field in its header: the matching
// items as rows, 25 at first with "Show more", or one line when none match. New items keep the
// filter text and how many rows were shown.
class FilteredItemsCard : public QWidget {
    Q_OBJECT
public:
    struct Items {
        std::vector<UsageItem> items;
        double total = 0;           // the rows' shares are of this
        QString countLabel;         // "times", "visits"
        bool showsLink = false;
        bool titlesOnly = false;    // the filter searches titles, not addresses
        // The line shown when no item matches; told whether the filter is empty (untrimmed).
        std::function<QString(bool filterEmpty)> emptyText;
    };

    FilteredItemsCard(const QString &title, const QString &symbol, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setItems(Items items);

    FilterField *filterField() const { return m_filter; }
    ExpandableList *list() const { return m_list; }
    TextLabel *emptyLabel() const { return m_empty; }
    Card *card() const { return m_card; }
    const std::vector<UsageItem> &shownItems() const { return m_shown; }

private:
    void refilter();

    Items m_items;
    std::vector<UsageItem> m_shown;
    Card *m_card;
    FilterField *m_filter;
    ExpandableList *m_list;
    TextLabel *m_empty;
};

} // namespace pellmora
