#include "UI/Performance/PerformanceView.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "System/ResourceRecorder.h"
#include "System/SystemMonitor.h"
#include "UI/Kit/Components.h"
#include "UI/Performance/ApplicationsCard.h"
#include "UI/Performance/LiveCharts.h"
#include "UI/Performance/MemoryCard.h"
#include "UI/Performance/OptimizationCard.h"
#include "UI/Performance/SpeedTiles.h"
#include "UI/Performance/TipsCard.h"
#include "UI/Kit/BusyIndicator.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

namespace pellmora {

PerformanceView::PerformanceView(PerformanceServices services, QWidget *parent)
    : QScrollArea(parent)
    , m_services(std::move(services))
    , m_watchedMonitor(m_services.monitor)
{
    setObjectName(QStringLiteral("performancePage"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_ssdTest = SSDSpeedTest::saved();
    // The cards below ask the core counts the page was given.
    if (!m_services.efficiencyCores)
        m_services.efficiencyCores = [n = m_services.cores.efficiency] { return n; };
    PerformanceTexts::setSwapPlace(m_services.noSwap       ? PerformanceTexts::SwapPlace::none
                                   : m_services.swapOnZram ? PerformanceTexts::SwapPlace::zram
                                                           : PerformanceTexts::SwapPlace::ssd);
    build();
    viewport()->setAutoFillBackground(false);

    if (ResourceRecorder *recorder = m_services.recorder) {
        connect(recorder, &ResourceRecorder::liveChanged, this, [this] {
            if (const auto &live = m_services.recorder->live())
                apply(*live);
        });
        connect(recorder, &ResourceRecorder::historyChanged, this,
                [this] { applyHistory(m_services.recorder->history()); });
        applyHistory(recorder->history());
        if (const auto &live = recorder->live())
            apply(*live);
    }
    // The heat tile follows the monitor's temperature between readings too.
    if (SystemMonitor *monitor = m_services.monitor)
        connect(monitor, &SystemMonitor::snapshotChanged, this, [this] {
            if (m_hasReading && m_services.recorder && m_services.recorder->live())
                applyTiles(*m_services.recorder->live());
        });
}

PerformanceView::~PerformanceView()
{
    setPageVisible(false);
}

void PerformanceView::build()
{
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("performanceColumn"));
    auto *outer = new QVBoxLayout(m_column);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(0);

    m_loading = new QWidget(m_column);
    m_loading->setObjectName(QStringLiteral("reading"));
    m_loading->setMinimumHeight(300);
    {
        auto *l = new QVBoxLayout(m_loading);
        l->addStretch(1);
        auto *spinner = new BusyIndicator(22, m_loading);
        l->addWidget(spinner, 0, Qt::AlignHCenter);
        auto *label = new TextLabel(QStringLiteral("Reading your computer\u2026"), Style::font(TextStyle::Callout),
                                    Tone::Secondary, m_loading);
        label->setAlignment(Qt::AlignCenter);
        l->addWidget(label, 0, Qt::AlignHCenter);
        l->addStretch(1);
        m_loading->setAccessibleName(label->text());
    }
    outer->addWidget(m_loading);

    m_content = new QWidget(m_column);
    m_content->setObjectName(QStringLiteral("performanceContent"));
    auto *page = new QVBoxLayout(m_content);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(16);

    auto *tiles = new QWidget(m_content);
    tiles->setObjectName(QStringLiteral("tiles"));
    m_tileGrid = new QGridLayout(tiles);
    m_tileGrid->setContentsMargins(0, 0, 0, 0);
    m_tileGrid->setHorizontalSpacing(12);
    m_tileGrid->setVerticalSpacing(12);
    for (int c = 0; c < 4; ++c) {
        m_tileGrid->setColumnStretch(c, 1);
        auto *card = new StatCard(QString(), QString(), QStringLiteral(" "), QStringLiteral("cpu"), QColor(), tiles);
        card->setMinimumWidth(10);
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_tileGrid->addWidget(card, 0, c);
        m_tileCards << card;
    }
    page->addWidget(tiles);

    m_memory = new MemoryCard(m_services.ramTopSpeed, m_services.memoryCounters, m_content);
    connect(m_memory, &MemoryCard::testRequested, this, &PerformanceView::runSSDTest);
    m_memory->setTest(m_ssdTest, false);
    page->addWidget(m_memory);

    auto *charts = new QWidget(m_content);
    charts->setObjectName(QStringLiteral("chartsRow"));
    {
        auto *row = new QHBoxLayout(charts);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        m_cpuChart = new CPUChartView(m_services.cores);
        m_cpuCard = new Card(QStringLiteral("CPU, last few minutes"), QStringLiteral("cpu"), m_cpuChart, nullptr, charts);
        m_cpuCard->setObjectName(QStringLiteral("cpuCard"));
        m_swapChart = new SwapChartView;
        m_swapCard = new Card(QStringLiteral("Memory moving to and from ") + PerformanceTexts::theSwap(), QStringLiteral("arrow.triangle.2.circlepath"),
                              m_swapChart, nullptr, charts);
        m_swapCard->setObjectName(QStringLiteral("swapCard"));
        m_cpuCard->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_swapCard->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(m_cpuCard, 1, Qt::AlignTop);
        row->addWidget(m_swapCard, 1, Qt::AlignTop);
        // Without swap the chart would stay flat at zero for good.
        if (PerformanceTexts::swapPlace() == PerformanceTexts::SwapPlace::none) {
            m_swapCard->hide();
            m_cpuCard->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        }
    }
    page->addWidget(charts);

    auto *optimization = new OptimizationCard(m_services, m_content);
    auto *apps = new ApplicationsCard(m_services, m_content);
    auto *tips = new TipsCard(m_services, m_content); // hidden while no tip applies
    m_optimization = optimization;
    m_apps = apps;
    m_tips = tips;
    m_optimization->setObjectName(QStringLiteral("optimizationCard"));
    m_apps->setObjectName(QStringLiteral("appsCard"));
    m_tips->setObjectName(QStringLiteral("tipsCard"));
    m_cards.push_back([optimization](const LiveResources &live) { optimization->apply(live); });
    m_cards.push_back([apps](const LiveResources &live) { apps->apply(live); });
    m_cards.push_back([tips](const LiveResources &live) { tips->apply(live); });
    page->addWidget(m_optimization);
    page->addWidget(m_apps);
    page->addWidget(m_tips);

    m_content->hide();
    outer->addWidget(m_content);
    outer->addStretch(1);
    setWidget(m_column);
    applyTints();
}

StatCard *PerformanceView::tile(int index) const
{
    return m_tileCards.value(index);
}

void PerformanceView::apply(const LiveResources &live)
{
    if (!m_hasReading) {
        m_hasReading = true;
        m_loading->hide();
        m_content->show();
    }
    applyTiles(live);
    m_memory->apply(live);
    m_cpuChart->setApps(live.apps);
    for (const auto &card : m_cards)
        card(live);
}

void PerformanceView::applyHistory(const std::deque<LiveResources> &history)
{
    m_cpuChart->setHistory(history);
    m_swapChart->setHistory(history);
}

std::optional<double> PerformanceView::currentTemperature(const std::optional<SystemSnapshot> &snapshot,
                                                          std::chrono::steady_clock::time_point now)
{
    if (!snapshot || !snapshot->temperature || !snapshot->temperatureAt)
        return std::nullopt;
    const auto age = now - *snapshot->temperatureAt;
    if (age > temperatureLifetime || age < -temperatureLifetime)
        return std::nullopt;
    return snapshot->temperature;
}

void PerformanceView::applyTiles(const LiveResources &live)
{
    std::optional<double> temperature;
    if (m_services.monitor)
        temperature = currentTemperature(m_services.monitor->snapshot(), std::chrono::steady_clock::now());
    auto tiles = PerformanceTexts::tiles(live, temperature, m_services.cores.efficiency);
    if (tiles == m_tiles)
        return;
    for (size_t i = 0; i < tiles.size() && int(i) < m_tileCards.size(); ++i) {
        const auto &t = tiles[i];
        StatCard *card = m_tileCards[int(i)];
        card->titleLabel()->setText(t.title);
        card->valueLabel()->setText(t.value);
        // A tile without a detail keeps the line's height, so the four stay level.
        card->detailLabel()->setText(t.detail.value_or(QStringLiteral(" ")));
        card->symbolView()->setName(t.symbol);
        card->setAccessibleName(t.title + QStringLiteral(": ") + t.value + (t.detail ? QStringLiteral(", ") + *t.detail : QString()));
    }
    // A tile left out (swap, on a computer without it) leaves its place to the others.
    for (int i = 0; i < m_tileCards.size(); ++i) {
        m_tileCards[i]->setVisible(size_t(i) < tiles.size());
        m_tileGrid->setColumnStretch(i, size_t(i) < tiles.size() ? 1 : 0);
    }
    m_tiles = std::move(tiles);
    applyTints();
}

void PerformanceView::applyTints()
{
    for (size_t i = 0; i < m_tiles.size() && int(i) < m_tileCards.size(); ++i)
        m_tileCards[int(i)]->symbolView()->setColor(tintColor(m_tiles[i].tint, palette()));
}

QList<QWidget *> PerformanceView::shownElements() const
{
    QList<QWidget *> out;
    if (!m_hasReading)
        return {m_loading};
    for (QObject *child : m_content->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && !w->isHidden())
            out << w;
    }
    return out;
}

// ---- page pace ----

void PerformanceView::setPageVisible(bool visible)
{
    if (visible == m_pageVisible)
        return;
    m_pageVisible = visible;
    if (m_services.recorder)
        m_services.recorder->setPageVisible(visible);
    // The heat tile follows every reading of the monitor's temperature while the page shows.
    if (m_watchedMonitor)
        m_watchedMonitor->setPageWatching(visible);
}

void PerformanceView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    setPageVisible(true);
}

