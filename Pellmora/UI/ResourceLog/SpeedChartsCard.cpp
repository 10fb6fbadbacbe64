#include "UI/ResourceLog/SpeedChartsCard.h"

#include "UI/Charts/MarkChart.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/ResourceLog/ResourceLogCards.h"
#include "UI/ResourceLog/ResourceLogCharts.h"
#include "UI/ResourceLog/ResourceLogTexts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

bool ResourceLogTexts::hasSpeeds(const std::vector<SystemBucket> &series)
{
    return std::any_of(series.begin(), series.end(), [](const SystemBucket &b) { return b.ramPeak > 0 || b.ssdPeak > 0; });
}

bool ResourceLogTexts::hasRAMSpeed(const std::vector<SystemBucket> &series)
{
    return std::any_of(series.begin(), series.end(), [](const SystemBucket &b) { return b.ramPeak > 0; });
}

SpeedChartsCard::SpeedChartsCard(QWidget *parent)
    : Card(QStringLiteral("RAM and SSD speed"), QStringLiteral("gauge.with.dots.needle.67percent"), new QWidget, nullptr,
           parent)
{
    auto *l = new QVBoxLayout(content());
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    l->addWidget(new ChartNote(QStringLiteral(
        "How fast data moved, averaged over each stretch of the range (stretches from before speeds were recorded "
        "are left out). RAM speed is everything the chip read from and wrote to memory; SSD speed is everything "
        "read from and written to the built-in drive by all apps, including memory swapping. The faint line is "
        "the fastest single moment in each stretch. A busy SSD with slow RAM-side work usually means apps are "
        "waiting for memory.")));
    m_absent = new TextLabel(QString(), Style::font(TextStyle::Callout), Tone::Secondary, content());
    m_absent->setWrap(true);
    m_absent->hide();
    l->addWidget(m_absent);
    auto *pair = new QHBoxLayout;
    pair->setSpacing(16);
    m_ram = ResourceLogCharts::make(nullptr);
    m_ssd = ResourceLogCharts::make(nullptr);
    m_ramBox = titledChart(QStringLiteral("RAM, GB/s"), m_ram);
    pair->addWidget(m_ramBox, 1, Qt::AlignTop);
    pair->addWidget(titledChart(QStringLiteral("SSD, MB/s"), m_ssd), 1, Qt::AlignTop);
    l->addLayout(pair);
}

void SpeedChartsCard::setSeries(const std::vector<SystemBucket> &series)
{
    const bool ram = ResourceLogTexts::hasRAMSpeed(series);
    m_ramBox->setVisible(ram);
    m_absent->setText(ram ? QString() : ResourceLogTexts::noRAMSpeed());
    m_absent->setVisible(!ram);
    if (ram)
        m_ram->setSpec(ResourceLogCharts::ramSpeed(series));
    m_ssd->setSpec(ResourceLogCharts::ssdSpeed(series));
}

bool SpeedChartsCard::showsRAM() const
{
    return !m_ramBox->isHidden();
}

QString SpeedChartsCard::absentNote() const
{
    return m_absent->text();
}

} // namespace pellmora
