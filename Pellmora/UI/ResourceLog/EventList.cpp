#include "UI/ResourceLog/EventList.h"

#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsList.h"
#include "Platform/LocaleDates.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace pellmora {

namespace ResourceLogTexts {

EventList listOf(ResourceEventKind kind)
{
    if (kind == ResourceEventKind::slowdown)
        return EventList::slowdowns;
    if (kind >= ResourceEventKind::appOpened && kind <= ResourceEventKind::thermal)
        return EventList::day;
    return EventList::optimizer;
}

std::vector<ResourceEvent> filtered(const std::vector<ResourceEvent> &events, EventList list)
{
    std::vector<ResourceEvent> kept;
    for (const ResourceEvent &e : events)
        if (listOf(e.kind) == list)
            kept.push_back(e);
    return kept;
}

QString listTitle(EventList list)
{
    switch (list) {
    case EventList::slowdowns: return QStringLiteral("Slowdown moments");
    case EventList::optimizer: return QStringLiteral("What happened");
    case EventList::day: return QStringLiteral("Your day");
    }
    return {};
}

QString listSymbol(EventList list)
{
    switch (list) {
    case EventList::slowdowns: return QStringLiteral("tortoise");
    case EventList::optimizer: return QStringLiteral("list.bullet.rectangle");
    case EventList::day: return QStringLiteral("sun.max");
    }
    return {};
}

int initialRows(EventList list)
{
    switch (list) {
    case EventList::slowdowns: return 6;
    case EventList::optimizer: return 10;
    case EventList::day: return 8;
    }
    return 6;
}

QString emptyText(EventList list, bool optimizerOn)
{
    switch (list) {
    case EventList::slowdowns:
        return QStringLiteral("None \u2014 the computer never stalled for long enough to notice in this range.");
    case EventList::optimizer:
        return optimizerOn ? QStringLiteral("The optimizer hasn't needed to do anything in this range.")
                           : QStringLiteral("Optimization is off, so nothing was frozen or slowed down. "
                                            "Memory-pressure changes show up here too.");
    case EventList::day:
        return QStringLiteral("Nothing yet. This fills in as apps open and close, the computer sleeps and wakes, "
                              "and you go idle or away.");
    }
    return {};
}

bool isWarning(ResourceEventKind kind)
{
    return kind == ResourceEventKind::slowdown || kind == ResourceEventKind::runaway;
}

QString eventTime(const QDateTime &at)
{
    return LocaleDates::format(at, QStringLiteral("yMMMdjmm"));
}

} // namespace ResourceLogTexts

namespace {

constexpr int kIcon = 18;
constexpr int kGap = 10;
constexpr int kPadding = 4;

QFont titleFont()
{
    return Style::font(TextStyle::Body, QFont::Medium);
}
QFont nameFont()
{
    return Style::font(TextStyle::Body);
}
QFont timeFont()
{
    return Style::figures(Style::font(TextStyle::Caption));
}
QFont detailFont()
{
    return Style::font(TextStyle::Callout);
}

int detailHeight(const QString &detail, int width)
{
    if (detail.isEmpty())
        return 0;
    const QFontMetrics fm(detailFont());
    return fm.boundingRect(QRect(0, 0, std::max(width, 20), 100000), Qt::TextWordWrap, detail).height();
}

int firstLineHeight()
{
    return std::max({QFontMetrics(titleFont()).height(), QFontMetrics(timeFont()).height(), kIcon});
}

// The one row every event of the three lists is drawn with: its kind's icon and title, the
// application's name, the time at the trailing edge and the detail wrapped below.
class EventRow : public QStyledItemDelegate {
public:
    explicit EventRow(EventListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QPalette &pal = m_view->palette();
        const auto kind = ResourceEventKind(index.data(EventListModel::KindRole).toInt());
        painter->save();
        const QRect r = option.rect.adjusted(0, kPadding, 0, -kPadding - 1);
        const int line = firstLineHeight();
        const QColor iconColor = ResourceLogTexts::isWarning(kind) ? Style::color(SystemColor::Orange, pal) : Style::accent(pal);
        Symbol::paint(*painter, QRectF(r.left(), r.top() + (line - kIcon) / 2.0, kIcon, kIcon),
                      ResourceEventKinds::symbol(kind), iconColor);
        const int x = r.left() + kIcon + kGap;
        const int width = r.right() - x;
        // Time at the trailing edge, then the title and the application's name before it.
        const QString time = index.data(EventListModel::TimeRole).toString();
        const QFontMetrics tm(timeFont());
        const int timeWidth = tm.horizontalAdvance(time);
        painter->setFont(timeFont());
        painter->setPen(Style::secondaryLabel(pal));
        painter->drawText(QRect(r.right() - timeWidth, r.top(), timeWidth, line), Qt::AlignRight | Qt::AlignVCenter, time);
        int left = x;
        const int limit = r.right() - timeWidth - 6;
        const QString title = ResourceEventKinds::title(kind);
        const QFontMetrics fm(titleFont());
        painter->setFont(titleFont());
        painter->setPen(Style::label(pal));
        const QString shownTitle = fm.elidedText(title, Qt::ElideRight, std::max(0, limit - left));
        painter->drawText(QRect(left, r.top(), std::max(0, limit - left), line), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
        left += fm.horizontalAdvance(shownTitle) + 6;
        const QString app = index.data(EventListModel::AppNameRole).toString();
        if (!app.isEmpty() && left < limit) {
            const QFontMetrics nm(nameFont());
            painter->setFont(nameFont());
            painter->setPen(Style::secondaryLabel(pal));
            painter->drawText(QRect(left, r.top(), limit - left, line), Qt::AlignLeft | Qt::AlignVCenter,
                              nm.elidedText(app, Qt::ElideRight, limit - left));
        }
        const QString detail = index.data(EventListModel::DetailRole).toString();
        if (!detail.isEmpty()) {
            painter->setFont(detailFont());
            painter->setPen(Style::secondaryLabel(pal));
            painter->drawText(QRect(x, r.top() + line + 2, width, detailHeight(detail, width)), Qt::TextWordWrap, detail);
        }
        if (index.row() + 1 < index.model()->rowCount())
            painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), Style::primary(pal, 0.12));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const int width = m_view->viewport()->width();
        return {width, m_view->rowHeight(index, width)};
    }

private:
    EventListView *m_view;
};

} // namespace