void PerformanceView::hideEvent(QHideEvent *event)
{
    QScrollArea::hideEvent(event);
    setPageVisible(false);
}

void PerformanceView::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTints();
}

// ---- SSD speed test ----

void PerformanceView::runSSDTest()
{
    if (m_testingSSD)
        return;
    m_testingSSD = true;
    m_memory->setTest(m_ssdTest, true);
    auto run = m_services.runSSDTest;
    if (!run)
        run = [] { return SSDSpeedTest::run(256); };
    QPointer<PerformanceView> page(this);
    QThreadPool::globalInstance()->start([run = std::move(run), page] {
        const auto result = run();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [result, page] {
                // Kept even when the page has gone: it shows the result when it is made again.
                if (result)
                    SSDSpeedTest::setSaved(result);
                if (page)
                    page->finishSSDTest(result);
            },
            Qt::QueuedConnection);
    });
}

void PerformanceView::finishSSDTest(const std::optional<SSDSpeedTest::Result> &result)
{
    if (result)
        m_ssdTest = result;
    m_testingSSD = false;
    m_memory->setTest(m_ssdTest, false);
}

} // namespace pellmora

namespace pellmora {

QWidget *makePerformancePage(std::function<void()> openSettings)
{
    PerformanceServices services = PerformanceServices::live();
    if (openSettings) {
        Settings *settings = services.settings;
        services.openOptimizationSettings = [settings, open = std::move(openSettings)] {
            settings->setValue(QString::fromLatin1(SettingsKey::settingsTab), QStringLiteral("optimization"));
            open();
        };
    }
    return new PerformanceView(std::move(services));
}

} // namespace pellmora
