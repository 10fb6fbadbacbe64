#include "UI/Tray/MenuBarLabel.h"

#include "Core/Fmt.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Tray/TrayParts.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace pellmora {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("pellmora::MenuBarLabel", text);
}

QHash<QString, QImage> &cache()
{
    static QHash<QString, QImage> images;
    return images;
}

// The symbol's drawn width at 13 points: the icon font's glyphs are square.
qreal symbolWidth(const QString &symbol)
{
    return Symbol::contains(symbol) ? StatusLight::symbolSize : 15;
}

// The tray's light in the light variant whatever the panel's colours, as hosts draw on any.
QColor trayLight(bool green) { return Style::color(green ? SystemColor::Green : SystemColor::Red, false); }

} // namespace

qreal StatusLight::width(const QString &symbol)
{
    return std::ceil(symbolWidth(symbol)) + gap + light + margin;
}

QImage StatusLight::image(const QString &symbol, bool active, const QColor &labelColor, qreal scale)
{
    const QString key = symbol + u'-' + (active ? QStringLiteral("true") : QStringLiteral("false")) + u'@' + labelColor.name(QColor::HexArgb)
        + u'@' + QString::number(scale);
    if (auto it = cache().constFind(key); it != cache().cend())
        return *it;

    const qreal w = symbolWidth(symbol);
    const qreal width = StatusLight::width(symbol);
    QImage img(QSize(int(std::ceil(width * scale)), int(std::ceil(height * scale))), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (Symbol::contains(symbol))
        Symbol::paint(p, QRectF(0, (height - w) / 2, w, w), symbol, labelColor);
    const QRectF dot(std::ceil(w) + gap + 1, (height - light) / 2, light, light);
    p.setPen(Qt::NoPen);
    p.setBrush(trayLight(active));
    p.drawEllipse(dot);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 64), 0.5));
    p.drawEllipse(dot.adjusted(0.25, 0.25, -0.25, -0.25));
    p.end();
    cache().insert(key, img);
    return img;
}

int StatusLight::cacheSize()
{
    return int(cache().size());
}

