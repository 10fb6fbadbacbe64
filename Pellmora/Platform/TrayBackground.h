#pragma once

#include <QColor>
#include <QImage>
#include <QList>

#include <functional>
#include <optional>

namespace pellmora {

// What an XEmbed tray shows behind its icons, so their ink can be chosen for the tray itself and
// not for the desktop's colour scheme (a light tray on a dark desktop is common). StatusNotifier
// hosts draw the items' background themselves and are not asked here.
namespace TrayBackground {

// The colour the tray asks its icons to be drawn in (_NET_SYSTEM_TRAY_COLORS, its "normal"
// entry) where the tray sets one; none on other trays or without X.
std::optional<QColor> trayForeground();

// The tray's background in the slot of the icon window `iconWindow` (an X window id): the most
// common colour of the slot as the tray's window shows it, not counting colours near `ignore`
// (the icon's own ink and halo). None without X or when the slot cannot be read.
std::optional<QColor> slotBackground(quintptr iconWindow, const QList<QColor> &ignore);

// The most common colour of an image, in steps of 8 per channel, leaving out pixels within 40 of
// a colour of `ignore`, and translucent pixels; none when nothing is left.
std::optional<QColor> mostCommonColor(const QImage &image, const QList<QColor> &ignore);

// Stand-ins for tests; an empty function restores the tray's answer.
void setForegroundProbe(std::function<std::optional<QColor>()> probe);
void setBackgroundProbe(std::function<std::optional<QColor>(quintptr)> probe);

} // namespace TrayBackground

} // namespace pellmora
