#include "UI/Charts/MarkChart.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pellmora {

namespace {

QFont markAxisFont()
{
    return Style::figures(Style::font(TextStyle::Caption2));
}

QFont legendFont()
{
    return Style::font(TextStyle::Caption);
}

constexpr double kLegendGap = 8;   // between the chart and its legend
constexpr double kSwatch = 8;
constexpr double kLegendItemGap = 14;
constexpr double kLegendRowGap = 4;

QColor markFaded(QColor c, double opacity)
{
    c.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
    return c;
}

// Data units to pixels for one paint (plotRect() measures labels, too slow to ask per point).
struct Projection {
    QRectF plot;
    double x0 = 0, xScale = 0, y0 = 0, yScale = 0;
    double x(double v) const { return plot.left() + (v - x0) * xScale; }
    double y(double v) const { return plot.bottom() - (v - y0) * yScale; }
};

// Scratch buffers reused by every paint of the GUI thread, so long series allocate nothing.
struct Scratch {
    std::vector<double> x, y, lo, hi, rx, ry;
    MarkScale::ColumnSpans top, bottom;
    QVector<QPointF> points;
    QVector<QLineF> pairs;
};

Scratch &scratch()
{
    static Scratch s;
    return s;
}

QPen strokePen(const QColor &color, const LineStroke &stroke)
{
    QPen pen(color, std::max(0.5, stroke.width));
    pen.setCapStyle(stroke.dashed() ? Qt::FlatCap : Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (stroke.dashed())
        pen.setDashPattern({stroke.dash / pen.widthF(), stroke.gap / pen.widthF()});
    return pen;
}

} // namespace

MarkChartGroup::MarkChartGroup(QObject *parent)
    : QObject(parent)
{
}

void MarkChartGroup::add(MarkChart *chart)
{
    if (!chart || chart->m_group == this)
        return;
    chart->m_group = this;
    m_charts << chart;
    changed(chart);
}

QList<MarkChart *> MarkChartGroup::charts() const
{
    QList<MarkChart *> out;
    for (const QPointer<MarkChart> &c : m_charts)
        if (c)
            out << c.data();
    return out;
}

double MarkChartGroup::labelWidth() const
{
    double w = 0;
    for (const QPointer<MarkChart> &c : m_charts)
        if (c)
            w = std::max(w, c->valueLabelWidth());
    return w;
}

void MarkChartGroup::changed(MarkChart *chart)
{
    for (const QPointer<MarkChart> &c : m_charts)
        if (c && c != chart)
            c->update();
}

MarkChart::MarkChart(QWidget *parent)
    : MarkChart(MarkChartSpec{}, parent)
{
}

MarkChart::MarkChart(MarkChartSpec spec, QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSpec(std::move(spec));
}

void MarkChart::setSpec(MarkChartSpec spec)
{
    m_model.setSpec(spec);
    setMouseTracking(spec.hover);
    setAccessibleName(spec.accessibleName);
    m_hovered.reset();
    refreshGeometry();
}

void MarkChart::setMarks(ChartMarks marks)
{
    const int before = heightForWidth(width());
    m_model.setMarks(marks);
    if (m_hovered && (m_model.positions().empty() || !std::binary_search(m_model.positions().begin(), m_model.positions().end(), *m_hovered)))
        m_hovered.reset();
    // A live update that keeps the height (the legend's series) asks for no new layout of the
    // window around it, only a repaint.
    if (heightForWidth(width()) != before)
        updateGeometry();
    update();
    if (m_group)
        m_group->changed(this);
}

void MarkChart::setTimeDomain(std::optional<DateInterval> domain)
{
    m_model.setTimeDomain(domain);
    update();
}

void MarkChart::refreshGeometry()
{
    // Only the legend can change the height; a live update with the same series keeps it.
    updateGeometry();
    update();
    if (m_group)
        m_group->changed(this);
}

// ---- Geometry

double MarkChart::axisLabelAdvance(const QString &label) const
{
    const QFont font = markAxisFont();
    const QString key = font.key();
    // Time labels move on with the clock: a bounded set, started again when it grows.
    if (key != m_axisFontKey || m_axisAdvances.size() > 256) {
        m_axisAdvances.clear();
        m_axisFontKey = key;
    }
    const auto known = m_axisAdvances.constFind(label);
    if (known != m_axisAdvances.constEnd())
        return *known;
    const double advance = QFontMetricsF(font).horizontalAdvance(label);
    m_axisAdvances.insert(label, advance);
    return advance;
}

double MarkChart::valueLabelWidth() const
{
    double w = 0;
    for (const auto &tick : m_model.yTicks())
        w = std::max(w, axisLabelAdvance(tick.label));
    return std::ceil(w);
}

QRectF MarkChart::plotRect() const
{
    const QFontMetricsF metrics(markAxisFont());
    const double labels = m_group ? m_group->labelWidth() : valueLabelWidth();
    const double left = labels > 0 ? labels + 6 : 0;
    const double top = std::ceil(metrics.height() / 2.0);
    const double bottom = std::ceil(metrics.height()) + 5;
    const double chartHeight = m_model.spec().height;
    return QRectF(left, top, std::max(1.0, width() - left - 1), std::max(1.0, chartHeight - top - bottom));
}

namespace {

Projection projectionOf(const MarkChartModel &model, const QRectF &plot)
{
    Projection p;
    p.plot = plot;
    p.x0 = model.xLower();
    const double xSpan = model.xUpper() - model.xLower();
    p.xScale = xSpan > 0 ? plot.width() / xSpan : 0;
    p.y0 = model.yLower();
    const double ySpan = model.yUpper() - model.yLower();
    p.yScale = ySpan > 0 ? plot.height() / ySpan : 0;
    return p;
}

} // namespace

double MarkChart::xPixel(double x) const
{
    return projectionOf(m_model, plotRect()).x(x);
}

double MarkChart::yPixel(double y) const
{
    return projectionOf(m_model, plotRect()).y(y);
}

QPointF MarkChart::pointFor(const MarkX &x, double y) const
{
    double dataX = x.seconds;
    if (x.isCategory) {
        const int i = m_model.categoryIndex(x.category);
        dataX = i < 0 ? kNoValue : i + 0.5;
    }
    return {xPixel(dataX), yPixel(y)};
}

std::vector<MarkChart::LegendItem> MarkChart::legendLayout(double width) const
{
    std::vector<LegendItem> items;
    if (m_model.spec().legend != LegendPlacement::below)
        return items;
    const QFontMetricsF metrics(legendFont());
    const double line = metrics.height();
    const double left = plotRect().left();
    double x = left;
    double y = m_model.spec().height + kLegendGap;
    for (int s : m_model.legend()) {
        const double textWidth = std::ceil(metrics.horizontalAdvance(m_model.series()[size_t(s)].name)) + 1;
        const double itemWidth = kSwatch + 5 + textWidth;
        if (x > left && x + itemWidth > width) {
            x = left;
            y += line + kLegendRowGap;
        }
        items.push_back({QRectF(x, y + (line - kSwatch) / 2.0, kSwatch, kSwatch), QRectF(x + kSwatch + 5, y, textWidth, line), s});
        x += itemWidth + kLegendItemGap;
    }
    return items;
}

double MarkChart::legendHeight(double width) const
{
    const auto items = legendLayout(width);
    if (items.empty())
        return 0;
    return items.back().text.bottom() - m_model.spec().height;
}

int MarkChart::heightForWidth(int width) const
{
    return int(std::ceil(m_model.spec().height + legendHeight(width)));
}

QSize MarkChart::sizeHint() const
{
    const int w = width() > 0 ? width() : 400;
    return {400, heightForWidth(w)};
}

QSize MarkChart::minimumSizeHint() const
{
    return {120, heightForWidth(width() > 0 ? width() : 400)};
}

// ---- Painting

QColor MarkChart::seriesColor(int series) const
{
    if (series >= 0 && size_t(series) < m_colors.size())
        return m_colors[size_t(series)];
    return Style::secondaryLabel(palette());
}

void MarkChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF plot = plotRect();
    m_colors.clear();
    for (const auto &s : m_model.series())
        m_colors.push_back(s.color.resolve(palette()));

