// The square tray pictures as hosts without labels show them: today's time across the activity
// picture, the load with "%" and the CPU symbol or warning triangle on the system picture.
#include "support/TestSupport.h"
#include "App/TrayItems.h"
#include "UI/Kit/Style.h"
#include "UI/Tray/MenuBarLabel.h"
#include "UI/Tray/SystemMenuLabel.h"
#include "UI/Tray/TrayParts.h"

#include <QApplication>
#include <QFontInfo>
#include <QDir>
#include <QPainter>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

const QColor pictureLightInk(0xF4, 0xF4, 0xF4);
const QColor pictureDarkInk(0x1E, 0x1E, 0x1E);
const int pictureSizes[] = {16, 22, 24, 32, 48};

bool pictureNear(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The rows and columns that hold mostly opaque pixels of `color`: the figure's strokes, not the
// halo around them nor the coloured badges.
QRect pictureInk(const QImage &image, const QColor &color)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    QRect ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() >= 160 && pictureNear(c, color, 60))
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

int pictureCount(const QImage &image, const std::function<bool(const QColor &)> &match)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (const QColor c = img.pixelColor(x, y); c.alpha() >= 160 && match(c))
                ++n;
    return n;
}

bool isOrange(const QColor &c)
{
    return pictureNear(c, Style::color(SystemColor::Orange, false), 40);
}

bool isGreen(const QColor &c)
{
    return pictureNear(c, Style::color(SystemColor::Green, false), 40);
}

bool isRed(const QColor &c)
{
    return pictureNear(c, Style::color(SystemColor::Red, false), 40);
}

MenuBarLabelState pictureActivity(double seconds, TrackingState state = TrackingState::tracking)
{
    MenuBarLabelState s;
    s.trackingState = state;
    s.todayTotal = seconds;
    return s;
}

std::optional<SystemSnapshot> pictureSnapshot(double cpu, ThermalState thermal = ThermalState::nominal,
                                              MemoryPressure pressure = MemoryPressure::normal)
{
    SystemSnapshot s;
    s.cpu = cpu;
    s.thermalState = thermal;
    s.pressure = pressure;
    return s;
}

} // namespace

