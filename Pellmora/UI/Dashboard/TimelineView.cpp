#include "UI/Dashboard/TimelineView.h"

#include "Analytics/ReportStore.h"
#include "Platform/Memory.h"

#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Dashboard/PageKit.h"
#include "UI/Dashboard/StripsPaintCache.h"
#include "UI/Dashboard/TimelineDelegate.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/ToolbarSearch.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellmora {

namespace {

using Kind = TimelineModel::Kind;

// A list that held this many rows is made anew when a report leaves it far fewer: the tree view
// keeps room for every row it ever laid out (40 bytes a row, 36 MB after a busy month) until it
// goes.
constexpr int kRenewedListRows = 50000;

// The strips' row: as tall as the strips need at the row's width (their notes wrap), telling
// the list when that changes.
class StripsHolder : public QWidget {
public:
    // `listWidth` is the width the row will have: a new holder (a refresh's) is measured before
    // the list gives it its place, and its height must be the one it will have there.
    StripsHolder(std::function<int()> listWidth, std::function<void()> heightChanged)
        : m_listWidth(std::move(listWidth))
        , m_heightChanged(std::move(heightChanged))
    {
    }
    QSize sizeHint() const override
    {
        // At the list's width, the width its row has: a holder not yet placed still has the
        // size of a new window (640 wide), where the note wraps onto more lines, and a row
        // measured at it stands taller than the strips, with a blank band in them.
        const QSize hint = QWidget::sizeHint();
        const int list = m_listWidth();
        const int w = list > 0 ? list : width();
        return w > 0 && layout() ? QSize(hint.width(), layout()->totalHeightForWidth(w)) : hint;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (layout() && layout()->totalHeightForWidth(width()) != height() && m_heightChanged)
            QMetaObject::invokeMethod(this, [this] { m_heightChanged(); }, Qt::QueuedConnection);
    }

private:
    std::function<int()> m_listWidth;
    std::function<void()> m_heightChanged;
};

} // namespace

// ---- TimelineListView

TimelineListView::TimelineListView(TimelineModel *model, QWidget *parent)
    : QTreeView(parent)
    , m_model(model)
    , m_delegate(new TimelineDelegate(model, this))
{
    setModel(model);
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(false);
    // By rows: the scroll range then needs no row's height but the last screen's, so a month's
    // list lays out in a few milliseconds.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    setAccessibleName(tr("Timeline"));
}

QString TimelineListView::copyText(int rowIndex) const
{
    if (rowIndex < 0 || rowIndex >= m_model->rowCount())
        return {};
    const TimelineModel::Row &row = m_model->rowAt(rowIndex);
    if (row.kind == Kind::block)
        return m_model->block(row.index).headline;
    if (row.kind == Kind::entry) {
        const TimelineEntry e = m_model->entry(row.index, row.entry);
        return e.url ? e.title + u'\n' + *e.url : e.title;
    }
    return {};
}

bool TimelineListView::activate(const QModelIndex &index, const QPoint &pos)
{
    if (!index.isValid())
        return false;
    const TimelineModel::Row &row = m_model->rowAt(index.row());
    if (row.kind == Kind::block) {
        m_model->toggle(row.index);
        return true;
    }
    if (row.kind == Kind::entry && m_delegate->linkRect(visualRect(index)).contains(pos)) {
        const TimelineEntry e = m_model->entry(row.index, row.entry);
        // The kit's link button keeps the rule that only web addresses are opened.
        OpenLinkButton button(e.url);
        if (button.isUsable())
            button.click();
        return true;
    }
    return false;
}

void TimelineListView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = indexAt(event->position().toPoint());
    QTreeView::mousePressEvent(event);
}

void TimelineListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool sameRow = index.isValid() && index == m_pressed;
    m_pressed = QPersistentModelIndex();
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && sameRow)
        activate(index, event->position().toPoint());
}

void TimelineListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The two clicks already opened and closed the row; the second press does not count twice.
    event->accept();
}

void TimelineListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        const TimelineModel::Row row = m_model->rowAt(current.row());
        if (event->matches(QKeySequence::Copy)) {
            const QString text = copyText(current.row());
            if (!text.isEmpty())
                QApplication::clipboard()->setText(text);
            return;
        }
        if (row.kind == Kind::block) {
            switch (event->key()) {
            case Qt::Key_Space:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                m_model->toggle(row.index);
                return;
            case Qt::Key_Right:
                m_model->setExpanded(row.index, true);
                return;
            case Qt::Key_Left:
                m_model->setExpanded(row.index, false);
                return;
            default:
                break;
            }
        }
        if (row.kind == Kind::entry && event->key() == Qt::Key_Left) {
            // Back to the entry's block.
            const int blockRow = m_model->blockRow(m_model->blockId(row.index));
            if (blockRow >= 0)
                setCurrentIndex(m_model->index(blockRow));
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void TimelineListView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::FontChange)
        m_delegate->refreshLook();
    QTreeView::changeEvent(event);
}

// ---- TimelineView

TimelineView::TimelineView(QWidget *parent)
    : TimelineView(noContext(), parent)
{
}

TimelineView::TimelineView(DashboardContext &context, QWidget *parent)
    : DashboardPage(context, parent)
    , m_model(new TimelineModel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolbar = new QWidget;
    auto *bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(14, 10, 14, 6);
    bar->setSpacing(8);
    m_searchBox = new ToolbarSearch(searchPrompt());
    m_search = m_searchBox->field();
    m_hideBrief = new QToolButton;
    m_hideBrief->setCheckable(true);
    m_hideBrief->setText(hideBriefText());
    m_hideBrief->setToolTip(hideBriefHelp());
    m_hideBrief->setAccessibleName(hideBriefText());
    m_hideBrief->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_hideBrief->setIcon(Symbol::icon(QStringLiteral("line.3.horizontal.decrease.circle"), Style::label(palette()), 16));
    m_hideBrief->setAutoRaise(true);
    bar->addStretch(1);
    bar->addWidget(m_hideBrief);
    bar->addWidget(m_searchBox);
    // In the window's toolbar where the page has one, as the projects' rules button is; the
    // window narrows or collapses the search there when it is short of room.
    if (context.setToolbarItems) {
        bar->setContentsMargins(0, 0, 0, 0);
        context.setToolbarItems(m_toolbar);
    } else {
        m_searchBox->setMinimumWidth(220);
        layout->addWidget(m_toolbar);
    }

    auto *stackHost = new QWidget;
    m_stack = new QStackedLayout(stackHost);
    m_list = new TimelineListView(m_model);
    m_empty = new EmptyActivityView(tr("No activity yet"),
                                    tr("Use your computer as usual \u2014 apps, websites and videos will show up here "
                                       "within a few seconds."),
                                    QStringLiteral("chart.bar.xaxis"));
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    layout->addWidget(stackHost, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString before = m_model->query();
        m_model->setSearch(text);
        if (m_model->query() != before)
            showSearchResults();
    });
    connect(m_hideBrief, &QToolButton::toggled, m_model, &TimelineModel::setHideBrief);
    connect(m_model, &TimelineModel::rowsRebuilt, this, &TimelineView::placeStrips);
    placeStrips();
    updateState();
}

TimelineView::~TimelineView() = default;

QString TimelineView::searchPrompt()
{
    return tr("Search titles, apps, URLs");
}

QString TimelineView::hideBriefText()
{
    return tr("Hide brief");
}

QString TimelineView::hideBriefHelp()
{
    return tr("Hide stretches shorter than one minute");
}

void TimelineView::showReport(const std::shared_ptr<const ActivityReport> &report)
{
    setReport(report, context().store ? context().store->currentCalendar() : Calendar::current());
}

void TimelineView::setReport(std::shared_ptr<const ActivityReport> report, Calendar calendar)
{
    // The row at the top stays there, also when the new report adds blocks above it (the list
    // scrolls by rows, so it would otherwise slide down by as many).
    const bool scrolled = m_list->verticalScrollBar()->value() > 0;
    const QPersistentModelIndex top = scrolled ? QPersistentModelIndex(m_list->indexAt(QPoint(1, 1))) : QPersistentModelIndex();
    if (report)
        setEmptyPeriodTexts(m_empty, *report, context());
    const int rowsBefore = m_model->rowCount();
    m_model->setReport(std::move(report), std::move(calendar));
    if (rowsBefore >= kRenewedListRows && m_model->rowCount() <= rowsBefore / 2)
        renewList();
    if (top.isValid())
        m_list->scrollTo(top, QAbstractItemView::PositionAtTop);
    updateState();
}

