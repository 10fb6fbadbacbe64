#pragma once

#include "UI/Kit/Components.h"
#include "UI/ResourceLog/ResourceLogData.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace pellmora {

class MarkChart;
class MarkChartGroup;
struct CoreCounts;

// A filled circle in a set-up colour (0 is the accent, 1 green, -1 gray) that follows the palette.
class ColorDot : public QWidget {
    Q_OBJECT
public:
    ColorDot(int index, int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_index;
};

// A chart under its caption-size semibold title, with an optional note below: the pieces of the
// page's multi-chart cards.
QWidget *titledChart(const QString &title, MarkChart *chart, QWidget *note = nullptr);
// A small secondary note under a chart.
TextLabel *smallNote(const QString &text);

// "RAM and the SSD over time": memory in use, swap and what was read back, under the line of
// the computer's memory. The note names the area's real colour (the desktop's highlight).
class MemoryChartCard : public Card {
    Q_OBJECT
public:
    explicit MemoryChartCard(QWidget *parent = nullptr);
    void setSeries(const std::vector<SystemBucket> &series, uint64_t ram);
    MarkChart *chart() const { return m_chart; }
    QString noteText() const;
    // The note for a memory size, with the name of the area's colour under a palette.
    static QString note(uint64_t ram, const QPalette &palette);

protected:
    void changeEvent(QEvent *event) override;

private:
    ChartNote *m_note;
    MarkChart *m_chart;
    uint64_t m_ram = 0;
};

// "CPU": how busy the groups of cores were, with the cores explainer. The efficiency-core line
// and its words only where the computer has efficiency cores.
class CpuCard : public Card {
    Q_OBJECT
public:
    CpuCard(const CoreCounts &cores, QWidget *parent = nullptr);
    void setSeries(const std::vector<SystemBucket> &series);
    MarkChart *chart() const { return m_chart; }
    bool hasEfficiencyCores() const { return m_efficiency; }

private:
    MarkChart *m_chart;
    bool m_efficiency;
};

// "Who held the memory": the five largest applications' memory, stacked.
class HoldersCard : public Card {
    Q_OBJECT
public:
    explicit HoldersCard(QWidget *parent = nullptr);
    void setPoints(const std::vector<AppMemoryPoint> &points);
    MarkChart *chart() const { return m_chart; }

private:
    MarkChart *m_chart;
};

} // namespace pellmora
