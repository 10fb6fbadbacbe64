#pragma once

#include "Analytics/Report.h"
#include "UI/Charts/ChartModels.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace pellmora {

class TextLabel;

// A ring of the categories with the period's total in its middle, and a legend beside it.
class CategoryBreakdown : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRing = 150;
    static constexpr int kLegendWidth = 300;

    CategoryBreakdown(std::vector<CategoryUsage> categories, double total, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QRectF ringRect() const { return QRectF(0, (height() - kRing) / 2.0, kRing, kRing); }
    // The legend's texts per row: label, duration, percent.
    std::vector<QStringList> legendRows() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::vector<CategoryUsage> m_categories;
    double m_total;
};

// One capsule cut into a coloured segment per category, widths proportional to the times.
class CategoryStackBar : public QWidget {
    Q_OBJECT
public:
    CategoryStackBar(std::vector<CategoryUsage> categories, double total, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {200, 8}; }
    QSize minimumSizeHint() const override { return {20, 4}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::vector<CategoryUsage> m_categories;
    double m_total;
};

// Shared frame of the time charts: value axis on the leading side, time axis below.
class TimeChartBase : public QWidget {
    Q_OBJECT
public:
    QRectF plotRect() const;
    // Where the plot starts: right of the value axis' widest label.
    qreal plotLeft() const;
    double xFor(Timestamp t) const;
    double yFor(double value) const;
    Timestamp timeAt(double x) const;
    // The bar's horizontal extent within its calendar period.
    std::pair<double, double> barSpan(Timestamp start, Timestamp end) const;
    // The time axis' labels where they are drawn: none overlaps another or leaves the chart.
    std::vector<std::pair<QString, QRectF>> timeLabels() const;

protected:
    explicit TimeChartBase(QWidget *parent);
    void setAxes(DateInterval domain, std::vector<TimeMark> timeMarks, std::vector<ValueMark> valueMarks, double valueMax);
    void paintAxes(QPainter &painter) const;
    virtual int legendHeight() const { return 0; }

    // Within a paint the plot's frame is measured once: working it out measures the axis' and
    // the legend's texts, and every bar asks for it several times.
    class FramedPaint {
    public:
        explicit FramedPaint(const TimeChartBase &chart) : m_chart(chart) { m_chart.m_paintPlot = m_chart.plotRect(); }
        ~FramedPaint() { m_chart.m_paintPlot.reset(); }
        FramedPaint(const FramedPaint &) = delete;
        FramedPaint &operator=(const FramedPaint &) = delete;

    private:
        const TimeChartBase &m_chart;
    };

    DateInterval m_domain;
    std::vector<TimeMark> m_timeMarks;
    std::vector<ValueMark> m_valueMarks;
    double m_valueMax = 1;

private:
    mutable std::optional<QRectF> m_paintPlot;
};

// Stacked bars of focus time per hour or day, coloured by category; pointing selects a period,
// fades the other bars and shows a tooltip of the period's time per category.
class ActivityChart : public TimeChartBase {
    Q_OBJECT
public:
    explicit ActivityChart(const ActivityReport &report, Calendar calendar = Calendar::current(), QWidget *parent = nullptr);
    // A new report drawn in place: the pointed period stays pointed.
    void setReport(const ActivityReport &report, Calendar calendar = Calendar::current());

    const ActivityChartModel &model() const { return m_model; }
    std::optional<Timestamp> hovered() const { return m_hovered; }
    void setHovered(std::optional<Timestamp> hovered);
    std::optional<Timestamp> selectedBucket() const { return m_model.selectedBucket(m_hovered); }
    // Where the tooltip is drawn, when a period is selected.
    std::optional<QRectF> tooltipRect() const;
    QRectF segmentRect(const ActivityChartModel::Bar &bar, const ActivityChartModel::Segment &segment) const;

