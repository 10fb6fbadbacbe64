#pragma once

#include "UI/Kit/Components.h"
#include "UI/ResourceLog/ResourceLogData.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <vector>

class QVBoxLayout;

namespace pellmora {

namespace ResourceLogTexts {

enum class MomentGroup { stalls, ssd, ram };
inline constexpr int kMomentRows = 5;
QString momentTitle(MomentGroup group);
QString momentFigure(MomentGroup group, const SystemSecond &second);
// "CPU 13% · swap back in 0 bytes/s · in front: Firefox": the front application by its name in
// `names` (by key), else by its key.
QString momentContext(const SystemSecond &second, const QHash<QString, QString> &names = {});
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
                    const std::vector<SystemSecond> &ram, const QHash<QString, QString> &frontNames = {});
    // A sentence under the groups when a figure is missing on this computer (RAM speed), or empty.
    QString absentNote() const;
    // The group titles shown, in order.
    QStringList groupTitles() const;
    // Each shown row's texts: time, figure, context.
    std::vector<QStringList> rows(int group) const;

private:
    QVBoxLayout *m_groups;
    std::vector<std::vector<SystemSecond>> m_lists;
    QHash<QString, QString> m_frontNames;
    QList<QWidget *> m_groupWidgets;
    TextLabel *m_absent;
};

} // namespace pellmora
