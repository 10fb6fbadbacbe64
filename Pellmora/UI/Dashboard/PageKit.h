#pragma once

#include "Analytics/Report.h"

#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <vector>

class QBoxLayout;
class QVBoxLayout;

namespace pellmora {

class EmptyActivityView;
struct DashboardContext;

// Tiles in equal columns: as many columns of at least `minimumWidth` as fit (or a fixed number),
// each as wide as the room allows, rows as high as their tallest tile.
class AdaptiveGridLayout : public QLayout {
public:
    AdaptiveGridLayout(int minimumWidth, int columnSpacing, int rowSpacing, QWidget *parent = nullptr);
    ~AdaptiveGridLayout() override;

    // A fixed number of columns instead of as many as fit.
    void setFixedColumns(int columns) { m_fixedColumns = columns; invalidate(); }
    int columnsFor(int width) const;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_minimumWidth;
    int m_columnSpacing;
    int m_rowSpacing;
    int m_fixedColumns = 0;
};

// Pieces side by side, `spacing` apart and vertically centred; what does not fit the width goes
// on to a next line, `lineSpacing` below, so no piece is cut while it fits a line of its own.
// A separator (a middle dot) stands between two pieces of a line and is left out where the line
// breaks, so no line starts or ends with one.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int spacing, int lineSpacing = 4, QWidget *parent = nullptr);
    ~FlowLayout() override;

    void insertWidget(int index, QWidget *widget);
    void addSeparator(QWidget *separator);
    bool isSeparator(const QLayoutItem *item) const;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    struct Piece {
        QLayoutItem *item;
        bool separator;
    };
    int arrange(const QRect &rect, bool place) const;

    QList<Piece> m_items;
    int m_gap;
    int m_lineGap;
};

// A page that scrolls vertically (indicator shown) around a column of parts, 16 points apart and
// padded by 20 points. The column's parts are replaced wholesale, the scroll position kept. The
// bar shows only when the column, laid out at the pane's width, is taller than the pane.
class ScrollPage : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollPage(QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }
    QWidget *body() const { return m_body; }
    // Removes and deletes every part.
    void clear();

    // At least as wide as the column at its narrowest with the bar beside it, so a narrow window
    // scrolls to the page's right edge instead of cutting it.
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_body;
    QVBoxLayout *m_column;
};

// The empty state of a period without activity. A period under way (or one whose bounds or
// clock are unknown) gets the view's own words, which promise activity within seconds; a
// period that is over, or not begun, will get none, and says that nothing was recorded in it.
// While the activity database is damaged neither holds: it may hold what could not be read, and
// nothing new reaches it.
bool periodIsUnderWay(const ActivityReport &report, const std::function<Timestamp()> &now);
void setEmptyPeriodTexts(EmptyActivityView *view, const ActivityReport &report, const DashboardContext &context);

// A row of widgets, top-aligned, 16 points apart; each takes an equal share of the width.
QWidget *cardRow(std::initializer_list<QWidget *> widgets, int spacing = 16);
// A column of widgets with no margins.
QWidget *stack(const QList<QWidget *> &widgets, int spacing);

// Videos: their focused time is what played in front, without what played alongside.
inline double focusedTime(const VideoUsage &v)
{
    return std::max(0.0, v.duration - v.alongside);
}
// The videos, longest focused watch first (ties keep the report's order).
std::vector<VideoUsage> byFocusedTime(const std::vector<VideoUsage> &videos);

// A video's thumbnail (loaded only when enabled), `width` points wide.
QWidget *videoThumbnail(const QString &videoID, bool enabled, int width);

} // namespace pellmora