    paintGrid(p, plot);
    p.save();
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing);
    paintGaps(p, plot);
    paintAreas(p, plot);
    paintBars(p, plot);
    paintLines(p, plot);
    p.restore();
    paintRules(p, plot);
    paintLegend(p);
    if (m_hovered)
        paintHover(p, plot);
}

void MarkChart::paintGrid(QPainter &p, const QRectF &plot) const
{
    const Projection pr = projectionOf(m_model, plot);
    const QFont font = markAxisFont();
    const QFontMetricsF metrics(font);
    p.setFont(font);
    const QColor grid = Style::primary(palette(), 0.09);
    const QColor text = Style::secondaryLabel(palette());
    const double h = metrics.height();

    for (const auto &tick : m_model.yTicks()) {
        const double y = std::round(pr.y(tick.value) - 0.5) + 0.5;
        if (tick.grid)
            p.fillRect(QRectF(plot.left(), y - 0.5, plot.width(), 1), tick.value == 0 && m_model.yLower() < 0 ? Style::primary(palette(), 0.22) : grid);
        p.setPen(text);
        p.drawText(QRectF(0, y - h / 2.0, plot.left() - 6, h), Qt::AlignRight | Qt::AlignVCenter, tick.label);
    }

    const auto &ticks = m_model.xTicks(plot.width());
    const double labelTop = plot.bottom() + 3;
    double lastRight = -1e9;
    for (const auto &tick : ticks) {
        const double x = std::round(pr.x(tick.value));
        if (x < plot.left() - 0.5 || x > plot.right() + 0.5)
            continue;
        if (tick.grid)
            p.fillRect(QRectF(x, plot.top(), 1, plot.height()), grid);
        if (tick.label.isEmpty())
            continue;
        const double w = std::ceil(axisLabelAdvance(tick.label)) + 2;
        // Category labels centre under their slot; time labels start beside their grid line.
        double left = m_model.isCategorical() ? x - w / 2.0 : x + 2;
        left = std::clamp(left, 0.0, std::max(0.0, width() - w));
        if (left < lastRight + 4)
            continue;
        p.setPen(text);
        p.drawText(QRectF(left, labelTop, w, h), Qt::AlignLeft | Qt::AlignVCenter, tick.label);
        lastRight = left + w;
    }
}

