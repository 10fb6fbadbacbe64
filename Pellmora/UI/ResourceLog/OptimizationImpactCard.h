#pragma once

#include "UI/Kit/Components.h"
#include "UI/ResourceLog/ResourceLogData.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace pellmora {

class LogTableModel;
class LogTableView;
class MarkChart;
class SymbolView;

// Optimization off against each set-up, worked out from the range's groups alone so that it can
// be checked without drawing: the verdicts, the table's cells and the charts' bars.
class OptimizationImpact {
public:
    explicit OptimizationImpact(std::vector<ConfigGroup> groups);

    enum class Verdict { better, worse, same };
    struct Row {
        QString name;
        Verdict verdict = Verdict::same;
        QString change;  // "5% less", "it was none before"
        QString values;  // "12% → 7%"
    };
    struct Block {
        int64_t id = 0;
        QString shortName;
        QString label;
        QString counted;                 // "2h 5m counted"
        int colorIndex = -1;             // -1 gray, else 0...5 of the palette
        std::optional<QString> notEnough;
        std::vector<Row> rows;           // empty without a baseline or with the sentence
    };
    struct TableRow {
        int64_t id = 0;
        QString name;                    // "Optimization off" or the short name
        std::optional<QString> label;    // none for "off"
        int colorIndex = -1;
        QStringList cells;               // the eight value cells
    };

    const std::vector<ConfigGroup> &groups() const { return m_groups; }
    const ConfigGroup *baseline() const;
    std::vector<const ConfigGroup *> setups() const;
    QString shortName(const ConfigGroup &group) const;
    int colorIndex(const ConfigGroup &group) const;

    std::vector<Block> blocks() const;
    std::vector<TableRow> table() const;
    std::optional<QString> uncertainNote() const;
    // Bar heights per group, in group order, for each of the four charts.
    std::vector<double> chartValues(int chart) const;

    static const QStringList &tableColumns();
    static const QStringList &chartTitles();
    static QString notEnough(const QString &name, int64_t minutes);
    static Row row(const std::string &name, double before, double after, int verdict);

    static const char *const kIntro;
    static const char *const kNothingYet;
    static const char *const kNoSetups;
    static const char *const kNoBaseline;
    static const char *const kDefinitionsFormat; // %1 is the system's name

private:
    std::vector<ConfigGroup> m_groups;
};

// Optimization off against each set-up: verdicts, the table of all groups and four bar charts.
class OptimizationImpactCard : public Card {
    Q_OBJECT
public:
    explicit OptimizationImpactCard(std::function<void()> openSettings, QWidget *parent = nullptr);
    void setGroups(std::vector<ConfigGroup> groups);
    const OptimizationImpact &impact() const { return m_impact; }

    // What is on screen, for tests.
    QStringList visibleTexts() const;
    QPushButton *openSettingsButton() const { return m_openSettings; }
    LogTableView *table() const { return m_table; }
    const QList<MarkChart *> &charts() const { return m_charts; }

    // The colour a verdict's words are drawn in on a set-up's panel: green or red, made to read
    // (4.5:1) on that panel's tint in the palette of the moment.
    static QColor verdictColor(OptimizationImpact::Verdict verdict, int colorIndex, const QPalette &palette);

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Verdict {
        OptimizationImpact::Verdict verdict;
        int colorIndex;
        SymbolView *icon;
        TextLabel *words;
    };
    void rebuildBlocks();
    void applyVerdictColors();
    void updateCharts();

    OptimizationImpact m_impact {{}};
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
    std::vector<Verdict> m_verdicts;
    bool m_built = false;
};

} // namespace pellmora
