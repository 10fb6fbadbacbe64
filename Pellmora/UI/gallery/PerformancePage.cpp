// The performance page over a fixture afternoon: a computer with one kind of core as Linux
// usually reports it (no RAM traffic, no speed test yet), the same without swap, and a hybrid one
// with everything.
#include "UI/gallery/Gallery.h"
#include "UI/gallery/PerformanceSample.h"

#include "UI/Performance/MemoryCard.h"
#include "UI/Performance/PerformanceView.h"

#include <QVBoxLayout>

namespace {

using namespace pellmora;

const QDateTime kNow = QDateTime(QDate(2026, 3, 11), QTime(14, 42, 10), Qt::UTC);

// The page's column, taken out of its scroll area so the whole page is grabbed.
QWidget *column(bool hybrid, bool noSwap = false)
{
    PerformanceServices services;
    services.noSwap = noSwap;
    services.cores = hybrid ? CoreCounts {6, 8} : CoreCounts {8, 0};
    if (hybrid)
        services.ramTopSpeed = 76.8e9;
    LiveResources live = gallery::sampleLive(kNow, hybrid);
    auto history = gallery::sampleHistory(kNow, hybrid);
    if (noSwap) {
        live.swapUsed = 0;
        live.swapInRate = live.swapOutRate = 0;
        for (LiveResources &r : history) {
            r.swapUsed = 0;
            r.swapInRate = r.swapOutRate = 0;
        }
    }
    gallery::useSampleDesktop(services, live);
    auto *view = new PerformanceView(std::move(services));
    view->applyHistory(history);
    view->apply(live);
    if (hybrid)
        view->memoryCard()->setTest(SSDSpeedTest::Result {2.9e9, 1.7e9, kNow.addDays(-2)}, false);
    else
        view->memoryCard()->setTest(std::nullopt, false);
    QWidget *col = view->takeWidget();
    view->setParent(col);
    view->hide();
    return col;
}

const gallery::Registration oneKind("performance", [] { return column(false); }, gallery::kDashboardContentWidth,
                                    {gallery::kDashboardContentMinimum, 0});
// A computer without any swap: said once, no swap tile, figures or chart.
const gallery::Registration withoutSwap("performance-noswap", [] { return column(false, true); },
                                        gallery::kDashboardContentWidth, {gallery::kDashboardContentMinimum, 0});
const gallery::Registration hybrid("performance-hybrid", [] { return column(true); }, gallery::kDashboardContentWidth,
                                   {gallery::kDashboardContentMinimum, 0});

} // namespace
