#include "UI/ResourceLog/ResourceLogCards.h"

#include "Core/Bytes.h"
#include "UI/Charts/MarkChart.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Performance/CoresExplainer.h"
#include "UI/ResourceLog/ResourceLogCharts.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace pellmora {

namespace {

QVBoxLayout *cardColumn(QWidget *w, int spacing)
{
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// A chart under its note, the content of most of the page's cards.
QWidget *noteAndChart(ChartNote *note, MarkChart *chart, QWidget *extra = nullptr)
{
    auto *w = new QWidget;
    auto *l = cardColumn(w, 10);
    note->setParent(w);
    chart->setParent(w);
    l->addWidget(note);
    l->addWidget(chart);
    if (extra) {
        extra->setParent(w);
        l->addWidget(extra);
    }
    return w;
}

// The everyday name of a colour, for a note that tells which area is which.
QString colourName(const QColor &color)
{
    const QColor hsv = color.toHsv();
    if (hsv.hsvSaturationF() < 0.18)
        return hsv.valueF() < 0.35 ? QStringLiteral("Dark") : QStringLiteral("Gray");
    const int hue = hsv.hsvHue();
    if (hue < 15 || hue >= 340)
        return QStringLiteral("Red");
    if (hue < 40)
        return QStringLiteral("Orange");
    if (hue < 68)
        return QStringLiteral("Yellow");
    if (hue < 160)
        return QStringLiteral("Green");
    if (hue < 190)
        return QStringLiteral("Teal");
    if (hue < 250)
        return QStringLiteral("Blue");
    if (hue < 290)
        return QStringLiteral("Purple");
    return QStringLiteral("Pink");
}

} // namespace

ColorDot::ColorDot(int index, int size, QWidget *parent)
    : QWidget(parent)
    , m_index(index)
{
    setFixedSize(size, size);
}

void ColorDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ResourceLogCharts::setupColor(m_index, palette()));
    p.drawEllipse(QRectF(rect()));
}

QWidget *titledChart(const QString &title, MarkChart *chart, QWidget *note)
{
    auto *w = new QWidget;
    auto *l = cardColumn(w, 4);
    l->addWidget(new TextLabel(title, Style::font(TextStyle::Caption, QFont::DemiBold), Tone::Primary, w));
    chart->setParent(w);
    l->addWidget(chart);
    if (note) {
        note->setParent(w);
        l->addWidget(note);
    }
    return w;
}

TextLabel *smallNote(const QString &text)
{
    auto *label = new TextLabel(text, Style::font(TextStyle::Caption2), Tone::Secondary);
    label->setWrap(true);
    return label;
}

// ---- memory ----

MemoryChartCard::MemoryChartCard(QWidget *parent)
    : Card(QStringLiteral("RAM and the SSD over time"), QStringLiteral("memorychip"),
           noteAndChart(new ChartNote(QString()), ResourceLogCharts::make(nullptr)), nullptr, parent)
{
    m_note = content()->findChild<ChartNote *>();
    m_chart = content()->findChild<MarkChart *>();
}

QString MemoryChartCard::note(uint64_t ram, const QPalette &palette)
{
    return QStringLiteral("%1 area: how much of your RAM was in use. The dashed line is the most RAM this computer "
                          "has (%2). Purple line: how much memory was parked on the SSD. Orange bars: memory read "
                          "back from the SSD in that stretch \u2014 tall bars mean apps were waiting for it, which is "
                          "what a hang feels like.")
        .arg(colourName(Style::accent(palette)), Bytes::memory(qint64(std::min<uint64_t>(ram, uint64_t(INT64_MAX)))));
}

void MemoryChartCard::setSeries(const std::vector<SystemBucket> &series, uint64_t ram)
{
    m_ram = ram;
    m_note->textLabel()->setText(note(ram, palette()));
    m_chart->setSpec(ResourceLogCharts::memory(series, ram));
}

QString MemoryChartCard::noteText() const
{
    return m_note->textLabel()->text();
}

void MemoryChartCard::changeEvent(QEvent *event)
{
    Card::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        m_note->textLabel()->setText(note(m_ram, palette()));
}

// ---- CPU ----

namespace {

QString cpuNote(bool efficiency)
{
    if (efficiency)
        return QStringLiteral("How hard the processor worked. Each line is the share of one group of cores that was "
                              "busy; 100% means every core in that group was flat out.");
    return QStringLiteral("How hard the processor worked: the share of its cores that was busy; 100% means every "
                          "core was flat out.");
}

} // namespace

CpuCard::CpuCard(const CoreCounts &cores, QWidget *parent)
    : Card(QStringLiteral("CPU"), QStringLiteral("cpu"),
           noteAndChart(new ChartNote(cpuNote(cores.efficiency > 0)), ResourceLogCharts::make(nullptr),
                        new CoresExplainer(cores)),
           nullptr, parent)
    , m_efficiency(cores.efficiency > 0)
{
    m_chart = content()->findChild<MarkChart *>();
}

void CpuCard::setSeries(const std::vector<SystemBucket> &series)
{
    m_chart->setSpec(ResourceLogCharts::cpu(series, m_efficiency));
}

// ---- who held the memory ----

HoldersCard::HoldersCard(QWidget *parent)
    : Card(QStringLiteral("Who held the memory"), QStringLiteral("square.stack.3d.up"),
           noteAndChart(new ChartNote(QStringLiteral("The five apps that held the most memory, stacked. Each colour is "
                                                     "one app's total, including any part pushed out to the SSD, so "
                                                     "the stack can rise above your RAM size.")),
                        ResourceLogCharts::make(nullptr)),
           nullptr, parent)
{
    m_chart = content()->findChild<MarkChart *>();
}

void HoldersCard::setPoints(const std::vector<AppMemoryPoint> &points)
{
    m_chart->setSpec(ResourceLogCharts::holders(points));
}

} // namespace pellmora
