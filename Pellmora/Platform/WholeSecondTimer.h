#pragma once

#include <QTimer>

namespace pellmora {

// The timer kind for a periodic timer of `intervalMs`. One of whole seconds fires on the second
// (Qt's very coarse timers keep whole seconds), so the program's periodic timers that fall due
// in the same second share one wake-up of their thread instead of one each; on an idle desktop
// the wake-ups, not the work, are most of what the program costs. Other intervals stay coarse.
inline Qt::TimerType wholeSecondTimerType(int intervalMs)
{
    return intervalMs >= 1000 && intervalMs % 1000 == 0 ? Qt::VeryCoarseTimer : Qt::CoarseTimer;
}

// Sets the interval and the matching kind.
inline void setWholeSecondInterval(QTimer &timer, int intervalMs)
{
    timer.setTimerType(wholeSecondTimerType(intervalMs));
    timer.setInterval(intervalMs);
}

} // namespace pellmora