TEST(TrayPicture, TimeTextFitsTheSquare)
{
    struct Case {
        double seconds;
        int size;
        const char *text;
    };
    const Case cases[] = {
        {0, 22, "0m"},           {59 * 60 + 59, 22, "59m"},  {3600, 22, "1:00"},       {3600 + 5 * 60 + 59, 16, "1:05"},
        {9 * 3600 + 59 * 60, 22, "9:59"}, {10 * 3600 + 23 * 60, 24, "10h"}, {10 * 3600 + 23 * 60, 32, "10:23"},
        {-5, 22, "0m"},          {std::nan(""), 22, "0m"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MenuBarLabel::pictureTimeText(c.seconds, c.size), QString::fromLatin1(c.text)) << c.seconds << " at " << c.size;
}

TEST(TrayPicture, ActivityPictureHoldsTheTimeWhereTheHostShowsNoLabel)
{
    const double times[] = {0, 42 * 60, 3600 + 5 * 60, 7 * 3600 + 48 * 60, 11 * 3600 + 2 * 60};
    for (const QColor &ink : {pictureLightInk, pictureDarkInk})
        for (int size : pictureSizes)
            for (double seconds : times) {
                SCOPED_TRACE(QStringLiteral("%1 at %2 px, ink %3").arg(seconds).arg(size).arg(ink.name()).toStdString());
                MenuBarLabelState state = pictureActivity(seconds);
                ASSERT_TRUE(MenuBarLabel::timeInPicture(state));
                const QImage picture = MenuBarLabel::compactImage(state, size, ink);
                ASSERT_EQ(picture.size(), QSize(size, size));
                const QRect figure = pictureInk(picture, ink);
                // The figure is at least 60 % of the picture's height and spans most of its width.
                EXPECT_GE(figure.height(), size * 0.6);
                EXPECT_GE(figure.width(), size * 0.5);
                // Narrowed no further than a condensed face: each figure stays a readable shape.
                const QRectF band(0, 0, size - 2, std::ceil(size * 0.6));
                EXPECT_GE(TrayPicture::narrowing(band, TrayPicture::figurePath(MenuBarLabel::pictureTimeText(seconds, size))), 0.4);
                // The green light stays as a badge beside it.
                EXPECT_GT(pictureCount(picture, isGreen), 3);

                // A host that shows the label beside the picture gets the symbol alone.
                state.hostShowsLabel = true;
                EXPECT_FALSE(MenuBarLabel::timeInPicture(state));
                EXPECT_NE(MenuBarLabel::compactImage(state, size, ink), picture);
            }
}

TEST(TrayPicture, TheFigureIsTheTime)
{
    // Another time, another picture; the picture of a time is the same each time it is drawn.
    for (int size : pictureSizes) {
        const QImage one = MenuBarLabel::compactImage(pictureActivity(3600 + 5 * 60), size, pictureLightInk);
        EXPECT_EQ(MenuBarLabel::compactImage(pictureActivity(3600 + 5 * 60 + 30), size, pictureLightInk), one);
        EXPECT_NE(MenuBarLabel::compactImage(pictureActivity(2 * 3600 + 5 * 60), size, pictureLightInk), one);
        EXPECT_NE(MenuBarLabel::compactImage(pictureActivity(3600 + 6 * 60), size, pictureLightInk), one);
    }
}

TEST(TrayPicture, TimeOffShowsTheSymbolAndPauseStaysABadge)
{
    for (int size : pictureSizes) {
        MenuBarLabelState withTime = pictureActivity(3600);
        MenuBarLabelState off = withTime;
        off.showTime = false;
        MenuBarLabelState beside = withTime;
        beside.hostShowsLabel = true;
        // With the setting off the picture is the symbol with its light, as where the host
        // shows the time beside it.
        EXPECT_EQ(MenuBarLabel::compactImage(off, size, pictureLightInk), MenuBarLabel::compactImage(beside, size, pictureLightInk));
        EXPECT_NE(MenuBarLabel::compactImage(off, size, pictureLightInk), MenuBarLabel::compactImage(withTime, size, pictureLightInk));

        // Paused and idle both have the red light; the pause sign tells them apart, and without
        // the light the pause sign alone remains.
        const QImage idle = MenuBarLabel::compactImage(pictureActivity(3600, TrackingState::idle), size, pictureLightInk);
        const QImage paused = MenuBarLabel::compactImage(pictureActivity(3600, TrackingState::paused), size, pictureLightInk);
        EXPECT_NE(idle, paused);
        MenuBarLabelState pausedNoLight = pictureActivity(3600, TrackingState::paused);
        pausedNoLight.showLight = false;
        MenuBarLabelState trackingNoLight = pictureActivity(3600);
        trackingNoLight.showLight = false;
        EXPECT_NE(MenuBarLabel::compactImage(pausedNoLight, size, pictureLightInk),
                  MenuBarLabel::compactImage(trackingNoLight, size, pictureLightInk));
        // Without any badge the figure alone is still the height asked for.
        EXPECT_GE(pictureInk(MenuBarLabel::compactImage(trackingNoLight, size, pictureLightInk), pictureLightInk).height(), size * 0.6);
    }
}

TEST(TrayPicture, TheLightIsRedWhileRecordingIsNotSaved)
{
    // Every picture a tray shows: the square one holding the time, the square symbol (time off or
    // shown by the host beside it) and the wide label. Each is drawn saving first, so a picture
    // remembered from then would be handed out again for the same time and size.
    enum class Kind { squareTime, squareSymbol, wide };
    const auto draw = [](Kind kind, MenuBarLabelState state, int size, const QColor &ink) {
        if (kind == Kind::wide)
            return MenuBarLabel::image(state, size, ink);
        state.hostShowsLabel = kind == Kind::squareSymbol;
        return MenuBarLabel::compactImage(state, size, ink);
    };
    for (const QColor &ink : {pictureLightInk, pictureDarkInk})
        for (int size : pictureSizes)
            for (Kind kind : {Kind::squareTime, Kind::squareSymbol, Kind::wide}) {
                SCOPED_TRACE(QStringLiteral("kind %1 at %2 px, ink %3").arg(int(kind)).arg(size).arg(ink.name()).toStdString());
                MenuBarLabelState state = pictureActivity(3 * 3600 + 12 * 60);
                const QImage saving = draw(kind, state, size, ink);
                EXPECT_GT(pictureCount(saving, isGreen), 3);
                EXPECT_EQ(pictureCount(saving, isRed), 0);
                for (SavingState notSaving : {SavingState::failing, SavingState::damaged}) {
                    state.saving = notSaving;
                    const QImage picture = draw(kind, state, size, ink);
                    EXPECT_EQ(pictureCount(picture, isGreen), 0) << int(notSaving);
                    EXPECT_GT(pictureCount(picture, isRed), 3) << int(notSaving);
                }
                // Saving again, green again.
                state.saving = SavingState::saving;
                EXPECT_EQ(draw(kind, state, size, ink), saving);
            }
}

TEST(TrayPicture, SystemPictureShowsPercentSymbolAndWarning)
{
    const auto calm = pictureSnapshot(0.23);
    const auto hot = pictureSnapshot(0.23, ThermalState::serious);
    const auto noMemory = pictureSnapshot(1.0, ThermalState::nominal, MemoryPressure::critical);
    for (const QColor &ink : {pictureLightInk, pictureDarkInk})
        for (int size : pictureSizes) {
            SCOPED_TRACE(QStringLiteral("%1 px, ink %2").arg(size).arg(ink.name()).toStdString());
            const QImage both = SystemMenuLabel::compactImage(SystemMenuStyle::iconAndPercent, calm, size, ink);
            const QImage percent = SystemMenuLabel::compactImage(SystemMenuStyle::percent, calm, size, ink);
            // "Icon and CPU %" adds the CPU symbol to what "CPU % only" shows.
            EXPECT_NE(both, percent);
            EXPECT_GE(pictureInk(percent, ink).height(), size * 0.6);
            EXPECT_GE(pictureInk(both, ink).height(), size * 0.6);
            EXPECT_EQ(pictureCount(both, isOrange), 0);
            EXPECT_EQ(pictureCount(percent, isOrange), 0);
            // In warning every style holds the orange triangle.
            for (SystemMenuStyle style : {SystemMenuStyle::iconAndPercent, SystemMenuStyle::icon, SystemMenuStyle::percent})
                for (const auto &warning : {hot, noMemory}) {
                    const QImage picture = SystemMenuLabel::compactImage(style, warning, size, ink);
                    EXPECT_GE(pictureCount(picture, isOrange), size / 4) << rawValue(style).toStdString();
                    if (style != SystemMenuStyle::icon) {
                        EXPECT_GE(pictureInk(picture, ink).height(), size * 0.6) << rawValue(style).toStdString();
                    }
                }
        }
}

TEST(TrayPicture, AnUnchangedFigureReusesItsPicture)
{
    const QColor ink = pictureDarkInk;
    const auto draw = [&](double cpu) { return SystemMenuLabel::compactImage(SystemMenuStyle::iconAndPercent, pictureSnapshot(cpu), 22, ink); };
    const QImage first = draw(0.23);
    EXPECT_EQ(draw(0.23).cacheKey(), first.cacheKey());
    EXPECT_EQ(draw(0.2349).cacheKey(), first.cacheKey()); // the same "23%"
    EXPECT_NE(draw(0.24), first);
    EXPECT_NE(SystemMenuLabel::compactImage(SystemMenuStyle::iconAndPercent, pictureSnapshot(0.23), 22, pictureLightInk), first);
    EXPECT_NE(SystemMenuLabel::compactImage(SystemMenuStyle::iconAndPercent, pictureSnapshot(0.23, ThermalState::serious), 22, ink),
              first);
    // The activity picture changes with the minute it shows, not with every second.
    const QImage twoMinutes = MenuBarLabel::compactImage(pictureActivity(125), 22, ink);
    EXPECT_EQ(MenuBarLabel::compactImage(pictureActivity(170), 22, ink).cacheKey(), twoMinutes.cacheKey());
    EXPECT_NE(MenuBarLabel::compactImage(pictureActivity(185), 22, ink), twoMinutes);
    EXPECT_NE(MenuBarLabel::compactImage(pictureActivity(125, TrackingState::paused), 22, ink), twoMinutes);

    // Pushed out by many others, a picture is drawn again, the same.
    for (int load = 30; load < 90; ++load)
        draw(load / 100.0);
    const QImage again = draw(0.23);
    EXPECT_NE(again.cacheKey(), first.cacheKey());
    EXPECT_EQ(again, first);

    // A new desktop font draws the figure again.
    const QFont font = QApplication::font();
    QFont bolder = font;
    bolder.setWeight(font.weight() == QFont::Black ? QFont::Thin : QFont::Black);
    QApplication::setFont(bolder);
    const QImage other = draw(0.23);
    QApplication::setFont(font);
    EXPECT_NE(other.cacheKey(), again.cacheKey());
    EXPECT_EQ(draw(0.23).cacheKey(), again.cacheKey());

    // In another family the figure's outline is made anew, not taken from the one kept before.
    QFont otherFamily = font;
    otherFamily.setFamily(QFontInfo(font).family() == QLatin1String("DejaVu Serif") ? QStringLiteral("DejaVu Sans")
                                                                                     : QStringLiteral("DejaVu Serif"));
    if (QFontInfo(otherFamily).family() == QFontInfo(font).family())
        GTEST_SKIP() << "one font family only";
    QApplication::setFont(otherFamily);
    const QImage inOtherFamily = draw(0.23);
    QApplication::setFont(font);
    EXPECT_NE(inOtherFamily, again);
}

TEST(TrayPicture, AnXEmbedIconIsGivenOnlyANewPicture)
{
    QSystemTrayIcon icon;
    qint64 shown = 0;
    const QImage calm = SystemMenuLabel::compactImage(SystemMenuStyle::iconAndPercent, pictureSnapshot(0.23), 22, pictureDarkInk);
    Tray::showPicture(&icon, calm, shown);
    const qint64 first = icon.icon().cacheKey();
    Tray::showPicture(&icon, SystemMenuLabel::compactImage(SystemMenuStyle::iconAndPercent, pictureSnapshot(0.23), 22, pictureDarkInk),
                      shown);
    EXPECT_EQ(icon.icon().cacheKey(), first);
    Tray::showPicture(&icon, SystemMenuLabel::compactImage(SystemMenuStyle::iconAndPercent, pictureSnapshot(0.57), 22, pictureDarkInk),
                      shown);
    EXPECT_NE(icon.icon().cacheKey(), first);
    // A docked slot is the one used; without one the icon's own geometry is asked.
    EXPECT_EQ(Tray::slotOf(&icon, QRect(0, 0, 24, 24)), QRect(0, 0, 24, 24));
    EXPECT_EQ(Tray::iconHeight(QRect(0, 0, 30, 30)), int(30 * qApp->devicePixelRatio()));
    EXPECT_TRUE(Tray::isSquareSlot(QRect(0, 0, 24, 24)));
    EXPECT_FALSE(Tray::isSquareSlot(QRect(0, 0, 60, 24)));
}

// The time's inked height once the tray has fitted the picture into its slot (shrunk to fit,
// never grown): the rows of ink in the picture's right half, where the time is in either layout.
double pictureTimeHeightIn(const QImage &picture, QSize slot, const QColor &ink)
{
    const QImage right = picture.copy(picture.width() / 2, 0, picture.width() - picture.width() / 2, picture.height());
    const double fit = std::min({1.0, double(slot.width()) / picture.width(), double(slot.height()) / picture.height()});
    return pictureInk(right, ink).height() * fit;
}

TEST(TrayPicture, AWideXEmbedSlotAtScaleTwoShowsTheTimeAsTallAsASquareOne)
{
    const MenuBarLabelState s = pictureActivity(2 * 3600 + 6 * 60);
    const auto wide = [&](int height) { return MenuBarLabel::image(s, height, pictureLightInk); };
    const auto square = [&](int side) { return MenuBarLabel::compactImage(s, side, pictureLightInk); };
    // trayer's slots at scale 2, in pixels; the square slot of the same height is the measure.
    for (const QSize slot : {QSize(44, 24), QSize(88, 48), QSize(60, 32)}) {
        SCOPED_TRACE(std::to_string(slot.width()) + "x" + std::to_string(slot.height()));
        const QSize squareSlot(slot.height(), slot.height());
        const double inSquare = pictureTimeHeightIn(Tray::slotPicture(squareSlot, wide, square), squareSlot, pictureLightInk);
        const double inWide = pictureTimeHeightIn(Tray::slotPicture(slot, wide, square), slot, pictureLightInk);
        ASSERT_GT(inSquare, 0);
        EXPECT_GE(inWide, 0.6 * inSquare) << inWide << " px against " << inSquare;
    }
    // A slot wide enough for the label keeps it: symbol, light and "2h 6m" beside them.
    const QImage label = wide(24);
    const QImage roomy = Tray::slotPicture(QSize(label.width() + 4, 24), wide, square);
    EXPECT_EQ(roomy.size(), label.size());
    EXPECT_GE(pictureTimeHeightIn(roomy, QSize(label.width() + 4, 24), pictureLightInk), 0.6 * 0.62 * 24);
}

TEST(TrayPicture, TheInkStandsOutOnTheTraysOwnBackground)
{
    // trayer's light grey, a white panel, a mid grey, a dark and a black one.
    for (const QColor background : {QColor(0xED, 0xED, 0xED), QColor(Qt::white), QColor(0x80, 0x80, 0x80),
                                    QColor(0x77, 0x77, 0x77), QColor(0x2B, 0x2B, 0x2B), QColor(Qt::black)}) {
        const QColor ink = Tray::inkOn(background);
        EXPECT_GE(Style::contrast(ink, background), 4.5) << background.name().toStdString();
    }
    EXPECT_EQ(Tray::inkOn(QColor(0xED, 0xED, 0xED)), pictureDarkInk);
    EXPECT_EQ(Tray::inkOn(QColor(0x2B, 0x2B, 0x2B)), pictureLightInk);
}

TEST(TrayPicture, OnlyHostsThatShowLabelsGetTheTimeBeside)
{
    EXPECT_TRUE(Tray::showsLabels(QStringLiteral("gnome-shell")));
    for (const char *program : {"kded5", "kded6", "plasmashell", "xfce4-panel", "panel-7-systray", "lxqt-panel", "waybar",
                                "snixembed", ""})
        EXPECT_FALSE(Tray::showsLabels(QString::fromLatin1(program))) << program;
}

// Saves every picture at the sizes hosts ask for, light and dark ink, on a dark and a light
// panel, into PELLMORA_RENDER_DIR when it is set (to look at them).
TEST(TrayPicture, PicturesAtEverySize)
{
    const QString keep = qEnvironmentVariable("PELLMORA_RENDER_DIR");
    test::TempFolder folder;
    const QString dir = keep.isEmpty() ? folder.path() : keep;
    QDir().mkpath(dir);
    struct Row {
        const char *name;
        std::function<QImage(int, const QColor &)> draw;
    };
    const auto activity = [](double seconds, TrackingState state, bool light) {
        return [=](int size, const QColor &ink) {
            MenuBarLabelState s = pictureActivity(seconds, state);
            s.showLight = light;
            return MenuBarLabel::compactImage(s, size, ink);
        };
    };
    const auto system = [](SystemMenuStyle style, std::optional<SystemSnapshot> snapshot) {
        return [=](int size, const QColor &ink) { return SystemMenuLabel::compactImage(style, snapshot, size, ink); };
    };
    const Row rows[] = {
        {"activity-0m", activity(0, TrackingState::tracking, true)},
        {"activity-42m", activity(42 * 60, TrackingState::tracking, true)},
        {"activity-1h05-idle", activity(3600 + 5 * 60, TrackingState::idle, true)},
        {"activity-7h48-paused", activity(7 * 3600 + 48 * 60, TrackingState::paused, true)},
        {"activity-11h02", activity(11 * 3600 + 2 * 60, TrackingState::tracking, true)},
        {"activity-nolight", activity(3 * 3600 + 14 * 60, TrackingState::tracking, false)},
        {"system-both", system(SystemMenuStyle::iconAndPercent, pictureSnapshot(0.07))},
        {"system-percent", system(SystemMenuStyle::percent, pictureSnapshot(0.23))},
        {"system-both-100", system(SystemMenuStyle::iconAndPercent, pictureSnapshot(1.0))},
        {"system-both-hot", system(SystemMenuStyle::iconAndPercent, pictureSnapshot(0.64, ThermalState::serious))},
        {"system-percent-nomemory",
         system(SystemMenuStyle::percent, pictureSnapshot(0.64, ThermalState::nominal, MemoryPressure::critical))},
        {"system-icon-hot", system(SystemMenuStyle::icon, pictureSnapshot(0.64, ThermalState::critical))},
    };
    const int gap = 6;
    int width = gap;
    for (int size : pictureSizes)
        width += size + gap;
    const int rowHeight = 48 + gap;
    const struct {
        const char *name;
        QColor ink, panel;
    } looks[] = {{"light-ink-dark-panel", pictureLightInk, QColor(0x2B, 0x2B, 0x2B)}, {"dark-ink-light-panel", pictureDarkInk, QColor(0xEE, 0xEE, 0xEE)},
                 {"light-ink-light-panel", pictureLightInk, QColor(0xEE, 0xEE, 0xEE)}, {"dark-ink-dark-panel", pictureDarkInk, QColor(0x2B, 0x2B, 0x2B)}};
    for (const auto &look : looks) {
        QImage sheet(width, gap + rowHeight * int(std::size(rows)), QImage::Format_ARGB32);
        sheet.fill(look.panel);
        QPainter p(&sheet);
        int y = gap;
        for (const Row &row : rows) {
            int x = gap;
            for (int size : pictureSizes) {
                const QImage picture = row.draw(size, look.ink);
                ASSERT_EQ(picture.size(), QSize(size, size)) << row.name;
                p.drawImage(x, y + (48 - size), picture);
                x += size + gap;
            }
            y += rowHeight;
        }
        p.end();
        // Four times larger, pixel for pixel, so single pixels can be judged.
        const QImage big = sheet.scaled(sheet.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        EXPECT_TRUE(big.save(dir + QStringLiteral("/tray-pictures-") + QString::fromLatin1(look.name) + QStringLiteral(".png")));
    }
}
