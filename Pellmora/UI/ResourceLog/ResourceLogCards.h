#pragma once

#include "UI/Kit/Components.h"
#include "UI/ResourceLog/ResourceLogTexts.h"

#include <QWidget>

#include <functional>
#include <vector>

class QGridLayout;
class QPushButton;
class QVBoxLayout;

namespace pellmora {

class LogTableModel;
class LogTableView;
class MarkChart;

// The colour of a set-up's palette entry (-1 gray) and a verdict under a palette.
QColor setupColor(int index, const QPalette &palette);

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

// A row of four metric tiles in equal columns, updated in place.
class TileRow : public QWidget {
    Q_OBJECT
public:
    explicit TileRow(QWidget *parent = nullptr);
    void setTiles(const std::vector<ResourceLogTexts::Tile> &tiles);
    const std::vector<ResourceLogTexts::Tile> &tiles() const { return m_tiles; }
    StatCard *card(int index) const { return m_cards.value(index); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTints();

    QGridLayout *m_grid;
    QList<StatCard *> m_cards;
    std::vector<ResourceLogTexts::Tile> m_tiles;
};

// The single worst seconds of the range: longest freezes, busiest SSD and RAM seconds.
class WorstMomentsCard : public Card {
    Q_OBJECT
public:
    explicit WorstMomentsCard(QWidget *parent = nullptr);
    void setMoments(const std::vector<SystemSecond> &stalls, const std::vector<SystemSecond> &ssd,
                    const std::vector<SystemSecond> &ram);
    // The group titles shown, in order.
    QStringList groupTitles() const;
    // Each shown row's texts: time, figure, context.
    std::vector<QStringList> rows(int group) const;

private:
    QVBoxLayout *m_groups;
    std::vector<std::vector<SystemSecond>> m_lists;
    QList<QWidget *> m_groupWidgets;
};

// Optimization off against each set-up: verdicts, the table of all groups and four bar charts.
class OptimizationImpactCard : public Card {
    Q_OBJECT
public:
    explicit OptimizationImpactCard(std::function<void()> openSettings, QWidget *parent = nullptr);
    void setGroups(std::vector<ConfigGroup> groups);
    const ResourceLogTexts::Impact &impact() const { return m_impact; }

    // What is on screen, for tests.
    QStringList visibleTexts() const;
    QPushButton *openSettingsButton() const { return m_openSettings; }
    LogTableView *table() const { return m_table; }
    const QList<MarkChart *> &charts() const { return m_charts; }

private:
    void rebuildBlocks();
    void updateCharts();

    ResourceLogTexts::Impact m_impact {{}};
    std::function<void()> m_openSettingsAction;
    ChartNote *m_intro;
    TextLabel *m_nothingYet;
    QWidget *m_noSetups;
    QPushButton *m_openSettings;
    TextLabel *m_noBaseline;
    QWidget *m_blocks;
    QVBoxLayout *m_blocksLayout;
    LogTableModel *m_tableModel;
    LogTableView *m_table;
    QWidget *m_tableArea;
    TextLabel *m_uncertain;
    QWidget *m_chartGrid;
    QList<MarkChart *> m_charts;
    ChartNote *m_definitions;
    bool m_built = false;
};

} // namespace pellmora
