#include "UI/Dashboard/PageKit.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/FocusRing.h"
#include "UI/Kit/TextLabel.h"

#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Dashboard/DashboardPage.h"
#include "UI/Dashboard/VideoThumbnail.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

// ---- AdaptiveGridLayout

AdaptiveGridLayout::AdaptiveGridLayout(int minimumWidth, int columnSpacing, int rowSpacing, QWidget *parent)
    : QLayout(parent)
    , m_minimumWidth(minimumWidth)
    , m_columnSpacing(columnSpacing)
    , m_rowSpacing(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *AdaptiveGridLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *AdaptiveGridLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int AdaptiveGridLayout::columnsFor(int width) const
{
    if (m_fixedColumns > 0)
        return m_fixedColumns;
    // No empty columns: a few tiles share the whole width, so their texts are not cut.
    const int fit = std::max(1, (width + m_columnSpacing) / (m_minimumWidth + m_columnSpacing));
    return std::max(1, std::min(fit, int(m_items.size())));
}

QSize AdaptiveGridLayout::sizeHint() const
{
    const int columns = std::max(1, std::min(int(m_items.size()), m_fixedColumns > 0 ? m_fixedColumns : 3));
    const int width = columns * m_minimumWidth + (columns - 1) * m_columnSpacing;
    return {width, heightForWidth(width)};
}

QSize AdaptiveGridLayout::minimumSize() const
{
    const int columns = m_fixedColumns > 0 ? m_fixedColumns : 1;
    const int width = columns * m_minimumWidth + (columns - 1) * m_columnSpacing;
    return {width, heightForWidth(width)};
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void AdaptiveGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveGridLayout::arrange(const QRect &rect, bool apply) const
{
    if (m_items.isEmpty())
        return 0;
    const int columns = columnsFor(rect.width());
    const int tile = std::max(1, (rect.width() - (columns - 1) * m_columnSpacing) / columns);
    int y = rect.top();
    for (int start = 0; start < m_items.size(); start += columns) {
        int height = 0;
        for (int i = start; i < std::min(int(m_items.size()), start + columns); ++i) {
            QLayoutItem *item = m_items[i];
            height = std::max(height, item->hasHeightForWidth() ? item->heightForWidth(tile) : item->sizeHint().height());
        }
        if (apply) {
            for (int i = start; i < std::min(int(m_items.size()), start + columns); ++i) {
                const int column = i - start;
                m_items[i]->setGeometry(QRect(rect.left() + column * (tile + m_columnSpacing), y, tile, height));
            }
        }
        y += height + m_rowSpacing;
    }
    return y - m_rowSpacing - rect.top();
}

// ---- FlowLayout

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget *parent)
    : QLayout(parent)
    , m_gap(spacing)
    , m_lineGap(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::insertWidget(int index, QWidget *widget)
{
    addChildWidget(widget);
    m_items.insert(std::clamp<qsizetype>(index, 0, m_items.size()), Piece {new QWidgetItem(widget), false});
    invalidate();
}

void FlowLayout::addSeparator(QWidget *separator)
{
    addChildWidget(separator);
    m_items.append(Piece {new QWidgetItem(separator), true});
    invalidate();
}

bool FlowLayout::isSeparator(const QLayoutItem *item) const
{
    for (const Piece &p : m_items)
        if (p.item == item)
            return p.separator;
    return false;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(Piece {item, false});
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index].item : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index).item : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    int w = 0, h = 0;
    for (const Piece &p : m_items) {
        if (p.item->isEmpty())
            continue;
        w += (w > 0 ? m_gap : 0) + p.item->sizeHint().width();
        h = std::max(h, p.item->sizeHint().height());
    }
    return {w, h};
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the least of a piece: in a pane narrower than a whole piece the piece is cut
    // (a text label then shows itself whole in its tooltip) rather than pushing the pane wider.
    QSize size;
    for (const Piece &p : m_items)
        if (!p.item->isEmpty() && !p.separator)
            size = size.expandedTo(QSize(p.item->minimumSize().width(), p.item->sizeHint().height()));
    return size;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool place) const
{
    struct Placed {
        QLayoutItem *item;
        int x;
        QSize size;
    };
    struct Line {
        std::vector<Placed> items;
        int height = 0;
    };
    std::vector<Line> lines(1);
    std::vector<QLayoutItem *> dropped; // separators where a line breaks
    QLayoutItem *separator = nullptr;
    int x = 0;
    for (const Piece &p : m_items) {
        if (p.item->isEmpty())
            continue;
        if (p.separator) {
            if (separator)
                dropped.push_back(separator);
            separator = p.item;
            continue;
        }
        const QSize hint = p.item->sizeHint();
        const int separatorWidth = separator && x > 0 ? separator->sizeHint().width() + m_gap : 0;
        if (x > 0 && x + m_gap + separatorWidth + hint.width() > rect.width()) {
            lines.emplace_back();
            x = 0;
        }
        Line &line = lines.back();
        if (separator) {
            if (x > 0) {
                const QSize s = separator->sizeHint();
                x += m_gap;
                line.items.push_back({separator, x, s});
                line.height = std::max(line.height, s.height());
                x += s.width();
            } else {
                dropped.push_back(separator);
            }
            separator = nullptr;
        }
        x += x > 0 ? m_gap : 0;
        const QSize size(std::min(hint.width(), std::max(0, rect.width() - x)), hint.height());
        line.items.push_back({p.item, x, size});
        line.height = std::max(line.height, size.height());
        x += size.width();
    }
    if (separator)
        dropped.push_back(separator);

    int y = rect.y();
    for (size_t l = 0; l < lines.size(); ++l) {
        if (place)
            for (const Placed &p : lines[l].items)
                p.item->setGeometry(QRect(QPoint(rect.x() + p.x, y + (lines[l].height - p.size.height()) / 2), p.size));
        y += lines[l].height + (l + 1 < lines.size() ? m_lineGap : 0);
    }
    if (place)
        for (QLayoutItem *item : dropped)
            if (QWidget *w = item->widget())
                w->setGeometry(QRect(rect.topLeft(), QSize(0, 0)));
    return y - rect.y();
}

