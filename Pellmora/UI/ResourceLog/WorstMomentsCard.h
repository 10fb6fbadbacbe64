#pragma once

#include "UI/Kit/Components.h"
#include "UI/ResourceLog/ResourceLogData.h"

#include <QDateTime>
#include <QStringList>

#include <vector>

class QVBoxLayout;

namespace pellmora {

namespace ResourceLogTexts {

enum class MomentGroup { stalls, ssd, ram };
inline constexpr int kMomentRows = 5;
QString momentTitle(MomentGroup group);
QString momentFigure(MomentGroup group, const SystemSecond &second);
QString momentContext(const SystemSecond &second);
// Abbreviated date and the time with seconds.
QString momentTime(const QDateTime &at);
extern const char *const kMomentsNote;

} // namespace ResourceLogTexts

// The single worst seconds of the range: longest freezes, busiest SSD and RAM seconds.
class WorstMomentsCard : public Card {
    Q_OBJECT
public:
    explicit WorstMomentsCard(QWidget *parent = nullptr);
    void setMoments(const std::vector<SystemSecond> &stalls, const std::vector<SystemSecond> &ssd,
                    const std::vector<SystemSecond> &ram);
    // A sentence under the groups when a figure is missing on this computer (RAM speed), or empty.
    QString absentNote() const;
    // The group titles shown, in order.
    QStringList groupTitles() const;
    // Each shown row's texts: time, figure, context.
    std::vector<QStringList> rows(int group) const;

private:
    QVBoxLayout *m_groups;
    std::vector<std::vector<SystemSecond>> m_lists;
    QList<QWidget *> m_groupWidgets;
    TextLabel *m_absent;
};

} // namespace pellmora
