#include "UI/Performance/LiveCharts.h"

#include "Platform/LocaleDates.h"
#include "System/ThisComputer.h"
#include "UI/Kit/Components.h"
#include "UI/Performance/CoresExplainer.h"
#include "UI/Performance/PageLayout.h"
#include "UI/Performance/PerformanceTexts.h"

#include <QHash>

#include <QVBoxLayout>

#include <memory>

namespace pellmora {

namespace {

const QString kFast = QStringLiteral("Fast cores");
const QString kEfficient = QStringLiteral("Efficiency cores");
const QString kUp = QStringLiteral("Read back into RAM (up)");
QString down()
{
    return QStringLiteral("Pushed out to ") + PerformanceTexts::theSwap() + QStringLiteral(" (down)");
}
constexpr double kMiB = 1048576.0;

MarkX at(const LiveResources &r)
{
    return MarkX(Timestamp::fromSecondsSince1970(double(r.at.toMSecsSinceEpoch()) / 1000.0));
}

void timeAxis(MarkChartSpec &spec, const QString &skeleton)
{
    spec.timeAxis.tickCount = 3;
    // The chart is painted at every reading and its marks move slowly: each label is formatted
    // once (a locale's date pattern is dear to apply).
    auto labels = std::make_shared<QHash<double, QString>>();
    spec.timeAxis.label = [skeleton, labels](Timestamp t) {
        const double key = t.secondsSince1970();
        if (const auto it = labels->constFind(key); it != labels->cend())
            return *it;
        if (labels->size() > 256)
            labels->clear();
        return *labels->insert(key, LocaleDates::format(t.toDateTime(), skeleton));
    };
}

QColor orange(const QPalette &palette)
{
    return Style::color(SystemColor::Orange, palette);
}

QColor purple(const QPalette &palette)
{
    return Style::color(SystemColor::Purple, palette);
}

} // namespace

namespace LiveCharts {

ChartMarks cpuMarks(const std::deque<LiveResources> &history, bool efficiencyCores)
{
    ChartMarks marks;
    marks.lines.reserve(history.size() * 2);
    for (const LiveResources &r : history) {
        marks << LineMark {.x = at(r), .y = r.cpuPerformance * 100, .series = kFast};
        if (efficiencyCores)
            marks << LineMark {.x = at(r), .y = r.cpuEfficiency * 100, .series = kEfficient};
    }
    return marks;
}

ChartMarks swapMarks(const std::deque<LiveResources> &history)
{
    ChartMarks marks;
    marks.bars.reserve(history.size() * 2);
    const QString out = down(); // built once: every bar shares the text
    for (const LiveResources &r : history) {
        marks << BarMark {.x = at(r), .y = r.swapInRate / kMiB, .series = kUp};
        marks << BarMark {.x = at(r), .y = -(r.swapOutRate / kMiB), .series = out};
    }
    return marks;
}

MarkChartSpec cpu(const std::deque<LiveResources> &history, const QString &skeleton, bool efficiencyCores)
{
    MarkChartSpec spec;
    spec.height = 130;
    spec.colors = {{kFast, ChartColor::accent()}};
    if (efficiencyCores)
        spec.colors.add(kEfficient, SystemColor::Green);
    spec.valueAxis.domain = std::make_pair(0.0, 100.0);
    spec.valueAxis.ticks = {0, 50, 100};
    spec.valueAxis.format = QStringLiteral("%.0f%%");
    timeAxis(spec, skeleton);
    spec.accessibleName = QStringLiteral("CPU, last few minutes");
    spec.marks = cpuMarks(history, efficiencyCores);
    return spec;
}

MarkChartSpec swap(const std::deque<LiveResources> &history, const QString &skeleton)
{
    MarkChartSpec spec;
    spec.height = 130;
    spec.colors = {{kUp, SystemColor::Orange}, {down(), SystemColor::Purple}};
    spec.valueAxis.format = QStringLiteral("%.0f MB/s");
    spec.valueAxis.magnitude = true;
    timeAxis(spec, skeleton);
    spec.accessibleName = QStringLiteral("Memory moving to and from ") + PerformanceTexts::theSwap();
    spec.marks = swapMarks(history);
    return spec;
}

} // namespace LiveCharts

CPUChartView::CPUChartView(CoreCounts cores, QWidget *parent)
    : QWidget(parent)
    , m_efficiency(cores.efficiency > 0)
{
    setObjectName(QStringLiteral("cpuChart"));
    auto *l = PageLayout::column(this, 10);
    l->addWidget(new ChartNote(QStringLiteral("How hard the processor is working. Each line is the share of one group of "
                                              "cores that is busy: 100% means every core in that group is flat out."),
                               this));
    m_skeleton = PerformanceTexts::historyTimeFormat({});
    m_chart = new MarkChart(LiveCharts::cpu({}, m_skeleton, m_efficiency), this);
    l->addWidget(m_chart);
    m_explainer = new CoresExplainer(cores, this);
    l->addWidget(m_explainer);
    l->addStretch(1);
}

void CPUChartView::setHistory(const std::deque<LiveResources> &history)
{
    const QString skeleton = PerformanceTexts::historyTimeFormat(history);
    if (skeleton != m_skeleton) {
        m_skeleton = skeleton;
        m_chart->setSpec(LiveCharts::cpu(history, skeleton, m_efficiency));
        return;
    }
    m_chart->setMarks(LiveCharts::cpuMarks(history, m_efficiency));
}

void CPUChartView::setApps(const std::vector<AppProcesses> &apps)
{
    m_explainer->setApps(apps);
}

SwapChartView::SwapChartView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("swapChart"));
    auto *l = PageLayout::column(this, 10);
    l->addWidget(new ChartNote(QStringLiteral("Memory moved between RAM and ") + PerformanceTexts::theSwap()
                                   + QStringLiteral(", in megabytes per second. Flat at zero is what you want. Tall orange bars are the moments an app waited for its "
                                              "memory to come back \u2014 that's a hang."),
                               this));
    m_skeleton = PerformanceTexts::historyTimeFormat({});
    m_chart = new MarkChart(LiveCharts::swap({}, m_skeleton), this);
    l->addWidget(m_chart);
    auto *keys = new QWidget(this);
    auto *k = PageLayout::column(keys, 6);
    k->addWidget(new KeyRow(&orange, QStringLiteral("Read back into RAM (bars going up)"),
                            QStringLiteral("An app needed memory that was parked ") + PerformanceTexts::onSwap()
                                + QStringLiteral(" and had to wait for it. This is the pause or hang you feel."),
                            keys));
    k->addWidget(new KeyRow(&purple, QStringLiteral("Pushed out to ") + PerformanceTexts::theSwap() + QStringLiteral(" (bars going down)"),
                            QStringLiteral("RAM was full, so %1 moved memory you weren't using out to %2 to make "
                                           "room. Harmless on its own, but it's how the %3 total above grows.")
                                .arg(ThisComputer::systemName(), PerformanceTexts::theSwap(),
                                     PerformanceTexts::swapPlace() == PerformanceTexts::SwapPlace::ssd ? QStringLiteral("SSD")
                                                                                                       : QStringLiteral("swap")),
                            keys));
    l->addWidget(keys);
    l->addStretch(1);
}

void SwapChartView::setHistory(const std::deque<LiveResources> &history)
{
    const QString skeleton = PerformanceTexts::historyTimeFormat(history);
    if (skeleton != m_skeleton) {
        m_skeleton = skeleton;
        m_chart->setSpec(LiveCharts::swap(history, skeleton));
        return;
    }
    m_chart->setMarks(LiveCharts::swapMarks(history));
}

QList<KeyRow *> SwapChartView::keyRows() const
{
    return findChildren<KeyRow *>();
}

} // namespace pellmora
