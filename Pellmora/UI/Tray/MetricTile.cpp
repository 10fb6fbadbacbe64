#include "UI/Tray/MetricTile.h"

#include "UI/Kit/Components.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pellmora {

MetricTile::MetricTile(const QString &title, const QString &symbol, const QString &value, const QString &detail,
                       QWidget *graphic, QWidget *parent)
    : QWidget(parent)
    , m_graphic(graphic)
{
    // As tall as the tallest tile of its row (a detail may take two lines), its contents at the
    // top, so tiles beside each other line up.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);

    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(4);
    auto *sym = new SymbolView(symbol, 13, this);
    sym->setTone(Tone::Secondary);
    head->addWidget(sym);
    m_title = new TextLabel(title, Style::font(TextStyle::Caption, QFont::Medium), Tone::Secondary, this);
    head->addWidget(m_title, 1);
    column->addLayout(head);

    QFont valueFont = Style::figures(Style::systemFont(19, QFont::DemiBold));
    m_value = new TextLabel(value, valueFont, Tone::Primary, this);
    m_value->setMinimumScale(0.7);
    m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(m_value);

    auto *frame = new QWidget(this);
    frame->setFixedHeight(18);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    if (graphic) {
        graphic->setParent(frame);
        frameLayout->addWidget(graphic, 0, Qt::AlignVCenter);
    }
    column->addWidget(frame);

    // Every tile's detail at one size: a long one ("of 24 GB · pressure normal") takes a second
    // line rather than a smaller type than its neighbours'.
    m_detail = new TextLabel(detail, Style::font(TextStyle::Caption2), Tone::Secondary, this);
    m_detail->setWrap(true);
    m_detail->setMaximumLines(2);
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_detail);
    column->addStretch(1);
}

void MetricTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Style::roundedRect(QRectF(rect()), 10), Style::primary(palette(), 0.05));
}

CPUSparkline::CPUSparkline(std::vector<double> history, const QColor &tint, QWidget *parent)
    : QWidget(parent)
    , m_history(std::move(history))
    , m_tint(tint)
{
    setFixedHeight(18);
    // As tall as the tallest tile of its row (a detail may take two lines), its contents at the
    // top, so tiles beside each other line up.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

std::vector<QPointF> CPUSparkline::points(const std::vector<double> &history, const QRectF &rect)
{
    std::vector<QPointF> out;
    const size_t count = std::min<size_t>(history.size(), slots);
    const size_t first = history.size() - count;
    const int shift = slots - int(count);
    const qreal step = rect.width() / (slots - 1);
    for (size_t i = 0; i < count; ++i) {
        double v = history[first + i];
        v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
        out.emplace_back(rect.left() + (int(i) + shift) * step, rect.bottom() - v * rect.height());
    }
    return out;
}

void CPUSparkline::paintEvent(QPaintEvent *)
{
    const auto pts = points(m_history, QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    if (pts.empty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Straight segments between samples: never leave the 0…1 scale.
    QPainterPath line;
    line.moveTo(pts.front());
    for (size_t i = 1; i < pts.size(); ++i)
        line.lineTo(pts[i]);
    QPainterPath area = line;
    area.lineTo(pts.back().x(), height());
    area.lineTo(pts.front().x(), height());
    area.closeSubpath();
    QColor fill = m_tint;
    fill.setAlphaF(0.25f);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, fill);
    QColor faded = fill;
    faded.setAlphaF(0.05f);
    g.setColorAt(1, faded);
    p.fillPath(area, g);
    QPen pen(m_tint, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    if (pts.size() == 1)
        p.drawPoint(pts.front());
    else
        p.drawPath(line);
}

} // namespace pellmora
