#pragma once

#include "UI/Performance/PerformanceTips.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace pellmora {

class Card;
struct LiveResources;
struct PerformanceServices;
class SymbolView;
class TextLabel;

// "What would help most right now": the tips of the latest reading, one row each. Hidden while
// the reading gives no tip (there is then no card at all, not an empty one).
class TipsCard : public QWidget {
    Q_OBJECT
public:
    explicit TipsCard(PerformanceServices &services, QWidget *parent = nullptr);

    void apply(const LiveResources &live);
    // The same for a list of tips already worked out.
    void setTips(const std::vector<PerformanceTips::Tip> &tips);

    const std::vector<PerformanceTips::Tip> &tips() const { return m_tips; }
    Card *card() const { return m_card; }
    // The text of each row shown, in order.
    QStringList rowTexts() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Row {
        QWidget *widget;
        SymbolView *symbol;
        TextLabel *text;
    };

    PerformanceServices &m_services;
    Card *m_card;
    QVBoxLayout *m_rows;
    std::vector<Row> m_rowWidgets;
    std::vector<PerformanceTips::Tip> m_tips;
};

} // namespace pellmora