void MarkChart::paintGaps(QPainter &p, const QRectF &plot) const
{
    if (m_model.spec().gaps.empty() || m_model.isCategorical())
        return;
    const Projection pr = projectionOf(m_model, plot);
    // Faint hatching: plainly "nothing here", and not a value the eye could read off the axis.
    const QColor shade = Style::primary(palette(), 0.05);
    QBrush hatch(Style::primary(palette(), 0.16), Qt::BDiagPattern);
    for (const auto &[from, to] : m_model.spec().gaps) {
        const QRectF band(QPointF(pr.x(from), plot.top()), QPointF(pr.x(to), plot.bottom()));
        if (band.width() < 1)
            continue;
        p.fillRect(band, shade);
        p.fillRect(band, hatch);
    }
}

void MarkChart::paintAreas(QPainter &p, const QRectF &plot) const
{
    const Projection pr = projectionOf(m_model, plot);
    Scratch &s = scratch();
    const int firstColumn = int(std::floor(plot.left()));
    const int lastColumn = int(std::ceil(plot.right()));
    for (const auto &path : m_model.areas()) {
        const size_t n = path.x.size();
        s.x.resize(n);
        s.lo.resize(n);
        s.hi.resize(n);
        for (size_t i = 0; i < n; ++i) {
            s.x[i] = pr.x(path.x[i]);
            s.lo[i] = std::isfinite(path.lower[i]) ? pr.y(path.lower[i]) : kNoValue;
            s.hi[i] = std::isfinite(path.upper[i]) ? pr.y(path.upper[i]) : kNoValue;
        }
        // One filled pixel column per column the area covers: as fast for 43,200 points as for 50,
        // and neighbouring columns never overlap, so translucent fills stay even.
        MarkScale::columnSpans(s.x, s.hi, MarkScale::SpanAt::middles, firstColumn, lastColumn, s.top);
        MarkScale::columnSpans(s.x, s.lo, MarkScale::SpanAt::middles, firstColumn, lastColumn, s.bottom);
        const QColor color = markFaded(seriesColor(path.series), path.opacity);
        for (size_t c = 0; c < s.top.lo.size(); ++c) {
            const double top = s.top.lo[c];
            const double bottom = s.bottom.hi[c];
            if (!std::isfinite(top) || !std::isfinite(bottom) || !(bottom > top))
                continue;
            p.fillRect(QRectF(firstColumn + double(c), top, 1, bottom - top), color);
        }
    }
}

