#include "UI/Charts/Charts.h"

#include "Analytics/ReportBuilder.h"
#include "Core/Fmt.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsBadges.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pellmora {

namespace {

QString trCharts(const char *text)
{
    return QCoreApplication::translate("pellmora::Charts", text);
}

QColor faded(QColor c, qreal opacity)
{
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

QFont axisFont()
{
    return Style::figures(Style::font(TextStyle::Caption2));
}

// A soft drop shadow under a rounded rectangle.
void paintShadow(QPainter &p, const QRectF &rect, qreal radius, qreal blur, QPointF offset, qreal opacity)
{
    const int steps = 6;
    for (int i = steps; i >= 1; --i) {
        const qreal grow = blur * i / steps;
        QColor c(0, 0, 0);
        c.setAlphaF(float(opacity / steps));
        p.fillPath(Style::roundedRect(rect.translated(offset).adjusted(-grow, -grow, grow, grow), radius + grow), c);
    }
}

} // namespace

// ---- Category breakdown

CategoryBreakdown::CategoryBreakdown(std::vector<CategoryUsage> categories, double total, QWidget *parent)
    : QWidget(parent)
    , m_categories(std::move(categories))
    , m_total(total)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

std::vector<QStringList> CategoryBreakdown::legendRows() const
{
    std::vector<QStringList> rows;
    for (const CategoryUsage &usage : m_categories)
        rows.push_back({label(usage.category), Fmt::duration(usage.duration), Fmt::percent(usage.duration, m_total)});
    return rows;
}

QSize CategoryBreakdown::sizeHint() const
{
    const QFontMetrics metrics(Style::font(TextStyle::Callout));
    const int rows = int(m_categories.size());
    const int legend = rows * metrics.height() + std::max(0, rows - 1) * 7;
    return {kRing + 20 + 240, std::max(kRing, legend)};
}

void CategoryBreakdown::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Style::isDark(palette());
    const QRectF ring = ringRect();
    const QPointF centre = ring.center();
    const qreal outer = kRing / 2.0;
    const qreal inner = outer * 0.64;
    const auto sectors = CategoryBars::sectors(m_categories);
    // 1.5 points of gap between neighbours, measured on the ring's middle.
    const qreal insetDegrees = sectors.size() > 1 ? 1.5 / ((outer + inner) / 2.0) * 180.0 / M_PI : 0;
    // Sector between two radii; angles in Qt's degrees (anticlockwise from three o'clock).
    auto band = [&](qreal outerR, qreal innerR, qreal start, qreal sweep) {
        QPainterPath path;
        const QRectF o(centre.x() - outerR, centre.y() - outerR, 2 * outerR, 2 * outerR);
        const QRectF i(centre.x() - innerR, centre.y() - innerR, 2 * innerR, 2 * innerR);
        path.arcMoveTo(o, start);
        path.arcTo(o, start, -sweep);
        path.arcTo(i, start - sweep, sweep);
        path.closeSubpath();
        return path;
    };
    double swept = 0;
    for (const auto &sector : sectors)
        swept += sector.sweepDegrees;
    if (swept <= 0) {
        // Nothing recorded: the ring's faint track, so the card does not look broken.
        QPainterPath track;
        track.addEllipse(centre, outer, outer);
        track.addEllipse(centre, inner, inner);
        p.fillPath(track, Style::primary(palette(), 0.07));
    }
    constexpr qreal corner = 4;
    for (const auto &sector : sectors) {
        const qreal sweep = sector.sweepDegrees - insetDegrees;
        if (sweep <= 0)
            continue;
        const QColor colour = Style::categoryColor(sector.category, dark);
        // The ring runs clockwise from twelve o'clock.
        const qreal start = 90.0 - sector.startDegrees - insetDegrees / 2.0;
        if (sweep >= 359.99) {
            QPainterPath path;
            path.addEllipse(centre, outer, outer);
            path.addEllipse(centre, inner, inner);
            p.fillPath(path, colour);
            continue;
        }
        // Rounded corners of `corner` points, each a small circle tangent to its arc and edge.
        const qreal dOut = std::asin(corner / (outer - corner)) * 180.0 / M_PI;
        const qreal dIn = std::asin(corner / (inner + corner)) * 180.0 / M_PI;
        if (sweep <= 2 * std::max(dOut, dIn) + 0.5) {
            p.fillPath(band(outer, inner, start, sweep), colour);
            continue;
        }
        auto polar = [&](qreal radius, qreal degrees) {
            const qreal rad = degrees * M_PI / 180.0;
            return centre + QPointF(radius * std::cos(rad), -radius * std::sin(rad));
        };
        auto cornerRect = [&](qreal radius, qreal degrees) {
            const QPointF c = polar(radius, degrees);
            return QRectF(c.x() - corner, c.y() - corner, 2 * corner, 2 * corner);
        };
        const qreal end = start - sweep;
        const QRectF outerRect(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
        const QRectF innerRect(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
        QPainterPath path;
        path.moveTo(polar((outer - corner) * std::cos(dOut * M_PI / 180.0), start));
        path.arcTo(cornerRect(outer - corner, start - dOut), start + 90, -(90 + dOut));
        path.arcTo(outerRect, start - dOut, -(sweep - 2 * dOut));
        path.arcTo(cornerRect(outer - corner, end + dOut), end + dOut, -(90 + dOut));
        path.lineTo(polar((inner + corner) * std::cos(dIn * M_PI / 180.0), end));
        path.arcTo(cornerRect(inner + corner, end + dIn), end - 90, dIn - 90);
        path.arcTo(innerRect, end + dIn, sweep - 2 * dIn);
        path.arcTo(cornerRect(inner + corner, start - dIn), start - dIn + 180, dIn - 90);
        path.closeSubpath();
        p.fillPath(path, colour);
    }
    // The total in the middle.
    const QFont big = Style::figures(Style::font(TextStyle::Title3, QFont::DemiBold));
    const QFont small = Style::font(TextStyle::Caption);
    const qreal h1 = QFontMetricsF(big).height();
    const qreal h2 = QFontMetricsF(small).height();
    const qreal top = centre.y() - (h1 + h2) / 2.0;
    p.setFont(big);
    p.setPen(Style::label(palette()));
    p.drawText(QRectF(ring.left(), top, kRing, h1), Qt::AlignCenter, Fmt::duration(m_total));
    p.setFont(small);
    p.setPen(Style::secondaryLabel(palette()));
    p.drawText(QRectF(ring.left(), top + h1, kRing, h2), Qt::AlignCenter, trCharts("active"));

    // The legend beside it.
    const QFont callout = Style::font(TextStyle::Callout);
    const QFont figures = Style::figures(callout);
    const QFontMetricsF metrics(callout);
    const qreal left = kRing + 20;
    // Across a wide card the figures stay near their names.
    const qreal right = std::min<qreal>(width(), left + kLegendWidth);
    const int rows = int(m_categories.size());
    const qreal lineHeight = metrics.height();
    qreal y = (height() - (rows * lineHeight + std::max(0, rows - 1) * 7)) / 2.0;
    const auto texts = legendRows();
    for (int i = 0; i < rows; ++i) {
        const QColor tint = Style::categoryColor(m_categories[size_t(i)].category, dark);
        p.fillPath(Style::roundedRect(QRectF(left, y + (lineHeight - 10) / 2.0, 10, 10), 3), tint);
        p.setFont(callout);
        p.setPen(Style::label(palette()));
        p.drawText(QRectF(left + 18, y, right - left - 18, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, texts[size_t(i)][0]);
        p.setFont(figures);
        p.setPen(Style::secondaryLabel(palette()));
        p.drawText(QRectF(right - 38, y, 38, lineHeight), Qt::AlignRight | Qt::AlignVCenter, texts[size_t(i)][2]);
        p.setPen(Style::secondaryLabel(palette()));
        p.drawText(QRectF(left, y, right - left - 38 - 8, lineHeight), Qt::AlignRight | Qt::AlignVCenter, texts[size_t(i)][1]);
        y += lineHeight + 7;
    }
}

// ---- Category stack bar

CategoryStackBar::CategoryStackBar(std::vector<CategoryUsage> categories, double total, QWidget *parent)
    : QWidget(parent)
    , m_categories(std::move(categories))
    , m_total(total)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CategoryStackBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    p.setClipPath(Style::capsule(box));
    const auto widths = CategoryBars::segmentWidths(m_categories, m_total, box.width());
    if (widths.empty()) {
        p.fillRect(box, Style::primary(palette(), 0.08));
        return;
    }
    const bool dark = Style::isDark(palette());
    qreal x = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        p.fillRect(QRectF(x, 0, widths[i], box.height()), Style::categoryColor(m_categories[i].category, dark));
        x += widths[i] + 2;
    }
}

// ---- Time chart frame

TimeChartBase::TimeChartBase(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TimeChartBase::setAxes(DateInterval domain, std::vector<TimeMark> timeMarks, std::vector<ValueMark> valueMarks, double valueMax)
{
    m_domain = domain;
    m_timeMarks = std::move(timeMarks);
    m_valueMarks = std::move(valueMarks);
    m_valueMax = valueMax > 0 ? valueMax : 1;
}

qreal TimeChartBase::plotLeft() const
{
    const QFontMetricsF metrics(axisFont());
    qreal labelWidth = 0;
    for (const ValueMark &mark : m_valueMarks)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(mark.label));
    return std::ceil(labelWidth) + 6;
}

QRectF TimeChartBase::plotRect() const
{
    if (m_paintPlot)
        return *m_paintPlot;
    const QFontMetricsF metrics(axisFont());
    const qreal left = plotLeft();
    const qreal top = std::ceil(metrics.height() / 2.0);
    const qreal bottom = metrics.height() + 6 + legendHeight();
    return QRectF(left, top, std::max(1.0, width() - left - 1), std::max(1.0, height() - top - bottom));
}

double TimeChartBase::xFor(Timestamp t) const
{
    const QRectF plot = plotRect();
    const double span = std::max(1.0, m_domain.duration());
    return plot.left() + (t - m_domain.start) / span * plot.width();
}

double TimeChartBase::yFor(double value) const
{
    const QRectF plot = plotRect();
    return plot.bottom() - value / m_valueMax * plot.height();
}

Timestamp TimeChartBase::timeAt(double x) const
{
    const QRectF plot = plotRect();
    return m_domain.start + (x - plot.left()) / plot.width() * m_domain.duration();
}

std::pair<double, double> TimeChartBase::barSpan(Timestamp start, Timestamp end) const
{
    const double x0 = xFor(start);
    const double x1 = xFor(end);
    const double slot = x1 - x0;
    const double width = std::max(1.0, slot - std::clamp(slot * 0.22, 1.0, 8.0));
    const double left = x0 + (slot - width) / 2.0;
    return {left, left + width};
}

void TimeChartBase::paintAxes(QPainter &p) const
{
    const QRectF plot = plotRect();
    const QFont font = axisFont();
    const QFontMetricsF metrics(font);
    p.setFont(font);
    const QColor grid = Style::primary(palette(), 0.09);
    const QColor text = Style::secondaryLabel(palette());
    for (const ValueMark &mark : m_valueMarks) {
        const double y = yFor(mark.value);
        Style::fillHairline(p, Qt::Horizontal, y, plot.left(), plot.right(), grid);
        p.setPen(text);
        p.drawText(QRectF(0, y - metrics.height() / 2.0, plot.left() - 6, metrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                   mark.label);
    }
    for (const TimeMark &mark : m_timeMarks)
        Style::fillHairline(p, Qt::Vertical, xFor(mark.at), plot.top(), plot.bottom(), grid);
    p.setPen(text);
    for (const auto &[label, rect] : timeLabels())
        p.drawText(rect, Qt::AlignCenter, label);
}

std::vector<std::pair<QString, QRectF>> TimeChartBase::timeLabels() const
{
    const QRectF plot = plotRect();
    const QFontMetricsF metrics(axisFont());
    std::vector<std::pair<QString, QRectF>> out;
    double end = -1e9; // where the last label drawn ends
    for (const TimeMark &mark : m_timeMarks) {
        const double x = xFor(mark.at);
        const double w = metrics.horizontalAdvance(mark.label) + 2;
        double left;
        if (mark.centred)
            left = (x + xFor(mark.slotEnd) - w) / 2.0;
        else
            left = x + 2;
        left = std::min(left, width() - w); // the last one is kept inside the chart
        // A label that would run into the one before is left out; its grid line stays.
        if (left < end + 4 || left < 0)
            continue;
        out.emplace_back(mark.label, QRectF(left, plot.bottom() + 4, w, metrics.height()));
        end = left + w;
    }
    return out;
}

// ---- Activity chart

ActivityChart::ActivityChart(const ActivityReport &report, Calendar calendar, QWidget *parent)
    : TimeChartBase(parent)
    , m_model(report, std::move(calendar))
{
    setAxes(m_model.domain(), m_model.timeMarks(), m_model.valueMarks(), m_model.valueMax());
    setMouseTracking(true);
}

void ActivityChart::setReport(const ActivityReport &report, Calendar calendar)
{
    m_model = ActivityChartModel(report, std::move(calendar));
    setAxes(m_model.domain(), m_model.timeMarks(), m_model.valueMarks(), m_model.valueMax());
    update();
}

void ActivityChart::setHovered(std::optional<Timestamp> hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
}

namespace {

// Where each entry of the category legend starts (its dot), wrapping onto a new line where the
// next entry would run past the chart's right edge.
std::vector<QPointF> activityLegendPlaces(const QFontMetricsF &metrics, double left, double right)
{
    std::vector<QPointF> places;
    double x = left;
    int line = 0;
    for (const QString &text : CategoryScale::domain()) {
        const double w = 12 + metrics.horizontalAdvance(text) + 2;
        if (x > left && x + w > right) {
            x = left;
            ++line;
        }
        places.emplace_back(x, line * (metrics.height() + 4));
        x += w + 12;
    }
    return places;
}

} // namespace

int ActivityChart::legendHeight() const
{
    const QFontMetricsF metrics(Style::font(TextStyle::Caption));
    const auto places = activityLegendPlaces(metrics, plotLeft(), width());
    const double lines = places.empty() ? 1 : places.back().y() / (metrics.height() + 4) + 1;
    return int(std::ceil(12 + lines * metrics.height() + (lines - 1) * 4));
}

QRectF ActivityChart::segmentRect(const ActivityChartModel::Bar &bar, const ActivityChartModel::Segment &segment) const
{
    const auto [left, right] = barSpan(bar.start, bar.end);
    const double top = yFor(segment.base + segment.value);
    const double bottom = yFor(segment.base);
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

void ActivityChart::paintEvent(QPaintEvent *)
{
    const FramedPaint framed(*this);
    QPainter p(this);
    paintAxes(p);
    const bool dark = Style::isDark(palette());
    const std::optional<Timestamp> selected = selectedBucket();
    for (const auto &bar : m_model.bars()) {
        const double opacity = ActivityChartModel::opacity(bar.start, selected);
        for (const auto &segment : bar.segments)
            p.fillRect(segmentRect(bar, segment), faded(CategoryScale::colorFor(label(segment.category), dark), opacity));
    }
    paintLegend(p);
    if (selected)
        paintTooltip(p, *selected);
}

void ActivityChart::paintLegend(QPainter &p) const
{
    const QFont font = Style::font(TextStyle::Caption);
    const QFontMetricsF metrics(font);
    p.setFont(font);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Style::isDark(palette());
    const auto colours = CategoryScale::range(dark);
    const auto &labels = CategoryScale::domain();
    const auto places = activityLegendPlaces(metrics, plotLeft(), width());
    const double top = height() - (places.empty() ? 0 : places.back().y()) - metrics.height();
    for (size_t i = 0; i < labels.size(); ++i) {
        const double x = places[i].x();
        const double y = top + places[i].y();
        p.setPen(Qt::NoPen);
        p.setBrush(colours[i]);
        p.drawEllipse(QRectF(x, y + (metrics.height() - 8) / 2.0, 8, 8));
        p.setPen(Style::secondaryLabel(palette()));
        const double w = metrics.horizontalAdvance(labels[i]);
        p.drawText(QRectF(x + 12, y, w + 2, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, labels[i]);
    }
}

QSizeF ActivityChart::tooltipSize(const ActivityChartModel::Tooltip &tip) const
{
    const QFontMetricsF metrics(Style::font(TextStyle::Caption));
    const double lines = 2 + double(tip.rows.size());
    return {200, 20 + lines * metrics.height() + (lines - 1) * 4};
}

std::optional<QRectF> ActivityChart::tooltipRect() const
{
    const std::optional<Timestamp> selected = selectedBucket();
    if (!selected)
        return std::nullopt;
    const QSizeF size = tooltipSize(m_model.tooltip(*selected));
    const auto period = m_model.isHourly() ? *selected + 3600.0 : *selected + 86400.0;
    const double x0 = xFor(*selected);
    const double x1 = xFor(period);
    const double top = plotRect().top() + 4;
    const double maxLeft = std::max(0.0, width() - size.width());
    // Centred over the period, shifted sideways to stay inside the chart. The tooltip is drawn
    // inside the chart, so where it would hide the selected bar it moves beside it.
    double left = std::clamp((x0 + x1) / 2.0 - size.width() / 2.0, 0.0, maxLeft);
    double barTop = plotRect().bottom();
    for (const auto &bar : m_model.bars())
        if (bar.start == *selected)
            barTop = yFor(bar.value);
    const bool covers = top + size.height() > barTop && left < x1 && left + size.width() > x0;
    if (covers) {
        if (x1 + 8 + size.width() <= width())
            left = x1 + 8;
        else if (x0 - 8 - size.width() >= 0)
            left = x0 - 8 - size.width();
    }
    return QRectF(QPointF(left, top), size);
}

void ActivityChart::paintTooltip(QPainter &p, Timestamp selected) const
{
    const auto tip = m_model.tooltip(selected);
    const QRectF box = *tooltipRect();
    p.setRenderHint(QPainter::Antialiasing);
    paintShadow(p, box, 8, 6, QPointF(0, 2), 0.12);
    QColor material = Style::windowBackground(palette());
    material.setAlphaF(0.97f);
    p.fillPath(Style::roundedRect(box, 8), material);
    p.setPen(QPen(Style::primary(palette(), 0.08), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Style::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7.5));

    const QFont caption = Style::font(TextStyle::Caption);
    const QFontMetricsF metrics(caption);
    const QRectF inner = box.adjusted(10, 10, -10, -10);
    double y = inner.top();
    const double line = metrics.height();
    p.setFont(Style::font(TextStyle::Caption, QFont::DemiBold));
    p.setPen(Style::label(palette()));
    p.drawText(QRectF(inner.left(), y, inner.width(), line), Qt::AlignLeft | Qt::AlignVCenter, tip.title);
    y += line + 4;
    p.setFont(caption);
    p.setPen(Style::secondaryLabel(palette()));
    p.drawText(QRectF(inner.left(), y, inner.width(), line), Qt::AlignLeft | Qt::AlignVCenter, tip.totalLine);
    y += line + 4;
    const bool dark = Style::isDark(palette());
    for (const auto &row : tip.rows) {
        p.setPen(Qt::NoPen);
        p.setBrush(Style::categoryColor(row.category, dark));
        p.drawEllipse(QRectF(inner.left(), y + (line - 7) / 2.0, 7, 7));
        p.setPen(Style::label(palette()));
        p.setFont(caption);
        p.drawText(QRectF(inner.left() + 13, y, inner.width() - 13, line), Qt::AlignLeft | Qt::AlignVCenter, row.label);
        p.setFont(Style::figures(caption));
        p.drawText(QRectF(inner.left(), y, inner.width(), line), Qt::AlignRight | Qt::AlignVCenter, row.duration);
        y += line + 4;
    }
}

void ActivityChart::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (plotRect().contains(pos))
        setHovered(timeAt(pos.x()));
    else
        setHovered(std::nullopt);
}

void ActivityChart::leaveEvent(QEvent *)
{
    setHovered(std::nullopt);
}

// ---- Usage trend chart

UsageTrendChart::UsageTrendChart(const SessionList &sessions, const ActivityReport &report,
                                 const QColor &tint, Calendar calendar, QWidget *parent)
    : UsageTrendChart(ReportBuilder::buckets(sessions, report.granularity, calendar), report, tint, calendar, parent)
{
}

UsageTrendChart::UsageTrendChart(const std::vector<SimpleBucket> &buckets, const ActivityReport &report, const QColor &tint,
                                 Calendar calendar, QWidget *parent)
    : TimeChartBase(parent)
    , m_model(buckets, report.interval, report.granularity, std::move(calendar))
    , m_tint(tint)
{
    setAxes(m_model.domain(), m_model.timeMarks(), m_model.valueMarks(), m_model.valueMax());
}

void UsageTrendChart::setData(const SessionList &sessions, const ActivityReport &report,
                              Calendar calendar)
{
    setData(ReportBuilder::buckets(sessions, report.granularity, calendar), report, calendar);
}

void UsageTrendChart::setData(const std::vector<SimpleBucket> &buckets, const ActivityReport &report, Calendar calendar)
{
    m_model = UsageTrendModel(buckets, report.interval, report.granularity, std::move(calendar));
    setAxes(m_model.domain(), m_model.timeMarks(), m_model.valueMarks(), m_model.valueMax());
    update();
}

void UsageTrendChart::setTint(const QColor &tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

QRectF UsageTrendChart::barRect(const UsageTrendModel::Bar &bar) const
{
    const auto [left, right] = barSpan(bar.start, bar.end);
    return QRectF(QPointF(left, yFor(bar.value)), QPointF(right, yFor(0)));
}

void UsageTrendChart::paintEvent(QPaintEvent *)
{
    const FramedPaint framed(*this);
    QPainter p(this);
    paintAxes(p);
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto &bar : m_model.bars()) {
        const QRectF r = barRect(bar);
        p.fillPath(Style::roundedRect(r, 3), Style::gradient(m_tint, r));
    }
}

// ---- Strip canvas

StripCanvas::StripCanvas(StripInputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool StripCanvas::setInputs(StripInputs inputs)
{
    if (inputs == m_inputs)
        return false;
    m_inputs = std::move(inputs);
    update();
    return true;
}

void StripCanvas::paintEvent(QPaintEvent *)
{
    ++m_paints;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    p.setClipPath(Style::roundedRect(QRectF(0, 0, w, h), 6));
    p.fillPath(Style::roundedRect(QRectF(0, 0, w, h), StripInputs::backgroundRadius(h)),
               Style::primary(palette(), m_inputs.faded ? 0.05 : 0.07));
    for (double x : m_inputs.hourLines(w))
        Style::fillHairline(p, Qt::Vertical, x, 0, h, Style::primary(palette(), 0.08));
    const bool dark = Style::isDark(palette());
    for (const auto &block : m_inputs.blocks(w)) {
        const QRectF r(block.x, 0, block.width, h);
        p.fillRect(r, faded(Style::categoryColor(block.category, dark), m_inputs.faded ? 0.75 : 1.0));
        if (block.outlined) {
            p.setPen(QPen(QColor(palette().color(QPalette::WindowText).rgb()), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }
    if (m_inputs.cursor)
        Style::fillHairline(p, Qt::Vertical, w * *m_inputs.cursor - 0.5, 0, h, Style::primary(palette(), 0.55));
}

void StripCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (onMove)
        onMove(event->position().x(), width());
}

void StripCanvas::leaveEvent(QEvent *)
{
    if (onLeave)
        onLeave();
}

// ---- Day strips

namespace {

// The hour labels under the strips, centred on their hours.
class HourAxis : public QWidget {
public:
    // The strips start `leading` points from the left; the labels at the ends may reach past
    // the strips' edges, so the axis spans the whole row.
    HourAxis(std::vector<DayStripsModel::HourMark> marks, int leading, QWidget *parent)
        : QWidget(parent)
        , m_marks(std::move(marks))
        , m_leading(leading)
    {
        setFixedHeight(16);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QFont font = Style::figures(Style::font(TextStyle::Caption));
        const QFontMetricsF metrics(font);
        p.setFont(font);
        p.setPen(Style::secondaryLabel(palette()));
        const double axis = width() - m_leading;
        for (const auto &mark : m_marks) {
            const double w = metrics.horizontalAdvance(mark.label) + 2;
            const double centre = m_leading + axis * mark.position;
            const double left = std::min(centre - w / 2.0, width() - w);
            p.drawText(QRectF(left, 8 - metrics.height() / 2.0, w, metrics.height()), Qt::AlignCenter, mark.label);
        }
    }

private:
    std::vector<DayStripsModel::HourMark> m_marks;
    int m_leading;
};

// The colour key: swatches and labels in columns at least 130 points wide.
class StripLegend : public QWidget {
public:
    StripLegend(std::vector<ActivityCategory> categories, QWidget *parent)
        : QWidget(parent)
        , m_categories(std::move(categories))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        const int per = columns(w);
        const int rows = (int(m_categories.size()) + per - 1) / per;
        return rows * line() + std::max(0, rows - 1) * 6;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = Style::font(TextStyle::Caption);
        p.setFont(font);
        const int per = columns(width());
        const double columnWidth = (width() - (per - 1) * 12.0) / per;
        const bool dark = Style::isDark(palette());
        for (size_t i = 0; i < m_categories.size(); ++i) {
            const double x = (int(i) % per) * (columnWidth + 12);
            const double y = (int(i) / per) * (line() + 6.0);
            p.fillPath(Style::roundedRect(QRectF(x, y + (line() - 12) / 2.0, 12, 12), 3), Style::categoryColor(m_categories[i], dark));
            p.setPen(Style::label(palette()));
            p.drawText(QRectF(x + 18, y, columnWidth - 18, line()), Qt::AlignLeft | Qt::AlignVCenter, label(m_categories[i]));
        }
    }

private:
    int line() const { return std::max(12, QFontMetrics(Style::font(TextStyle::Caption)).height()); }
    static int columns(int w) { return std::max(1, (w + 12) / (130 + 12)); }
    std::vector<ActivityCategory> m_categories;
};

// The readout's panel: a faint rounded background.
class ReadoutPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Style::roundedRect(QRectF(rect()), 8), Style::primary(palette(), 0.05));
    }
};

QWidget *dayLabel(const DayStripsModel &model, const DayStripsModel::Day &day, bool dense, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setToolTip(model.dayToolTip(day));
    const QFont caption = Style::font(TextStyle::Caption);
    if (dense) {
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(new TextLabel(model.dayText(day), caption, Tone::Primary, box));
        row->addStretch(1);
        row->addSpacing(2);
        row->addWidget(new TextLabel(model.totalText(day), Style::figures(caption), Tone::Secondary, box));
    } else {
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        column->addWidget(new TextLabel(model.dayText(day), Style::font(TextStyle::Callout, QFont::Medium), Tone::Primary, box));
        column->addWidget(new TextLabel(model.totalText(day), Style::figures(caption), Tone::Secondary, box));
    }
    return box;
}

} // namespace

DayStripsView::DayStripsView(const ActivityReport &report, double labelWidth, Calendar calendar, QWidget *parent)
    : QWidget(parent)
    , m_model(report, std::move(calendar))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(new TextLabel(m_model.headerTitle(), Style::font(TextStyle::Headline), Tone::Primary, this));
    header->addWidget(new ChartNote(m_model.headerNote(), this));
    layout->addLayout(header);

    m_readout = new ReadoutPanel(this);
    m_readout->setFixedHeight(48);
    new QHBoxLayout(m_readout);
    layout->addWidget(m_readout, 0, Qt::AlignLeft);

    const auto sizes = m_model.sizes();
    auto *rows = new QVBoxLayout;
    rows->setSpacing(sizes.rowSpacing);
    // The day labels' column: as wide as asked, wider when the desktop's font needs it, so a
    // date and its total are never cut.
    std::vector<QWidget *> labels;
    int width = qRound(labelWidth);
    for (const auto &day : m_model.days()) {
        labels.push_back(dayLabel(m_model, day, sizes.dense, this));
        width = std::max(width, labels.back()->sizeHint().width());
    }
    for (size_t i = 0; i < m_model.days().size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        QWidget *labelBox = labels[i];
        labelBox->setFixedWidth(width);
        row->addWidget(labelBox, 0, Qt::AlignVCenter);
        auto *strips = new QVBoxLayout;
        strips->setSpacing(4);
        std::vector<StripCanvas *> canvases;
        for (bool alongside : {false, true}) {
            if (alongside && !m_model.showsAlongside())
                continue;
            auto *canvas = new StripCanvas(inputsFor(i, alongside), this);
            canvas->setFixedHeight(alongside ? sizes.alongsideHeight : sizes.focusHeight);
            canvas->onMove = [this, i, alongside](double x, double w) { pointerMoved(i, alongside, x, w); };
            canvas->onLeave = [this, i, alongside] { pointerLeft(i, alongside); };
            strips->addWidget(canvas);
            canvases.push_back(canvas);
        }
        m_strips.push_back(canvases);
        row->addLayout(strips, 1);
        rows->addLayout(row);
    }
    rows->addWidget(new HourAxis(m_model.hourMarks(), width + 10, this));
    layout->addLayout(rows);

    auto *legend = new QVBoxLayout;
    legend->setSpacing(6);
    legend->addWidget(new TextLabel(DayStripsModel::legendTitle(), Style::font(TextStyle::Caption, QFont::DemiBold), Tone::Secondary, this));
    legend->addWidget(new StripLegend(m_model.legend(), this));
    layout->addLayout(legend);

    rebuildReadout();
}

StripInputs DayStripsView::inputsFor(size_t index, bool alongside) const
{
    const auto &day = m_model.days()[index];
    StripInputs in;
    in.sessions = alongside ? day.alongside : day.sessions;
    in.origin = m_model.origin(day);
    in.span = m_model.span();
    in.hours = m_model.hours();
    in.faded = alongside;
    if (m_hover && DayStripsModel::belongsTo(*m_hover, day, alongside)) {
        in.cursor = m_hover->fraction;
        if (m_hover->session)
            in.highlighted = m_hover->session->id;
    }
    return in;
}

void DayStripsView::pointerMoved(size_t day, bool alongside, double x, double width)
{
    setHover(m_model.hoverAt(m_model.days().at(day), alongside, x, width));
}

void DayStripsView::pointerLeft(size_t day, bool alongside)
{
    if (m_hover && DayStripsModel::belongsTo(*m_hover, m_model.days().at(day), alongside))
        setHover(std::nullopt);
}

void DayStripsView::setHover(std::optional<DayStripsModel::Hover> hover)
{
    if (hover == m_hover)
        return;
    m_hover = std::move(hover);
    // While a readout shows, every pointer move is watched: a strip that came with a refresh
    // (taking over the hover of the strip it replaced) has never seen the pointer enter, so
    // it is never told that it left.
    if (m_hover && !m_watchingPointer)
        qApp->installEventFilter(this);
    else if (!m_hover && m_watchingPointer)
        qApp->removeEventFilter(this);
    m_watchingPointer = bool(m_hover);
    refreshStrips();
    rebuildReadout();
}

bool DayStripsView::isStrip(const QObject *object) const
{
    for (const auto &day : m_strips)
        if (std::find(day.begin(), day.end(), object) != day.end())
            return true;
    return false;
}

bool DayStripsView::eventFilter(QObject *watched, QEvent *event)
{
    // The pointer moved over anything but a strip, or left the window: nothing is under it.
    if (m_hover && watched->isWidgetType()) {
        const bool movedElsewhere = event->type() == QEvent::MouseMove && !isStrip(watched);
        const bool leftWindow = event->type() == QEvent::Leave && watched == window();
        if (movedElsewhere || leftWindow)
            setHover(std::nullopt);
    }
    return QWidget::eventFilter(watched, event);
}

void DayStripsView::refreshStrips()
{
    for (size_t i = 0; i < m_strips.size(); ++i)
        for (StripCanvas *canvas : m_strips[i])
            canvas->setInputs(inputsFor(i, canvas->inputs().faded));
}

void DayStripsView::rebuildReadout()
{
    auto *row = static_cast<QHBoxLayout *>(m_readout->layout());
    // The pieces of a session's lines sit in nested layouts, which own no widgets: every piece
    // is the panel's child, so the panel's children are what goes.
    qDeleteAll(m_readout->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    while (QLayoutItem *item = row->takeAt(0))
        delete item;
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    const QFont callout = Style::font(TextStyle::Callout);
    auto symbolCell = [&](const QString &name) {
        auto *cell = new QWidget(m_readout);
        cell->setFixedWidth(24);
        auto *l = new QHBoxLayout(cell);
        l->setContentsMargins(0, 0, 0, 0);
        auto *icon = new SymbolView(name, 18, cell);
        icon->setTone(Tone::Secondary);
        l->addWidget(icon, 0, Qt::AlignCenter);
        return cell;
    };
    m_readout->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (!m_hover) {
        row->addWidget(symbolCell(QStringLiteral("cursorarrow.motionlines")));
        row->addWidget(new TextLabel(DayStripsModel::pointerHint(), callout, Tone::Secondary, m_readout));
    } else if (!m_hover->session) {
        const Timestamp now = m_now();
        row->addWidget(symbolCell(DayStripsModel::nothingSymbol(*m_hover, now)));
        row->addWidget(new TextLabel(m_model.nothingText(*m_hover, now), callout, Tone::Secondary, m_readout));
    } else {
        const ClassifiedSession &s = *m_hover->session;
        // Under a merged column: what its block shows (the application and category with most of
        // its time), its span and how many sessions it holds, not one of them picked at random.
        const auto &column = m_hover->column;
        m_readout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(new AppIconView(column ? column->bundleID : s.bundleID, 24, m_readout));
        auto *lines = new QVBoxLayout;
        lines->setSpacing(1);
        auto *first = new QHBoxLayout;
        first->setSpacing(6);
        first->addWidget(new TextLabel(column ? column->appName : s.appName, Style::font(TextStyle::Callout, QFont::DemiBold),
                                       Tone::Primary, m_readout));
        if (m_hover->alongside)
            first->addWidget(new AlongsideBadge(s.kind, m_readout));
        else
            first->addWidget(new CategoryPill(column ? column->category : s.category, m_readout));
        first->addStretch(1);
        first->addSpacing(8);
        first->addWidget(new TextLabel(column ? m_model.timeText(*column) : m_model.timeText(s), Style::figures(callout),
                                       Tone::Secondary, m_readout));
        lines->addLayout(first);
        auto *second = new TextLabel(column ? m_model.secondLine(*column) : DayStripsModel::secondLine(s),
                                     Style::font(TextStyle::Caption), Tone::Secondary, m_readout);
        second->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        lines->addWidget(second);
        row->addLayout(lines, 1);
    }
    // As wide as its content, except a session readout, which fills the row.
    if (auto *outer = static_cast<QVBoxLayout *>(layout()))
        outer->setAlignment(m_readout, m_hover && m_hover->session ? Qt::Alignment() : Qt::AlignLeft);
    m_readout->update();
}

void DayStripsView::setClock(std::function<Timestamp()> now)
{
    m_now = now ? std::move(now) : [] { return Timestamp::now(); };
    rebuildReadout();
}

QStringList DayStripsView::readoutTexts() const
{
    QStringList out;
    for (const TextLabel *label : m_readout->findChildren<TextLabel *>())
        out << label->text();
    for (const AlongsideBadge *badge : m_readout->findChildren<AlongsideBadge *>())
        out << AlongsideBadge::text(badge->kind());
    for (const CategoryPill *pill : m_readout->findChildren<CategoryPill *>())
        out << label(pill->category());
    return out;
}

} // namespace pellmora
