#pragma once

#include "UI/Kit/Components.h"
#include "UI/ResourceLog/ResourceLogData.h"

#include <vector>

namespace pellmora {

class MarkChart;

namespace ResourceLogTexts {

// Some stretch of the range has a recorded RAM or SSD speed (the card is shown).
bool hasSpeeds(const std::vector<SystemBucket> &series);
// Some stretch has a recorded RAM speed: without memory-controller counters none has.
bool hasRAMSpeed(const std::vector<SystemBucket> &series);

} // namespace ResourceLogTexts

// "RAM and SSD speed": the average and the fastest moment of each stretch, RAM beside the SSD.
// On a computer that does not report RAM speed the RAM chart is left out and a sentence says why.
class SpeedChartsCard : public Card {
    Q_OBJECT
public:
    explicit SpeedChartsCard(QWidget *parent = nullptr);
    void setSeries(const std::vector<SystemBucket> &series);

    MarkChart *ramChart() const { return m_ram; }
    MarkChart *ssdChart() const { return m_ssd; }
    bool showsRAM() const;
    QString absentNote() const;

private:
    MarkChart *m_ram;
    MarkChart *m_ssd;
    QWidget *m_ramBox;
    TextLabel *m_absent;
};

} // namespace pellmora
