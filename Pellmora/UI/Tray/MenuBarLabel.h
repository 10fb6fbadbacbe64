#pragma once

#include "Core/Models.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace pellmora {

// The activity symbol with its green or red status light, drawn once per symbol, state, colour
// and scale and then reused. Main thread only.
class StatusLight {
public:
    StatusLight() = delete;
    static constexpr qreal symbolSize = 13;
    static constexpr qreal gap = 4;
    static constexpr qreal light = 9;
    static constexpr qreal margin = 2;
    static constexpr qreal height = 16;

    // Width in design points: the symbol's rounded-up width plus 15.
    static qreal width(const QString &symbol);
    // The finished icon at `scale` pixels per point, its symbol in `labelColor`.
    static QImage image(const QString &symbol, bool active, const QColor &labelColor = Qt::black, qreal scale = 1);
    static int cacheSize();
};

// What the activity tray item shows: symbol (with or without the light) and today's time.
struct MenuBarLabelState {
    TrackingState trackingState = TrackingState::tracking;
    double todayTotal = 0;
    bool showTime = true;
    bool showLight = true;
    SavingState saving = SavingState::saving; // whether recorded time reaches the database
    // The tray host shows the time as text beside the picture; otherwise a square picture
    // holds the time itself.
    bool hostShowsLabel = false;
};

namespace MenuBarLabel {
// "pause.circle" while paused, else "chart.bar.xaxis".
QString symbolName(TrackingState state);
// Whether recording is active.
bool isActive(TrackingState state);
// The one rule for the light, which the tray, the activity panel and the dashboard's sidebar
// follow alike: green while recording is active and reaches the database, red otherwise.
bool lightIsGreen(TrackingState state, SavingState saving);
bool lightIsGreen(const MenuBarLabelState &state);
// The light's colour, in the light or dark variant.
QColor lightColor(TrackingState state, SavingState saving, bool dark);
// What the two colours mean, in a sentence of each (the General settings say it).
QString lightMeaning();
// "Active: your time is being recorded" or "Away: nothing is being recorded".
QString accessibilityText(TrackingState state);
// "Recording is not being saved: …" and why, shown in place of it while recorded time does not
// reach the database.
QString savingFailsText(SavingState state);
// Today's time as the panel shows it, or nothing when it is switched off.
std::optional<QString> timeText(const MenuBarLabelState &state);
// The tray tooltip: the program's name, the light's meaning and today's time, as shown.
QString toolTip(const MenuBarLabelState &state);
// The tray image: symbol, light and time, `height` pixels high, drawn in `labelColor`.
QImage image(const MenuBarLabelState &state, int height, const QColor &labelColor);
// Whether a square picture holds today's time: it is switched on and the host shows no text
// beside the picture.
bool timeInPicture(const MenuBarLabelState &state);
// Today's time as a square picture of `size` pixels holds it: "0m" to "59m", then "1:05" (hours
// and minutes); from ten hours "10:23", or "10h" where the picture is too small for five figures.
QString pictureTimeText(double seconds, int size);
// For square pictures (StatusNotifierItem hosts, trays with square slots): where the picture
// holds the time, the time across its upper part with the light (and the pause sign while
// paused) as badges under it; otherwise the symbol filling it with the light as a badge in its
// lower corner.
QImage compactImage(const MenuBarLabelState &state, int size, const QColor &labelColor);
} // namespace MenuBarLabel

} // namespace pellmora
