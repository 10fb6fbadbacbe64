#pragma once

#include "Storage/ResourceEvents.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QListView>
#include <QWidget>

#include <optional>
#include <vector>

namespace pellmora {

class LinkButton;
class TextLabel;

namespace ResourceLogTexts {

enum class EventList { slowdowns, optimizer, day };
EventList listOf(ResourceEventKind kind);
// Kept in input order.
std::vector<ResourceEvent> filtered(const std::vector<ResourceEvent> &events, EventList list);
QString listTitle(EventList list);
QString listSymbol(EventList list);
int initialRows(EventList list);
QString emptyText(EventList list, bool optimizerOn);
// Orange icons: slowdowns and runaway CPU.
bool isWarning(ResourceEventKind kind);
// Abbreviated date and short time ("Dec 8, 2026, 9:41 AM").
QString eventTime(const QDateTime &at);

} // namespace ResourceLogTexts

// The events of one list, of which the first `shown` are visible.
class EventListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int KindRole = Qt::UserRole + 1;
    static constexpr int AppNameRole = Qt::UserRole + 2;
    static constexpr int DetailRole = Qt::UserRole + 3;
    static constexpr int TimeRole = Qt::UserRole + 4;

    explicit EventListModel(QObject *parent = nullptr);

    // The events and how many of them show; the model changes only where they differ.
    void setEvents(std::vector<ResourceEvent> events, int shown);
    const std::vector<ResourceEvent> &events() const { return m_events; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<ResourceEvent> m_events;
    std::vector<QString> m_times;
    int m_shown = 0;
};

// The rows of an event list, painted by a delegate; as tall as its rows, so the page scrolls.
class EventListView : public QListView {
    Q_OBJECT
public:
    explicit EventListView(EventListModel *model, QWidget *parent = nullptr);
    // The height of a row at a width.
    int rowHeight(const QModelIndex &index, int width) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fit();
    int m_fittedWidth = -1;
};

// One of the page's three event lists: its empty text, or the first rows with "Show n more".
// The number of rows shown only grows while the list lives, also across new data.
class EventListPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStep = 100;

    EventListPanel(int initialCount, QWidget *parent = nullptr);

    void setEvents(std::vector<ResourceEvent> events);
    void setEmptyText(const QString &text);

    int count() const { return int(m_model->events().size()); }
    int shownCount() const;
    int moreCount() const;
    void showMore();

    EventListModel *model() const { return m_model; }
    EventListView *view() const { return m_view; }
    LinkButton *moreButton() const { return m_more; }
    TextLabel *emptyLabel() const { return m_empty; }

private:
    void refresh();

    int m_initial;
    std::optional<int> m_limit;
    std::vector<ResourceEvent> m_events;
    EventListModel *m_model;
    EventListView *m_view;
    LinkButton *m_more;
    TextLabel *m_empty;
};

} // namespace pellmora
