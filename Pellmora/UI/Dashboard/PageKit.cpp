#include "UI/Dashboard/PageKit.h"

#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Dashboard/VideoThumbnail.h"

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

// ---- ScrollPage

ScrollPage::ScrollPage(QWidget *parent)
    : QScrollArea(parent)
    , m_body(new QWidget)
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
