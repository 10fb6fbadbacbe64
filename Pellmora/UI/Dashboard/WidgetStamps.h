#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>

#include <functional>

class QPalette;
class QWidget;

namespace pellmora {

// Pictures of small kit widgets (icons, pills, badges) for delegates that paint thousands of
// rows: each look is drawn once by the widget itself, so a painted row matches the widget's
// look exactly, then reused. Keyed by what decides the look plus the appearance and the
// device pixel ratio; a view clears them when its palette changes. Main thread only.
class WidgetStamps {
public:
    // The picture for `key`, made by rendering `make()` (deleted after use) at its size hint.
    QPixmap stamp(const QString &key, const QPalette &palette, qreal devicePixelRatio,
                  const std::function<QWidget *()> &make);
    int size() const { return int(m_stamps.size()); }
    void clear() { m_stamps.clear(); }

private:
    QHash<QString, QPixmap> m_stamps;
};

} // namespace pellmora
