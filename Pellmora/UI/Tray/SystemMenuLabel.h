#pragma once

#include "Core/Settings.h"
#include "System/SystemSampler.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

namespace pellmora {

// What the system tray item shows: a CPU symbol (a warning triangle when the computer is too hot
// or out of memory) and the CPU load, as the chosen style says.
namespace SystemMenuLabel {
// A stored style that is not one of the four counts as iconAndPercent.
SystemMenuStyle style(const QString &raw);
// Thermal state serious or critical, or memory pressure critical.
bool isWarning(const std::optional<SystemSnapshot> &snapshot);
std::optional<QString> symbol(SystemMenuStyle style, bool warning);
std::optional<QString> text(SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot);
// "45%"; below 10 a figure space keeps two digits' width: "\u2007" "9%".
QString label(double share);
// "Pellmora System Monitor", the load and, in warning, what is wrong, one per line.
QString toolTip(SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot);
QImage image(SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot, int height, const QColor &labelColor);
// For square pictures (StatusNotifierItem hosts, trays with square slots): the load with "%"
// across the picture, with the CPU symbol as a badge under it for the icon-and-percent style;
// the symbol alone for the icon style. In warning the triangle takes the symbol's place (and is
// added under the percent alone).
QImage compactImage(SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot, int size,
                    const QColor &labelColor);
} // namespace SystemMenuLabel

} // namespace pellmora
