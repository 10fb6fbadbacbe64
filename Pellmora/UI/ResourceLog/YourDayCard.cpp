#include "UI/ResourceLog/YourDayCard.h"

#include "UI/Charts/MarkChart.h"
#include "UI/ResourceLog/ResourceLogCards.h"
#include "UI/ResourceLog/ResourceLogCharts.h"
#include "UI/ResourceLog/ResourceLogTexts.h"

#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

bool ResourceLogTexts::hasDayTime(const std::vector<HourProfile> &hours)
{
    return std::any_of(hours.begin(), hours.end(),
                       [](const HourProfile &h) { return h.activeSeconds + h.idleSeconds + h.awaySeconds > 0; });
}

YourDayCard::YourDayCard(QWidget *parent)
    : Card(QStringLiteral("Your day, hour by hour"), QStringLiteral("figure.walk"), new QWidget, nullptr, parent)
{
    auto *l = new QVBoxLayout(content());
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(14);
    l->addWidget(new ChartNote(QStringLiteral(
        "Each bar is one hour of the day, added up over the range you're looking at, showing how that hour was "
        "spent. Green: you were at the computer and being recorded. Orange: idle (no keyboard or mouse for the "
        "idle limit). Red: away (screen locked or computer asleep). The two charts underneath line up with it, "
        "so you can see what the computer was going through in the hours you were working.")));
    m_group = new MarkChartGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_charts << ResourceLogCharts::make(nullptr);
        m_group->add(m_charts.back());
    }
    l->addWidget(m_charts[0]);
    l->addWidget(titledChart(QStringLiteral("Memory under pressure"), m_charts[1],
                             smallNote(QStringLiteral("Share of the minutes in that hour that %1 said memory was under "
                                                      "pressure.")
                                           .arg(ResourceLogTexts::systemName()))));
    l->addWidget(titledChart(QStringLiteral("Memory read back from the SSD"), m_charts[2],
                             smallNote(QStringLiteral("Average per minute in that hour. Tall bars are hours when apps "
                                                      "kept waiting for memory to come back."))));
}

void YourDayCard::setHours(const std::vector<HourProfile> &hours)
{
    m_charts[0]->setSpec(ResourceLogCharts::day(hours));
    m_charts[1]->setSpec(ResourceLogCharts::dayPressure(hours));
    m_charts[2]->setSpec(ResourceLogCharts::dayReadBack(hours));
}

} // namespace pellmora
