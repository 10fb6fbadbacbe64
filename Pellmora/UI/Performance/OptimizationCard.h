#pragma once

#include <QWidget>

#include <vector>

class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace pellmora {

class SegmentedControl;

class Card;
struct LiveResources;
struct PerformanceServices;
class SymbolView;
class TextLabel;

// The optimizer's card: while it is off, what it would do and the way to the settings; while it
// is on, the mode, what it holds right now, the temporary rules and "Resume All". Follows the
// optimizer's signals; a reading only refreshes the counters.
class OptimizationCard : public QWidget {
    Q_OBJECT
public:
    explicit OptimizationCard(PerformanceServices &services, QWidget *parent = nullptr);

    void apply(const LiveResources &live);
    // Reads the optimizer again and updates what changed.
    void refresh();

    // The description under the mode for the tuning in force.
    QString modeDescription() const;
    // Efficiency cores on this computer: the texts say where busy background apps go.
    bool hybrid() const;
    // The name shown for an application id: the running application's, the installed entry's,
    // else the id itself.
    QString appName(const QString &id) const;

    Card *card() const { return m_card; }
    bool showsOnState() const;
    QAbstractButton *turnOnButton() const;
    QAbstractButton *rulesButton() const;
    QAbstractButton *resumeAllButton() const;
    QAbstractButton *modeButton(int index) const; // 0 Balanced, 1 Focus
    // The counters' texts as shown ("0 frozen", "holding 1.5 GB", ...), left to right.
    QStringList counterTexts() const;
    // One text and "Remove" button per temporary rule, in the rules' order.
    QStringList ruleTexts() const;
    QAbstractButton *removeButton(int rule) const;

private:
    struct Counter {
        QWidget *widget;
        TextLabel *value;
        TextLabel *detail;
    };
    struct RuleRow {
        QWidget *widget;
        TextLabel *text;
        QAbstractButton *remove;
        QString appId;
    };

    void openSettings();
    void chooseMode(int index);
    Counter makeCounter(const QString &symbol);
    void refreshRules();
    void refreshColors();
    void changeEvent(QEvent *event) override;

    PerformanceServices &m_services;
    Card *m_card;
    SymbolView *m_cardSymbol = nullptr;
    QWidget *m_off;
    QPushButton *m_turnOn;
    QWidget *m_on;
    SegmentedControl *m_mode;
    TextLabel *m_description;
    Counter m_frozen;
    Counter m_efficient;
    Counter m_temporary;
    QPushButton *m_rules;
    QPushButton *m_resumeAll;
    QVBoxLayout *m_ruleList;
    std::vector<RuleRow> m_ruleRows;
};

} // namespace pellmora