// ---- ScrollPage

namespace {

// The column inside a scroll page. Its least height is what it needs at the pane's whole width,
// not at its narrowest (every grid in one column), or the pane would scroll where everything fits.
class ScrollPageBody : public QWidget {
public:
    explicit ScrollPageBody(QScrollArea *area)
        : m_area(area)
    {
    }
    QSize minimumSizeHint() const override
    {
        QSize size = QWidget::minimumSizeHint();
        if (layout() && layout()->hasHeightForWidth())
            size.setHeight(layout()->totalHeightForWidth(std::max(size.width(), m_area->contentsRect().width())));
        return size;
    }

private:
    QScrollArea *m_area;
};

} // namespace

ScrollPage::ScrollPage(QWidget *parent)
    : QScrollArea(parent)
    , m_body(new ScrollPageBody(this))
    , m_column(new QVBoxLayout(m_body))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded); // a bar only where the pane scrolls
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(16);
    m_column->setAlignment(Qt::AlignTop);
    m_body->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setWidget(m_body);
    m_body->installEventFilter(this);
    showFocusRing(this);
}

QSize ScrollPage::minimumSizeHint() const
{
    QSize hint = QScrollArea::minimumSizeHint();
    hint.setWidth(std::max(hint.width(), m_column->totalMinimumSize().width() + verticalScrollBar()->sizeHint().width()
                                             + 2 * frameWidth()));
    return hint;
}

bool ScrollPage::eventFilter(QObject *watched, QEvent *event)
{
    // The column's parts changed: its narrowest width may have too.
    if (watched == m_body && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void ScrollPage::clear()
{
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
}

// ---- Helpers

bool periodIsUnderWay(const ActivityReport &report, const std::function<Timestamp()> &now)
{
    const DateInterval &period = report.interval;
    if (!now || !(period.start < period.end))
        return true;
    const Timestamp t = now();
    return period.start <= t && t < period.end;
}

void setEmptyPeriodTexts(EmptyActivityView *view, const ActivityReport &report, const DashboardContext &context)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("pellmora::PageKit", text); };
    if (context.historyDamaged) {
        view->titleLabel()->setText(tr("No activity to show"));
        view->messageLabel()->setText(tr("The activity database is damaged: what it holds for this period may not be "
                                         "readable, and nothing new is saved to it."));
        return;
    }
    const bool underWay = periodIsUnderWay(report, context.now);
    view->titleLabel()->setText(underWay ? view->ownTitle() : tr("No activity"));
    view->messageLabel()->setText(underWay ? view->ownMessage() : tr("Nothing was recorded in this period."));
}

QWidget *cardRow(std::initializer_list<QWidget *> widgets, int spacing)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *w : widgets)
        layout->addWidget(w, 1, Qt::AlignTop);
    return row;
}

QWidget *stack(const QList<QWidget *> &widgets, int spacing)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *w : widgets)
        layout->addWidget(w);
    return box;
}

std::vector<VideoUsage> byFocusedTime(const std::vector<VideoUsage> &videos)
{
    std::vector<VideoUsage> sorted = videos;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const VideoUsage &a, const VideoUsage &b) { return focusedTime(a) > focusedTime(b); });
    return sorted;
}

QWidget *videoThumbnail(const QString &videoID, bool enabled, int width)
{
    return new VideoThumbnail(videoID, enabled, width);
}

} // namespace pellmora