void MarkChart::paintBars(QPainter &p, const QRectF &plot) const
{
    const Projection pr = projectionOf(m_model, plot);
    const auto &bars = m_model.bars();
    if (bars.empty())
        return;
    const double span = m_model.xUpper() - m_model.xLower();
    const double slotPixels = m_model.barSlot() > 0 && span > 0 ? m_model.barSlot() / span * plot.width() : 0;
    const double automatic = m_model.isCategorical() ? std::clamp(slotPixels * 0.62, 1.0, 48.0)
                           : slotPixels > 0          ? std::clamp(slotPixels * 0.7, 1.0, 24.0)
                                                     : 8.0;
    const QFont font = markAxisFont();
    const QFontMetricsF metrics(font);
    p.setPen(Qt::NoPen);
    const double zero = pr.y(0);
    for (const auto &bar : bars) {
        const double w = bar.width > 0 ? bar.width : automatic;
        const double cx = pr.x(bar.x);
        double top = pr.y(std::max(bar.from, bar.to));
        double bottom = pr.y(std::min(bar.from, bar.to));
        // A bar with any value at all stays visible.
        if (bar.to != bar.from && bottom - top < 1) {
            if (bar.to > bar.from)
                top = bottom - 1;
            else
                bottom = top + 1;
        }
        const QRectF r(cx - w / 2.0, top, w, bottom - top);
        const QColor color = markFaded(seriesColor(bar.series), bar.opacity);
        if (bar.cornerRadius > 0) {
            p.fillPath(Style::roundedRect(r, std::min({bar.cornerRadius, r.width() / 2, r.height() / 2})), color);
        } else {
            p.fillRect(r, color);
        }
        if (!bar.label.isEmpty()) {
            p.setFont(font);
            p.setPen(Style::secondaryLabel(palette()));
            const double lw = metrics.horizontalAdvance(bar.label) + 2;
            const bool down = bar.to < bar.from || (bar.to == bar.from && bar.to < 0) || (bar.to < 0 && bar.from <= 0 && top >= zero);
            const double y = down ? r.bottom() + 1 : r.top() - metrics.height() - 1;
            p.drawText(QRectF(cx - lw / 2.0, y, lw, metrics.height()), Qt::AlignCenter, bar.label);
            p.setPen(Qt::NoPen);
        }
    }
}

void MarkChart::paintLines(QPainter &p, const QRectF &plot) const
{
    const Projection pr = projectionOf(m_model, plot);
    Scratch &s = scratch();
    const int firstColumn = int(std::floor(plot.left()));
    const int lastColumn = int(std::ceil(plot.right()));
    p.setBrush(Qt::NoBrush);
    for (const auto &path : m_model.lines()) {
        const size_t n = path.x.size();
        s.x.resize(n);
        s.y.resize(n);
        size_t finite = 0;
        for (size_t i = 0; i < n; ++i) {
            s.x[i] = pr.x(path.x[i]);
            s.y[i] = std::isfinite(path.upper[i]) ? pr.y(path.upper[i]) : kNoValue;
            finite += std::isfinite(s.y[i]) ? 1 : 0;
        }
        const auto &series = m_model.series()[size_t(path.series)];
        const QColor color = markFaded(seriesColor(path.series), series.opacity);
        const double width = std::max(0.5, series.stroke.width);
        if (!series.stroke.dashed() && finite * 2 >= size_t(plot.width())) {
            // A dense solid line: per column, from the lowest to the highest point it reaches there.
            MarkScale::columnSpans(s.x, s.y, MarkScale::SpanAt::edges, firstColumn, lastColumn, s.top);
            for (size_t c = 0; c < s.top.lo.size(); ++c) {
                if (!std::isfinite(s.top.lo[c]))
                    continue;
                p.fillRect(QRectF(firstColumn + double(c), s.top.lo[c] - width / 2, 1, s.top.hi[c] - s.top.lo[c] + width), color);
            }
            continue;
        }
        // A sparse or dashed line: a stroked polyline per unbroken run, long runs reduced to at most
        // four points per column first.
        MarkScale::reduceColumns(s.x, s.y, s.rx, s.ry);
        QPen pen = strokePen(color, series.stroke);
        // A long opaque solid line goes as separate segments with square ends, which overlap
        // where they meet: it looks like the joined line, and the painter rasterizes such
        // segments directly instead of stroking an outline of the whole line and filling it,
        // about ten times the work (the live charts are painted at every reading). A see-through
        // colour would show the overlaps darker: that one keeps the joined line.
        const bool segments = s.rx.size() > 60 && color.alpha() == 255 && !series.stroke.dashed();
        if (segments)
            pen.setCapStyle(Qt::SquareCap);
        else if (s.rx.size() > 200)
            pen.setJoinStyle(Qt::BevelJoin); // round joins cost a curve each
        size_t i = 0;
        while (i < s.rx.size()) {
            if (!std::isfinite(s.ry[i])) {
                ++i;
                continue;
            }
            size_t j = i;
            s.points.clear();
            while (j < s.rx.size() && std::isfinite(s.ry[j])) {
                s.points << QPointF(s.rx[j], s.ry[j]);
                ++j;
            }
            if (s.points.size() == 1) {
                // A point between two gaps: a dot.
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                p.drawEllipse(s.points.front(), width, width);
                p.setBrush(Qt::NoBrush);
            } else if (segments) {
                p.setPen(pen);
                s.pairs.clear();
                for (qsizetype k = 1; k < s.points.size(); ++k)
                    s.pairs << QLineF(s.points[k - 1], s.points[k]);
                p.drawLines(s.pairs.constData(), int(s.pairs.size()));
            } else {
                p.setPen(pen);
                p.drawPolyline(s.points.constData(), int(s.points.size()));
            }
            i = j;
        }
    }
}

