#pragma once

#include "System/ResourceSampler.h"
#include "UI/Charts/MarkChart.h"
#include "UI/Performance/PerformanceServices.h"

#include <QWidget>

#include <deque>

namespace pellmora {

class CoresExplainer;
class KeyRow;

// The marks of the page's two live charts over the recorder's history, as pure functions.
namespace LiveCharts {
// `skeleton`: the date-field skeleton of the time labels (PerformanceTexts::historyTimeFormat).
// A computer with one kind of core has no efficiency line.
MarkChartSpec cpu(const std::deque<LiveResources> &history, const QString &skeleton, bool efficiencyCores);
MarkChartSpec swap(const std::deque<LiveResources> &history, const QString &skeleton);
ChartMarks cpuMarks(const std::deque<LiveResources> &history, bool efficiencyCores);
ChartMarks swapMarks(const std::deque<LiveResources> &history);
} // namespace LiveCharts

// "CPU, last few minutes": the note, fast and efficiency lines on 0-100 %, the cores explainer.
class CPUChartView : public QWidget {
    Q_OBJECT
public:
    explicit CPUChartView(CoreCounts cores, QWidget *parent = nullptr);
    void setHistory(const std::deque<LiveResources> &history);
    // The latest reading's applications, for the explainer's "Right now" lines.
    void setApps(const std::vector<AppProcesses> &apps);

    MarkChart *chart() const { return m_chart; }
    CoresExplainer *explainer() const { return m_explainer; }

private:
    MarkChart *m_chart;
    CoresExplainer *m_explainer;
    QString m_skeleton;
    bool m_efficiency;
};

// "Memory moving to and from the SSD": the note, up and down bars in MB/s, the two key rows.
class SwapChartView : public QWidget {
    Q_OBJECT
public:
    explicit SwapChartView(QWidget *parent = nullptr);
    void setHistory(const std::deque<LiveResources> &history);

    MarkChart *chart() const { return m_chart; }
    QList<KeyRow *> keyRows() const;

private:
    MarkChart *m_chart;
    QString m_skeleton;
};

} // namespace pellmora
