#pragma once

// MarkChart: a chart described by marks (bars, lines, areas, rules), a colour scale and axes, in
// the kit's fonts and colours. It paints everything itself (no child widgets), so feeding it new
// marks every 2 seconds costs one layout and one repaint.
//
// A memory chart with a dashed RAM rule and a legend below:
//
//     MarkChartSpec spec;
//     spec.height = 210;
//     spec.legend = LegendPlacement::below;
//     spec.colors = {{"RAM in use", ChartColor::accent()},
//                    {"Parked on the SSD", SystemColor::Purple},
//                    {"Read back from the SSD", SystemColor::Orange}};
//     spec.valueAxis.format = "%.0f GB";
//     for (const SystemBucket &b : series) {
//         spec.marks << AreaMark{.x = b.start, .y = gb(b.memoryUsed), .series = "RAM in use", .opacity = 0.5};
//         spec.marks << LineMark{.x = b.start, .y = gb(b.swapUsed), .series = "Parked on the SSD"};
//         if (b.swapIn > 0)
//             spec.marks << BarMark{.x = b.start, .y = gb(b.swapIn), .series = "Read back from the SSD"};
//     }
//     spec.marks << RuleMark{.y = gb(ram), .stroke = {1, 4, 3}, .annotation = "RAM 16 GB"};
//     auto *chart = new MarkChart(std::move(spec), parent);
//
// A live chart keeps its scale and axes and takes new marks: `chart->setMarks(std::move(marks))`.
// CPU lines on a fixed 0-100 axis: `spec.valueAxis.domain = {0, 100}; spec.valueAxis.ticks = {0, 50, 100};
// spec.valueAxis.format = "%.0f%%";`. Up and down bars with unsigned labels: negative `y` and
// `spec.valueAxis.magnitude = true`. Bars per category: `BarMark{.x = "09:00", ...}` with
// `spec.categoryAxis.domain` listing every slot.

#include "UI/Charts/MarkChartModel.h"

#include <QList>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace pellmora {

class MarkChart;

// Charts shown one above another in a card share one plot rectangle: each sets its value labels
// in the widest label column of the group, so one instant (or one hour) sits at the same x in
// all of them. The charts must be as wide as each other (one column of a layout).
class MarkChartGroup : public QObject {
    Q_OBJECT
public:
    explicit MarkChartGroup(QObject *parent = nullptr);
    // Joins a chart (it leaves the group when it is deleted).
    void add(MarkChart *chart);
    QList<MarkChart *> charts() const;
    // The widest value labels among the charts.
    double labelWidth() const;
    // A chart's labels changed: the others move their plots too.
    void changed(MarkChart *chart);

private:
    QList<QPointer<MarkChart>> m_charts;
};

class MarkChart : public QWidget {
    Q_OBJECT
public:
    explicit MarkChart(QWidget *parent = nullptr);
    explicit MarkChart(MarkChartSpec spec, QWidget *parent = nullptr);

    // Replaces everything: marks, scale, axes, legend, height.
    void setSpec(MarkChartSpec spec);
    // New marks under the same scale and axes (the live charts' update).
    void setMarks(ChartMarks marks);
    // The time axis' domain (absent: the span of the marks).
    void setTimeDomain(std::optional<DateInterval> domain);

    const MarkChartModel &model() const { return m_model; }

    // Where things are, for tests and for callers that place something over the chart.
    QRectF plotRect() const;
    // The width of this chart's own value labels (the group's plots take the widest).
    double valueLabelWidth() const;
    MarkChartGroup *group() const { return m_group; }
    double xPixel(double x) const; // a data x (seconds since 1970 or slot position)
    double yPixel(double y) const;
    QPointF pointFor(const MarkX &x, double y) const;

    // The x of the marks under the pointer, when the chart has a hover readout.
    std::optional<double> hovered() const { return m_hovered; }
    void setHovered(std::optional<double> x);
    // The readout's lines for an x: its time or category, then "series: value" for each series
    // with a value there.
    QStringList readout(double x) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void hoverChanged(std::optional<double> x);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct LegendItem {
        QRectF swatch;
        QRectF text;
        int series = -1;
    };
    std::vector<LegendItem> legendLayout(double width) const;
    double legendHeight(double width) const;
    void paintGrid(QPainter &p, const QRectF &plot) const;
    void paintGaps(QPainter &p, const QRectF &plot) const;
    void paintAreas(QPainter &p, const QRectF &plot) const;
    void paintBars(QPainter &p, const QRectF &plot) const;
    void paintLines(QPainter &p, const QRectF &plot) const;
    void paintRules(QPainter &p, const QRectF &plot) const;
    void paintLegend(QPainter &p) const;
    void paintHover(QPainter &p, const QRectF &plot) const;
    QColor seriesColor(int series) const;
    void refreshGeometry();
    // An axis label's advance in the axis font: a live chart paints the same labels every second.
    double axisLabelAdvance(const QString &label) const;

    friend class MarkChartGroup;

    MarkChartModel m_model;
    QPointer<MarkChartGroup> m_group;
    std::optional<double> m_hovered;
    mutable std::vector<QColor> m_colors; // resolved per paint
    mutable QHash<QString, double> m_axisAdvances;
    mutable QString m_axisFontKey;
};

} // namespace pellmora