void TimelineView::renewList()
{
    TimelineListView *old = m_list;
    m_list = new TimelineListView(m_model);
    const int at = m_stack->indexOf(old);
    const bool shown = m_stack->currentWidget() == old;
    m_stack->insertWidget(at, m_list);
    if (shown)
        m_stack->setCurrentWidget(m_list);
    m_list->setCurrentIndex(old->currentIndex());
    m_list->verticalScrollBar()->setValue(old->verticalScrollBar()->value());
    if (old->hasFocus())
        m_list->setFocus();
    // The strips move over while the old ones still say where the pointer rests.
    placeStrips();
    m_stack->removeWidget(old);
    old->hide();
    // Its room goes back to the system once it is gone, as a big report's does.
    connect(old, &QObject::destroyed, [] { QThreadPool::globalInstance()->start([] { memory::releaseFreed(); }); });
    old->deleteLater();
}

void TimelineView::showSearchResults()
{
    // From the top, strips and all, when the first match (or the no-match line) shows whole
    // under them; else (a month's strips fill the page) that first match goes to the top.
    m_list->verticalScrollBar()->setValue(0);
    if (m_model->query().isEmpty() || m_model->rowCount() < 2)
        return;
    const QModelIndex first = m_model->index(1);
    if (m_list->visualRect(first).bottom() >= m_list->viewport()->height())
        m_list->scrollTo(first, QAbstractItemView::PositionAtTop);
}

DayStripsView *TimelineView::stripsView() const
{
    return m_strips.data();
}

bool TimelineView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

void TimelineView::updateState()
{
    m_stack->setCurrentWidget(m_model->hasActivity() ? static_cast<QWidget *>(m_list) : m_empty);
}

void TimelineView::placeStrips()
{
    // The strips show the whole period whatever the filters: only a new report makes new ones.
    const QModelIndex at = m_model->index(0);
    if (m_strips && m_stripsGeneration == m_model->reportGeneration() && m_list->indexWidget(at))
        return;
    // A pointer resting on the old strips stays on the new ones, and so does its readout: no
    // pointer event tells the new strips where it is until it moves. Read before the old strips
    // hide, which takes the pointer off them.
    struct Rest {
        Timestamp day;
        bool alongside = false;
        double x = 0, width = 0;
    };
    std::optional<Rest> rest;
    if (m_strips && m_strips->hover()) {
        const DayStripsModel::Hover &hover = *m_strips->hover();
        const auto &days = m_strips->model().days();
        for (size_t day = 0; day < days.size(); ++day) {
            if (days[day].start != hover.day)
                continue;
            for (const StripCanvas *canvas : m_strips->strips(day))
                if (canvas->inputs().faded == hover.alongside)
                    rest = Rest {hover.day, hover.alongside, hover.fraction * canvas->width(), double(canvas->width())};
        }
    }
    // The old strips are deleted later by the list; they must not show meanwhile.
    if (QWidget *old = m_list->indexWidget(at))
        old->hide();
    auto *holder = new StripsHolder([this] { return m_list->viewport()->width(); }, [this] { fitStripsRow(); });
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(TimelineDelegate::inset(), 8, TimelineDelegate::inset(), 8);
    m_strips = new DayStripsView(m_model->report(), 92, m_model->calendar());
    m_strips->setClock(context().now);
    if (rest) {
        const auto &days = m_strips->model().days();
        for (size_t day = 0; day < days.size(); ++day)
            if (days[day].start == rest->day)
                m_strips->pointerMoved(day, rest->alongside, rest->x, rest->width);
    }
    layout->addWidget(m_strips);
    new StripsPaintCache(m_strips);
    m_stripsGeneration = m_model->reportGeneration();
    m_list->setIndexWidget(at, holder);
    fitStripsRow();
    updateState();
}

void TimelineView::fitStripsRow()
{
    // The row takes the strips' height; the list moves its row widgets only when it lays out
    // or scrolls, so the strips are given the row's new place here, or they would keep their
    // old height and cover the first day's header.
    m_model->refreshStripsRow();
    const QModelIndex at = m_model->index(0);
    if (QWidget *holder = m_list->indexWidget(at)) {
        const QRect row = m_list->visualRect(at);
        if (row.isValid() && holder->geometry() != row)
            holder->setGeometry(row);
    }
}

} // namespace pellmora
