#pragma once

#include "UI/Kit/Components.h"
#include "UI/ResourceLog/ResourceLogData.h"

#include <QList>

#include <vector>

namespace pellmora {

class MarkChart;
class MarkChartGroup;

namespace ResourceLogTexts {

// The range has time at the computer, idle or away in some hour (the card is shown).
bool hasDayTime(const std::vector<HourProfile> &hours);

} // namespace ResourceLogTexts

// "Your day, hour by hour": how each hour was spent, over memory pressure and memory read back
// in the same hours. The three charts share one plot rectangle, so an hour lines up in all.
class YourDayCard : public Card {
    Q_OBJECT
public:
    explicit YourDayCard(QWidget *parent = nullptr);
    void setHours(const std::vector<HourProfile> &hours);
    const QList<MarkChart *> &charts() const { return m_charts; }

private:
    QList<MarkChart *> m_charts;
    MarkChartGroup *m_group;
};

} // namespace pellmora
