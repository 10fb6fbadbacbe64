#include "UI/Dashboard/DetailParts.h"

#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Kit/FilterField.h"
#include "UI/Kit/FocusRing.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Kit/WidgetSlot.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

std::vector<UsageItem> DetailParts::filtered(const std::vector<UsageItem> &items, const QString &filter, bool titlesOnly)
{
    const QString needle = FilterField::trimmed(filter);
    if (needle.isEmpty())
        return items;
    std::vector<UsageItem> out;
    for (const UsageItem &item : items)
        if (FilterField::matches(item.title, needle) || (!titlesOnly && item.url && FilterField::matches(*item.url, needle)))
            out.push_back(item);
    return out;
}

void DetailParts::showTrend(WidgetSlot *slot, const SessionRefs &sessions, const ActivityReport &report,
                            const QColor &tint, const Calendar &calendar)
{
    if (auto *chart = qobject_cast<UsageTrendChart *>(slot->widget())) {
        chart->setData(sessions, report, calendar);
        chart->setTint(tint);
        return;
    }
    slot->setWidget(new UsageTrendChart(sessions, report, tint, calendar));
}

// --- DetailScrollArea

namespace {

// Depth first, each widget's layout in its order before any child outside a layout.
struct TabStopWalk {
    QList<QWidget *> stops;
    QSet<QWidget *> seen;

    void layout(QLayout *l)
    {
        for (int i = 0; i < l->count(); ++i) {
            QLayoutItem *item = l->itemAt(i);
            if (QWidget *w = item->widget())
                widget(w);
            else if (QLayout *inner = item->layout())
                layout(inner);
        }
    }
    void widget(QWidget *w)
    {
        if (w->isWindow() || seen.contains(w))
            return;
        seen.insert(w);
        // A field made of parts (a filter's text and clear button) keeps its parts together:
        // the Tab chain moves it as one.
        if (QWidget *proxy = w->focusProxy(); proxy && w->isAncestorOf(proxy)) {
            if ((proxy->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
                stops << w;
            return;
        }
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy())
            stops << w;
        if (QLayout *l = w->layout())
            layout(l);
        for (QObject *child : w->children())
            if (auto *c = qobject_cast<QWidget *>(child))
                widget(c);
    }
};

} // namespace

DetailScrollArea::DetailScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded); // a bar only where the pane scrolls
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(16);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    // Rows come and go with reports, filters and "Show more": the Tab chain follows them.
    content->installEventFilter(this);

    showFocusRing(this);
}

QList<QWidget *> DetailScrollArea::tabStops() const
{
    TabStopWalk walk;
    if (widget())
        walk.widget(widget());
    return walk.stops;
}

void DetailScrollArea::orderTabStops()
{
    QWidget *previous = this;
    for (QWidget *stop : tabStops()) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

bool DetailScrollArea::focusNextPrevChild(bool next)
{
    orderTabStops();
    return QScrollArea::focusNextPrevChild(next);
}

bool DetailScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        orderTabStops();
        updateGeometry(); // the column's narrowest width may have changed
    }
    return QScrollArea::eventFilter(watched, event);
}

QSize DetailScrollArea::minimumSizeHint() const
{
    QSize hint = QScrollArea::minimumSizeHint();
    hint.setWidth(std::max(hint.width(), m_column->totalMinimumSize().width() + verticalScrollBar()->sizeHint().width()
                                             + 2 * frameWidth()));
    return hint;
}

// --- FilteredItemsCard

FilteredItemsCard::FilteredItemsCard(const QString &title, const QString &symbol, QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_list = new ExpandableList(0, 25, [](int) { return new QWidget; }, content);
    m_empty = new TextLabel(QString(), Style::font(TextStyle::Callout), Tone::Secondary, content);
    m_empty->setWrap(true);
    column->addWidget(m_list);
    column->addWidget(m_empty);
    m_filter = new FilterField;
    m_card = new Card(title, symbol, content, m_filter, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
    connect(m_filter, &FilterField::textChanged, this, &FilteredItemsCard::refilter);
}

void FilteredItemsCard::setTitle(const QString &title)
{
    if (m_card->titleLabel())
        m_card->titleLabel()->setText(title);
}

void FilteredItemsCard::setItems(Items items)
{
    m_items = std::move(items);
    refilter();
}

void FilteredItemsCard::refilter()
{
    m_shown = DetailParts::filtered(m_items.items, m_filter->text(), m_items.titlesOnly);
    const auto shown = std::make_shared<const std::vector<UsageItem>>(m_shown);
    m_list->setItems(
        int(shown->size()),
        [shown, total = m_items.total, label = m_items.countLabel, link = m_items.showsLink](int i) -> QWidget * {
            return new UsageItemRow((*shown)[size_t(i)], total, label, link);
        },
        DetailParts::rowKeys(m_shown, m_items.total, m_items.countLabel, m_items.showsLink));
    m_list->setVisible(!shown->empty());
    const bool empty = shown->empty();
    m_empty->setVisible(empty);
    if (empty)
        m_empty->setText(m_items.emptyText ? m_items.emptyText(m_filter->text().isEmpty()) : QString());
}

} // namespace pellmora