namespace MenuBarLabel {

QString symbolName(TrackingState state)
{
    return state == TrackingState::paused ? QStringLiteral("pause.circle") : QStringLiteral("chart.bar.xaxis");
}

bool isActive(TrackingState state)
{
    return state == TrackingState::tracking;
}

bool lightIsGreen(TrackingState state, SavingState saving)
{
    return isActive(state) && saving == SavingState::saving;
}

bool lightIsGreen(const MenuBarLabelState &state)
{
    return lightIsGreen(state.trackingState, state.saving);
}

QColor lightColor(TrackingState state, SavingState saving, bool dark)
{
    return Style::color(lightIsGreen(state, saving) ? SystemColor::Green : SystemColor::Red, dark);
}

QString lightMeaning()
{
    return tr("Green: you're at the computer and your time is being recorded. Red: nothing is being recorded, "
              "because you're away, no window is in front, the screen is locked or asleep, tracking is paused, "
              "or recorded time is not being saved.");
}

QString accessibilityText(TrackingState state)
{
    return isActive(state) ? tr("Active: your time is being recorded") : tr("Away: nothing is being recorded");
}

std::optional<QString> timeText(const MenuBarLabelState &state)
{
    if (!state.showTime)
        return std::nullopt;
    return Fmt::menuBar(state.todayTotal);
}

QString savingFailsText(SavingState state)
{
    if (state == SavingState::damaged)
        return tr("Recording is not being saved: the activity database is damaged");
    return tr("Recording is not being saved: the activity database cannot be written");
}

QString toolTip(const MenuBarLabelState &state)
{
    QStringList lines { QStringLiteral("Pellmora") };
    if (state.saving != SavingState::saving)
        lines << savingFailsText(state.saving);
    else if (state.showLight)
        lines << accessibilityText(state.trackingState);
    if (auto time = timeText(state))
        lines << tr("Today: %1").arg(*time);
    return lines.join(u'\n');
}

QImage image(const MenuBarLabelState &state, int height, const QColor &labelColor)
{
    // Painted in points on an image of `scale` pixels per point.
    const qreal scale = height / StatusLight::height;
    const QString symbol = symbolName(state.trackingState);
    const qreal iconWidth = state.showLight ? StatusLight::width(symbol) : symbolWidth(symbol);
    const auto time = timeText(state);
    const QFont font = Style::figures(Style::systemFont(12, QFont::DemiBold));
    QFont pointFont = font;
    pointFont.setPixelSize(12);
    const qreal textWidth = time ? std::ceil(QFontMetricsF(pointFont).horizontalAdvance(*time)) + 1 : 0;
    const qreal width = iconWidth + (time ? 4 + textWidth : 0);

    QImage img = TrayLayout::labelCanvas(width, height, scale);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (state.showLight) {
        p.drawImage(QRectF(0, 0, iconWidth, StatusLight::height),
                    StatusLight::image(symbol, lightIsGreen(state), labelColor, scale));
    } else {
        const qreal w = symbolWidth(symbol);
        Symbol::paint(p, QRectF(0, (StatusLight::height - w) / 2, w, w), symbol, labelColor);
    }
    if (time) {
        p.setFont(pointFont);
        p.setPen(labelColor);
        p.drawText(QRectF(iconWidth + 4, 0, textWidth + 1, StatusLight::height), Qt::AlignLeft | Qt::AlignVCenter, *time);
    }
    p.end();
    return TrayLayout::withHalo(img, TrayLayout::haloFor(labelColor), std::max(1.0, height / 18.0));
}

bool timeInPicture(const MenuBarLabelState &state)
{
    return state.showTime && !state.hostShowsLabel;
}

QString pictureTimeText(double seconds, int size)
{
    const qint64 minutes = std::isfinite(seconds) && seconds > 0 ? qint64(seconds / 60) : 0;
    if (minutes < 60)
        return QString::number(minutes) + u'm';
    const qint64 hours = minutes / 60;
    // Five narrowed figures stop reading below 32 pixels.
    if (hours >= 10 && size < 32)
        return QString::number(hours) + u'h';
    return QString::number(hours) + u':' + QString::number(minutes % 60).rightJustified(2, u'0');
}

namespace {

QImage menuBarTimePicture(const MenuBarLabelState &state, int size, const QColor &labelColor)
{
    QImage img(QSize(size, size), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const bool paused = state.trackingState == TrackingState::paused;
    const auto layout = TrayPicture::layout(size, state.showLight || paused);
    TrayPicture::drawFigure(p, layout.figure, TrayPicture::figurePath(pictureTimeText(state.todayTotal, size)), labelColor);
    if (!layout.badges.isEmpty()) {
        // One badge at the lower right: the light, or while paused the pause sign in the light's
        // red (in the ink without the light).
        const qreal d = layout.badges.height();
        const QRectF badge(layout.badges.right() - d, layout.badges.top(), d, d);
        if (paused)
            TrayPicture::drawPauseBars(p, badge, state.showLight ? trayLight(false) : labelColor);
        else
            TrayPicture::drawLight(p, badge, trayLight(lightIsGreen(state)));
    }
    p.end();
    return TrayLayout::withHalo(img, TrayLayout::haloFor(labelColor), TrayPicture::haloRadius(size));
}

QImage menuBarSymbolPicture(const MenuBarLabelState &state, int size, const QColor &labelColor)
{
    QImage img(QSize(size, size), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    Symbol::paint(p, QRectF(0, 0, s * 0.86, s * 0.86), symbolName(state.trackingState), labelColor);
    if (state.showLight) {
        const qreal d = s * 0.46;
        const QRectF dot(s - d - 0.5, s - d - 0.5, d, d);
        p.setPen(QPen(QColor(0, 0, 0, 90), std::max<qreal>(1, s / 22)));
        p.setBrush(trayLight(lightIsGreen(state)));
        p.drawEllipse(dot);
    }
    p.end();
    return TrayLayout::withHalo(img, TrayLayout::haloFor(labelColor), TrayPicture::haloRadius(size));
}

} // namespace

QImage compactImage(const MenuBarLabelState &state, int size, const QColor &labelColor)
{
    // The time in the picture changes once a minute, and the key holds it as drawn.
    const bool time = timeInPicture(state);
    const QChar bar = u'|';
    const QString key = QStringLiteral("activity|") + QString::number(int(state.trackingState)) + bar
        + QString::number(int(state.saving)) + bar + (time ? pictureTimeText(state.todayTotal, size) : QString()) + bar
        + QString::number(state.showLight) + bar + QString::number(size) + bar + QString::number(labelColor.rgba(), 16);
    return TrayPicture::remembered(key, [&] {
        return time ? menuBarTimePicture(state, size, labelColor) : menuBarSymbolPicture(state, size, labelColor);
    });
}

} // namespace MenuBarLabel

} // namespace pellmora