    QSize sizeHint() const override { return {560, 230}; }
    QSize minimumSizeHint() const override { return {200, 140}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *) override;
    int legendHeight() const override;

private:
    void paintLegend(QPainter &painter) const;
    void paintTooltip(QPainter &painter, Timestamp selected) const;
    QSizeF tooltipSize(const ActivityChartModel::Tooltip &tip) const;

    ActivityChartModel m_model;
    std::optional<Timestamp> m_hovered;
};

// Plain bars of one item's focus time per hour or day, in one tint.
class UsageTrendChart : public TimeChartBase {
    Q_OBJECT
public:
    // The item's sessions (taken from the report), bucketed by the report's granularity.
    UsageTrendChart(const SessionList &sessions, const ActivityReport &report,
                    const QColor &tint, Calendar calendar = Calendar::current(), QWidget *parent = nullptr);
    // The item's time per period, already bucketed.
    UsageTrendChart(const std::vector<SimpleBucket> &buckets, const ActivityReport &report, const QColor &tint,
                    Calendar calendar = Calendar::current(), QWidget *parent = nullptr);

    // New data drawn in place, for a refresh.
    void setData(const SessionList &sessions, const ActivityReport &report,
                 Calendar calendar = Calendar::current());
    void setData(const std::vector<SimpleBucket> &buckets, const ActivityReport &report, Calendar calendar = Calendar::current());
    void setTint(const QColor &tint);

    const UsageTrendModel &model() const { return m_model; }
    QRectF barRect(const UsageTrendModel::Bar &bar) const;
    QSize sizeHint() const override { return {560, 150}; }
    QSize minimumSizeHint() const override { return {200, 100}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    UsageTrendModel m_model;
    QColor m_tint;
};

// One strip of the day strips: a rounded bar through the hours with a block per session.
// Equal inputs (by the coarse rule of StripInputs) are not drawn again.
class StripCanvas : public QWidget {
    Q_OBJECT
public:
    explicit StripCanvas(StripInputs inputs, QWidget *parent = nullptr);
    // False (and no redraw) when the new inputs equal the current ones.
    bool setInputs(StripInputs inputs);
    const StripInputs &inputs() const { return m_inputs; }
    int paintCount() const { return m_paints; }

    std::function<void(double x, double width)> onMove;
    std::function<void()> onLeave;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *) override;

private:
    StripInputs m_inputs;
    int m_paints = 0;
};

// When the user was active: one row per day, newest first, each a strip through the hours with
// a block per focus session and a thin faded strip for media alongside; a readout of the moment
// under the pointer above, the hours and a colour key below.
class DayStripsView : public QWidget {
    Q_OBJECT
public:
    explicit DayStripsView(const ActivityReport &report, double labelWidth = 92, Calendar calendar = Calendar::current(),
                           QWidget *parent = nullptr);

    const DayStripsModel &model() const { return m_model; }
    const std::optional<DayStripsModel::Hover> &hover() const { return m_hover; }
    // The strips of a day (focus first, then alongside when shown).
    std::vector<StripCanvas *> strips(size_t day) const { return m_strips.at(day); }
    QWidget *readout() const { return m_readout; }
    QStringList readoutTexts() const;
    // The clock the readout tells past moments from those still to come by.
    void setClock(std::function<Timestamp()> now);

    // Pointer handling of one strip, in the strip's own coordinates.
    void pointerMoved(size_t day, bool alongside, double x, double width);
    void pointerLeft(size_t day, bool alongside);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isStrip(const QObject *object) const;
    void setHover(std::optional<DayStripsModel::Hover> hover);
    void refreshStrips();
    void rebuildReadout();
    StripInputs inputsFor(size_t day, bool alongside) const;

    DayStripsModel m_model;
    std::optional<DayStripsModel::Hover> m_hover;
    std::vector<std::vector<StripCanvas *>> m_strips;
    QWidget *m_readout = nullptr;
    std::function<Timestamp()> m_now = [] { return Timestamp::now(); };
    bool m_watchingPointer = false;
};

} // namespace pellmora