void MarkChart::paintRules(QPainter &p, const QRectF &plot) const
{
    const Projection pr = projectionOf(m_model, plot);
    const QFont font = markAxisFont();
    const QFontMetricsF metrics(font);
    for (const auto &rule : m_model.rules()) {
        if (!std::isfinite(rule.y) || rule.y < m_model.yLower() || rule.y > m_model.yUpper())
            continue;
        const QColor color = rule.series >= 0 ? seriesColor(rule.series) : rule.color.resolve(palette());
        const double y = std::round(pr.y(rule.y) - 0.5) + 0.5;
        p.save();
        p.setClipRect(plot.adjusted(0, -1, 0, 1));
        p.setPen(strokePen(color, rule.stroke));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.restore();
        if (rule.annotation.isEmpty())
            continue;
        p.setFont(font);
        const double h = metrics.height();
        // Above the line, or below it when the line is at the top of the plot.
        const double top = y - h - 1 >= plot.top() - 1 ? y - h - 1 : y + 2;
        const QRectF box(plot.left() + 4, top, plot.width() - 8, h);
        // On a plate of the chart's own background: the text may sit over a bar or an area of any
        // colour and must read on it all the same.
        const double plateWidth = std::min(box.width() + 6, metrics.horizontalAdvance(rule.annotation) + 6);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Style::roundedRect(QRectF(box.left() - 3, box.top(), plateWidth, h), 3), Style::controlBackground(palette()));
        p.restore();
        p.setPen(Style::secondaryLabel(palette()));
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, rule.annotation);
    }
}

void MarkChart::paintLegend(QPainter &p) const
{
    const auto items = legendLayout(width());
    if (items.empty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(legendFont());
    for (const auto &item : items) {
        QColor c = seriesColor(item.series);
        c.setAlphaF(std::max(0.35f, c.alphaF()));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(item.swatch);
        p.setPen(Style::secondaryLabel(palette()));
        p.drawText(item.text, Qt::AlignLeft | Qt::AlignVCenter, m_model.series()[size_t(item.series)].name);
    }
    p.restore();
}

// ---- Hover

void MarkChart::setHovered(std::optional<double> x)
{
    if (x == m_hovered)
        return;
    m_hovered = x;
    update();
    Q_EMIT hoverChanged(x);
}

void MarkChart::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_model.spec().hover)
        return;
    const QRectF plot = plotRect();
    const QPointF pos = event->position();
    const auto &positions = m_model.positions();
    if (!plot.contains(pos) || positions.empty()) {
        setHovered(std::nullopt);
        return;
    }
    // The nearest place that holds a mark.
    const double span = m_model.xUpper() - m_model.xLower();
    const double x = m_model.xLower() + (pos.x() - plot.left()) / plot.width() * span;
    auto it = std::lower_bound(positions.begin(), positions.end(), x);
    if (it == positions.end() || (it != positions.begin() && x - *(it - 1) < *it - x))
        --it;
    setHovered(*it);
}

void MarkChart::leaveEvent(QEvent *)
{
    setHovered(std::nullopt);
}

