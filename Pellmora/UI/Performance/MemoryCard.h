#pragma once

#include "System/ResourceSampler.h"
#include "System/SSDSpeedTest.h"
#include "UI/Kit/Components.h"
#include "UI/Performance/PerformanceTexts.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace pellmora {

class RAMSpeedView;
class SSDSpeedView;
class SpeedTile;

// The proportional bar of what fills the RAM, with the swap beside it; every segment stays
// inside the bar, whatever the readings.
class MemoryMap : public QWidget {
    Q_OBJECT
public:
    explicit MemoryMap(QWidget *parent = nullptr);
    void setReading(const LiveResources &live);
    const std::vector<PerformanceTexts::Segment> &segments() const { return m_segments; }
    // The hover help at a point, empty off the segments.
    QString helpAt(const QPoint &point) const;

    QSize sizeHint() const override { return {300, 22}; }
    QSize minimumSizeHint() const override { return {10, 22}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *event) override;

private:
    void relayout();

    std::vector<PerformanceTexts::MemoryPart> m_parts;
    uint64_t m_total = 0;
    uint64_t m_swap = 0;
    std::vector<PerformanceTexts::Segment> m_segments;
};

// The legend cells in as many columns of at least 240 points as fit, 16 apart, rows 8 apart.
class LegendGrid : public QWidget {
    Q_OBJECT
public:
    explicit LegendGrid(QWidget *parent = nullptr);
    void setParts(const std::vector<PerformanceTexts::MemoryPart> &parts);
    int columns(int width) const;
    // The texts of each shown cell: title, amount, meaning.
    std::vector<QStringList> cells() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    int place(int width, bool apply) const;
    QList<QWidget *> m_cells;
    int m_shown = 0;
};

// "Memory: RAM and the SSD": the note, the RAM and SSD tiles with their speed panels, the speed
// comparison, the memory map and the verdict sentence.
class MemoryCard : public Card {
    Q_OBJECT
public:
    MemoryCard(std::optional<double> ramTopSpeed, bool memoryCounters, QWidget *parent = nullptr);
    void apply(const LiveResources &live);
    void setTest(const std::optional<SSDSpeedTest::Result> &result, bool testing);

    SpeedTile *ramTile() const { return m_ramTile; }
    SpeedTile *ssdTile() const { return m_ssdTile; }
    RAMSpeedView *ramSpeed() const { return m_ramSpeed; }
    SSDSpeedView *ssdSpeed() const { return m_ssdSpeed; }
    QWidget *comparison() const { return m_comparison; }
    TextLabel *comparisonLabel() const { return m_comparisonText; }
    MemoryMap *bar() const { return m_bar; }
    LegendGrid *legend() const { return m_legend; }
    TextLabel *mapHeader() const { return m_header; }
    TextLabel *mapSwapHeader() const { return m_swapHeader; }
    TextLabel *sentence() const { return m_sentence; }

Q_SIGNALS:
    void testRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshComparison();

    std::optional<double> m_topSpeed;
    std::optional<SSDSpeedTest::Result> m_result;
    SpeedTile *m_ramTile;
    SpeedTile *m_ssdTile;
    RAMSpeedView *m_ramSpeed;
    SSDSpeedView *m_ssdSpeed;
    QWidget *m_comparison;
    TextLabel *m_comparisonText;
    MemoryMap *m_bar;
    TextLabel *m_header;
    TextLabel *m_swapHeader;
    LegendGrid *m_legend;
    TextLabel *m_sentence;
};

} // namespace pellmora
