#pragma once

#include "UI/Charts/MarkChart.h"
#include "UI/ResourceLog/ResourceLogData.h"

#include <QColor>
#include <QPalette>
#include <QStringList>

#include <vector>

namespace pellmora {

// The marks, scales and axes of every chart of the resource log page, as pure functions of the
// page's data, so they are checked without drawing.
namespace ResourceLogCharts {

// The colour of a set-up's palette entry: 0 the accent, 1 green ... 5 pink, -1 gray.
QColor setupColor(int index, const QPalette &palette);

// The computer's memory, the one figure every window and export gives (read at every drawing of
// the memory card).
uint64_t ramBytes();

MarkChartSpec memory(const std::vector<SystemBucket> &series, uint64_t ram);
// The efficiency-core line only on a computer that has efficiency cores.
MarkChartSpec cpu(const std::vector<SystemBucket> &series, bool efficiencyCores);
MarkChartSpec holders(const std::vector<AppMemoryPoint> &points);

// The hour slots and the shares the day charts draw.
struct Share {
    QString id;
    QString hour;
    QString state;
    double percent = 0;
};
const QStringList &hourLabels();
QString hourLabel(int hour); // clamped to 0...23
std::vector<Share> shares(const std::vector<HourProfile> &hours);
double pressurePercent(const HourProfile &hour);
double readBackMBPerMinute(const HourProfile &hour);

MarkChartSpec day(const std::vector<HourProfile> &hours);
MarkChartSpec dayPressure(const std::vector<HourProfile> &hours);
MarkChartSpec dayReadBack(const std::vector<HourProfile> &hours);

MarkChartSpec ramSpeed(const std::vector<SystemBucket> &series);
MarkChartSpec ssdSpeed(const std::vector<SystemBucket> &series);

// The second-by-second charts: 0 CPU, 1 RAM speed, 2 SSD speed; over the shown window.
MarkChartSpec seconds(int chart, const std::vector<SecondBucket> &buckets, const ResourceRange &window,
                      double windowSeconds);
MarkChartSpec stalls(const std::vector<SecondBucket> &buckets, const ResourceRange &window, double windowSeconds);
bool hasStalls(const std::vector<SecondBucket> &buckets);

// One bar per set-up, coloured by its palette index (-1 gray).
MarkChartSpec impact(const QStringList &names, const std::vector<int> &colors, const std::vector<double> &values);

MarkChart *make(QWidget *parent);
void setImpactChart(MarkChart *chart, const QStringList &names, const std::vector<int> &colors,
                    const std::vector<double> &values);

} // namespace ResourceLogCharts
} // namespace pellmora