EventListModel::EventListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void EventListModel::setEvents(std::vector<ResourceEvent> events, int shown)
{
    shown = std::clamp(shown, 0, int(events.size()));
    if (events == m_events && shown == m_shown)
        return;
    if (events == m_events && shown > m_shown) {
        // Only more rows: the rows already shown stay as they are.
        beginInsertRows({}, m_shown, shown - 1);
        m_shown = shown;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_events = std::move(events);
    m_shown = shown;
    m_times.clear();
    m_times.resize(m_events.size());
    endResetModel();
}

int EventListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

QVariant EventListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown)
        return {};
    const size_t row = size_t(index.row());
    const ResourceEvent &e = m_events[row];
    auto time = [&]() -> const QString & {
        auto &cached = const_cast<QString &>(m_times[row]);
        if (cached.isEmpty())
            cached = ResourceLogTexts::eventTime(e.at);
        return cached;
    };
    switch (role) {
    case Qt::DisplayRole:
        return ResourceEventKinds::title(e.kind);
    case Qt::AccessibleTextRole: {
        QStringList parts {ResourceEventKinds::title(e.kind)};
        if (e.appName)
            parts << *e.appName;
        parts << time();
        if (!e.detail.isEmpty())
            parts << e.detail;
        return parts.join(QStringLiteral(", "));
    }
    case KindRole:
        return int(e.kind);
    case AppNameRole:
        return e.appName ? QVariant(*e.appName) : QVariant();
    case DetailRole:
        return e.detail;
    case TimeRole:
        return time();
    default:
        return {};
    }
}

EventListView::EventListView(EventListModel *model, QWidget *parent)
    : QListView(parent)
{
    setModel(model);
    setItemDelegate(new EventRow(this));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setFocusPolicy(Qt::TabFocus);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(model, &QAbstractItemModel::modelReset, this, &EventListView::fit);
    connect(model, &QAbstractItemModel::rowsInserted, this, &EventListView::fit);
    fit();
}

int EventListView::rowHeight(const QModelIndex &index, int width) const
{
    const int textWidth = width - kIcon - kGap;
    const QString detail = index.data(EventListModel::DetailRole).toString();
    const int detailPart = detail.isEmpty() ? 0 : 2 + detailHeight(detail, textWidth);
    return kPadding + firstLineHeight() + detailPart + kPadding + 1;
}

void EventListView::fit()
{
    const int width = viewport()->width();
    int height = 0;
    for (int r = 0; r < model()->rowCount(); ++r)
        height += rowHeight(model()->index(r, 0), width);
    m_fittedWidth = width;
    setFixedHeight(height);
    doItemsLayout();
}

QSize EventListView::sizeHint() const
{
    return {400, height()};
}

QSize EventListView::minimumSizeHint() const
{
    return {100, height()};
}

void EventListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    if (viewport()->width() != m_fittedWidth)
        fit();
}

void EventListView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}

EventListPanel::EventListPanel(int initialCount, QWidget *parent)
    : QWidget(parent)
    , m_initial(initialCount)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_empty = new TextLabel(QString(), Style::font(TextStyle::Callout), Tone::Secondary, this);
    m_empty->setWrap(true);
    m_model = new EventListModel(this);
    m_view = new EventListView(m_model, this);
    m_more = new LinkButton(QString(), this);
    connect(m_more, &QAbstractButton::clicked, this, &EventListPanel::showMore);
    layout->addWidget(m_empty);
    layout->addWidget(m_view);
    layout->addWidget(m_more, 0, Qt::AlignLeft);
    refresh();
}

void EventListPanel::setEvents(std::vector<ResourceEvent> events)
{
    m_events = std::move(events);
    refresh();
}

void EventListPanel::setEmptyText(const QString &text)
{
    m_empty->setText(text);
}

int EventListPanel::shownCount() const
{
    return std::min(int(m_events.size()), m_limit.value_or(m_initial));
}

int EventListPanel::moreCount() const
{
    return std::min(int(m_events.size()) - shownCount(), kStep);
}

void EventListPanel::showMore()
{
    m_limit = shownCount() + kStep;
    refresh();
}

void EventListPanel::refresh()
{
    const bool empty = m_events.empty();
    m_empty->setVisible(empty);
    m_view->setVisible(!empty);
    m_model->setEvents(m_events, shownCount());
    const int more = moreCount();
    m_more->setVisible(more > 0);
    m_more->setText(QStringLiteral("Show %1 more").arg(more));
    m_more->setAccessibleName(m_more->text());
    m_more->updateGeometry();
}

} // namespace pellmora