QStringList MarkChart::readout(double x) const
{
    QStringList lines{m_model.xLabel(x)};
    const auto valueAt = [x](const MarkChartModel::Path &path, const std::vector<double> &values) -> double {
        auto it = std::lower_bound(path.x.begin(), path.x.end(), x);
        if (it == path.x.end() || *it != x)
            return kNoValue;
        return values[size_t(it - path.x.begin())];
    };
    for (int s : m_model.legend()) {
        const QString &name = m_model.series()[size_t(s)].name;
        QString value;
        for (const auto &path : m_model.lines())
            if (path.series == s && std::isfinite(valueAt(path, path.upper)))
                value = m_model.valueLabel(valueAt(path, path.upper));
        for (const auto &path : m_model.areas()) {
            if (path.series != s)
                continue;
            const double lo = valueAt(path, path.lower);
            const double hi = valueAt(path, path.upper);
            if (!std::isfinite(hi) || !std::isfinite(lo))
                continue;
            // A band reads as its two edges; a stacked area as its own share.
            if (value.isEmpty())
                value = path.band ? m_model.valueLabel(lo) + QStringLiteral(" – ") + m_model.valueLabel(hi)
                                  : m_model.valueLabel(hi - lo);
        }
        double barTotal = 0;
        bool hasBar = false;
        for (const auto &bar : m_model.bars()) {
            if (bar.series == s && bar.x == x) {
                barTotal += bar.to - bar.from;
                hasBar = true;
            }
        }
        if (hasBar && value.isEmpty())
            value = m_model.valueLabel(barTotal);
        if (!value.isEmpty())
            lines << name + QStringLiteral(": ") + value;
    }
    return lines;
}

void MarkChart::paintHover(QPainter &p, const QRectF &plot) const
{
    const Projection pr = projectionOf(m_model, plot);
    const double x = std::round(pr.x(*m_hovered)) + 0.5;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(x - 0.5, plot.top(), 1, plot.height()), Style::primary(palette(), 0.35));
    // Dots where the lines cross the pointer's place.
    for (const auto &path : m_model.lines()) {
        auto it = std::lower_bound(path.x.begin(), path.x.end(), *m_hovered);
        if (it == path.x.end() || *it != *m_hovered)
            continue;
        const double v = path.upper[size_t(it - path.x.begin())];
        if (!std::isfinite(v))
            continue;
        p.setPen(QPen(Style::windowBackground(palette()), 1.5));
        p.setBrush(seriesColor(path.series));
        p.drawEllipse(QPointF(x, pr.y(v)), 3.5, 3.5);
    }
    const QStringList lines = readout(*m_hovered);
    const QFont title = Style::font(TextStyle::Caption, QFont::DemiBold);
    const QFont body = Style::figures(Style::font(TextStyle::Caption));
    const QFontMetricsF tm(title), bm(body);
    double w = tm.horizontalAdvance(lines.front());
    for (qsizetype i = 1; i < lines.size(); ++i)
        w = std::max(w, bm.horizontalAdvance(lines[i]) + kSwatch + 6);
    w = std::ceil(w) + 20;
    const double h = 12 + tm.height() + (lines.size() - 1) * (bm.height() + 2);
    double left = x + 10;
    if (left + w > width())
        left = x - 10 - w;
    left = std::max(0.0, left);
    const QRectF box(left, plot.top() + 4, w, h);
    Style::paintCard(p, box, 8, palette());
    p.setFont(title);
    p.setPen(Style::label(palette()));
    p.drawText(QRectF(box.left() + 10, box.top() + 6, w - 20, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, lines.front());
    p.setFont(body);
    double y = box.top() + 6 + tm.height() + 2;
    const auto legend = m_model.legend();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The series is the text before the colon; its swatch comes from the scale.
        const QString name = lines[i].section(QStringLiteral(": "), 0, 0);
        for (int s : legend) {
            if (m_model.series()[size_t(s)].name == name) {
                p.setPen(Qt::NoPen);
                p.setBrush(seriesColor(s));
                p.drawEllipse(QRectF(box.left() + 10, y + (bm.height() - kSwatch) / 2.0, kSwatch, kSwatch));
                break;
            }
        }
        p.setPen(Style::secondaryLabel(palette()));
        p.drawText(QRectF(box.left() + 10 + kSwatch + 6, y, w - 26 - kSwatch, bm.height()), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
        y += bm.height() + 2;
    }
    p.restore();
}

void MarkChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The legend wraps by width: a layout that placed the chart at a width its cached height
    // was not measured for asks again, so a second legend line is never cut off.
    if (m_model.spec().legend == LegendPlacement::below && height() != heightForWidth(width()))
        updateGeometry();
}

void MarkChart::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace pellmora
