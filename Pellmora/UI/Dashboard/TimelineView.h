#pragma once

#include "UI/Dashboard/DashboardPage.h"
#include "UI/Dashboard/TimelineModel.h"

#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include <memory>

class QLineEdit;
class QStackedLayout;
class QToolButton;

namespace pellmora {

class DayStripsView;
class EmptyActivityView;
class ToolbarSearch;
class TimelineDelegate;

// The timeline's list: a flat list over TimelineModel. A click on a block row, Space, Return or
// the arrow keys open and close it; a click on an entry's link opens the address; Ctrl+C copies
// the current row's title (and address).
class TimelineListView : public QTreeView {
    Q_OBJECT
public:
    explicit TimelineListView(TimelineModel *model, QWidget *parent = nullptr);

    TimelineModel *timelineModel() const { return m_model; }
    TimelineDelegate *delegate() const { return m_delegate; }
    // The text Ctrl+C puts on the clipboard for a row.
    QString copyText(int row) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool activate(const QModelIndex &index, const QPoint &pos);

    TimelineModel *m_model;
    TimelineDelegate *m_delegate;
    QPersistentModelIndex m_pressed;
};

// The timeline page: the search field ("Search titles, apps, URLs") and the "Hide brief" toggle,
// then the day strips of the whole period and one section per day, latest first, of the blocks
// that pass the search and the toggle. Without any activity it shows the empty state.
class TimelineView : public DashboardPage {
    Q_OBJECT
public:
    explicit TimelineView(QWidget *parent = nullptr);
    explicit TimelineView(DashboardContext &context, QWidget *parent = nullptr);
    ~TimelineView() override;

    // A new report keeps the search, the toggle, the rows opened or closed by hand, the
    // selection and the scroll position.
    void setReport(std::shared_ptr<const ActivityReport> report, Calendar calendar = Calendar::current());
    void showReport(const std::shared_ptr<const ActivityReport> &report) override;

    static QString searchPrompt();
    static QString hideBriefText();
    static QString hideBriefHelp();

    TimelineModel *model() const { return m_model; }
    TimelineListView *listView() const { return m_list; }
    QLineEdit *searchField() const { return m_search; }
    ToolbarSearch *search() const { return m_searchBox; }
    QToolButton *hideBriefButton() const { return m_hideBrief; }
    // The search field and the toggle: in the window's toolbar when the page has a window,
    // else above the list.
    QWidget *toolbar() const { return m_toolbar; }
    EmptyActivityView *emptyView() const { return m_empty; }
    DayStripsView *stripsView() const;
    bool showsEmptyState() const;

    // The search's first match (or its no-match line) at the top of the list; the top without
    // a search.
    void showSearchResults();

private:
    // A fresh list in place of the one shown, with its current row and scroll position.
    void renewList();
    void placeStrips();
    void fitStripsRow();
    void updateState();

    TimelineModel *m_model;
    TimelineListView *m_list;
    QWidget *m_toolbar;
    ToolbarSearch *m_searchBox;
    QLineEdit *m_search;
    QToolButton *m_hideBrief;
    EmptyActivityView *m_empty;
    QStackedLayout *m_stack;
    QPointer<DayStripsView> m_strips;
    quint64 m_stripsGeneration = 0;
};

} // namespace pellmora
