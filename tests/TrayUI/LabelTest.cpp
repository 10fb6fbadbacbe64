#include "UI/Tray/MenuBarLabel.h"
#include "UI/Kit/Symbol.h"
#include "UI/Tray/SystemMenuLabel.h"

#include <QColor>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

const QChar figureSpace(0x2007);

// The colour at the middle of the status light (in design points, on an image of any scale).
QColor lightColor(const QImage &image, const QString &symbol)
{
    const qreal scale = image.height() / StatusLight::height;
    const qreal x = std::ceil(13.0) + StatusLight::gap + 1 + StatusLight::light / 2;
    Q_UNUSED(symbol);
    return image.pixelColor(int(x * scale), int(StatusLight::height / 2 * scale));
}

bool isGreenish(const QColor &c) { return c.green() > 150 && c.red() < 120; }
bool isReddish(const QColor &c) { return c.red() > 200 && c.green() < 120; }

} // namespace

TEST(MenuBarLabel, SymbolLightAndAccessibilityTextFollowTheState)
{
    struct Case {
        TrackingState state;
        const char *symbol;
        bool green;
        const char *text;
    };
    const Case cases[] = {
        { TrackingState::tracking, "chart.bar.xaxis", true, "Active: your time is being recorded" },
        { TrackingState::idle, "chart.bar.xaxis", false, "Away: nothing is being recorded" },
        { TrackingState::away, "chart.bar.xaxis", false, "Away: nothing is being recorded" },
        { TrackingState::paused, "pause.circle", false, "Away: nothing is being recorded" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(MenuBarLabel::symbolName(c.state), QString::fromLatin1(c.symbol));
        EXPECT_TRUE(Symbol::contains(MenuBarLabel::symbolName(c.state)));
        EXPECT_EQ(MenuBarLabel::accessibilityText(c.state), QString::fromUtf8(c.text));
        const QImage img = MenuBarLabel::image({ c.state, 0, false, true }, 32, Qt::black);
        const QColor light = lightColor(img, QString::fromLatin1(c.symbol));
        EXPECT_TRUE(c.green ? isGreenish(light) : isReddish(light)) << light.name().toStdString();
    }
}

TEST(MenuBarLabel, TooltipSaysWhenRecordingIsNotSavedAndWhy)
{
    struct Case {
        SavingState saving;
        const char *why;
    };
    for (const Case c : { Case { SavingState::failing, "cannot be written" }, Case { SavingState::damaged, "is damaged" } }) {
        for (const bool showLight : { true, false }) {
            const MenuBarLabelState s { TrackingState::tracking, 3600, true, showLight, c.saving };
            EXPECT_EQ(MenuBarLabel::toolTip(s),
                      QStringLiteral("Pellmora\nRecording is not being saved: the activity database %1\nToday: 1h 0m")
                          .arg(QLatin1String(c.why)));
        }
        // The light is not green over time that is not saved.
        const QImage img = MenuBarLabel::image({ TrackingState::tracking, 0, false, true, c.saving }, 32, Qt::black);
        EXPECT_TRUE(isReddish(lightColor(img, MenuBarLabel::symbolName(TrackingState::tracking))));
    }
}

TEST(MenuBarLabel, TooltipAndImageShowWhatTheSettingsAsk)
{
    struct Case {
        bool showTime;
        bool showLight;
        const char *tooltip;
    };
    const Case cases[] = {
        { true, true, "Pellmora\nActive: your time is being recorded\nToday: 1h 0m" },
        { false, true, "Pellmora\nActive: your time is being recorded" },
        { true, false, "Pellmora\nToday: 1h 0m" },
        { false, false, "Pellmora" },
    };
    int widthWithAll = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tooltip);
        const MenuBarLabelState s { TrackingState::tracking, 3600, c.showTime, c.showLight };
        EXPECT_EQ(MenuBarLabel::toolTip(s), QString::fromUtf8(c.tooltip));
        const QImage img = MenuBarLabel::image(s, 22, Qt::black);
        EXPECT_EQ(img.height(), 22);
        if (c.showTime && c.showLight)
            widthWithAll = img.width();
        else
            EXPECT_LT(img.width(), widthWithAll);
    }
}

TEST(MenuBarLabel, TimeTextIsTheMenuBarFormat)
{
    struct Case {
        double seconds;
        const char *text;
    };
    for (const Case &c : { Case { 3599, "59m" }, Case { 3600, "1h 0m" }, Case { 0, "0m" } }) {
        const MenuBarLabelState s { TrackingState::tracking, c.seconds, true, true };
        EXPECT_EQ(MenuBarLabel::timeText(s).value_or(QString()), QString::fromLatin1(c.text));
    }
    EXPECT_FALSE(MenuBarLabel::timeText({ TrackingState::tracking, 60, false, true }).has_value());
}

TEST(StatusLight, SameKeyGivesTheSameImageAndIsSizedFromTheSymbol)
{
    // An ink no other test uses, so the entries are new here.
    const QColor ink(1, 2, 3);
    const int before = StatusLight::cacheSize();
    const QImage a = StatusLight::image(QStringLiteral("chart.bar.xaxis"), true, ink, 2);
    const QImage b = StatusLight::image(QStringLiteral("chart.bar.xaxis"), true, ink, 2);
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_EQ(StatusLight::cacheSize(), before + 1);
    const QImage c = StatusLight::image(QStringLiteral("chart.bar.xaxis"), false, ink, 2);
    EXPECT_NE(a.cacheKey(), c.cacheKey());
    EXPECT_EQ(StatusLight::cacheSize(), before + 2);
    EXPECT_EQ(StatusLight::width(QStringLiteral("chart.bar.xaxis")), 13 + 15);
    EXPECT_EQ(a.width(), 2 * 28);
    EXPECT_EQ(a.height(), 2 * 16);
    // A name with no glyph still gets its light, placed as for a 15-point symbol.
    EXPECT_EQ(StatusLight::width(QStringLiteral("no.such.symbol")), 30);
}

TEST(SystemMenuLabel, PercentTextKeepsTwoDigitsWidth)
{
    struct Case {
        double share;
        QString text;
    };
    const Case cases[] = {
        { 0.094, QString(figureSpace) + QStringLiteral("9%") },
        { 0.095, QStringLiteral("10%") },
        { 0.0049, QString(figureSpace) + QStringLiteral("0%") },
        { 1.0, QStringLiteral("100%") },
        { 0.456, QStringLiteral("46%") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SystemMenuLabel::label(c.share), c.text) << c.share;
}

TEST(SystemMenuLabel, SymbolAndTextForEachStyleAndWarning)
{
    SystemSnapshot calm;
    calm.cpu = 0.42;
    SystemSnapshot hot = calm;
    hot.thermalState = ThermalState::serious;
    SystemSnapshot fullMemory = calm;
    fullMemory.pressure = MemoryPressure::critical;
    SystemSnapshot mild = calm;
    mild.thermalState = ThermalState::fair;
    mild.pressure = MemoryPressure::warning;

    EXPECT_FALSE(SystemMenuLabel::isWarning(std::nullopt));
    EXPECT_FALSE(SystemMenuLabel::isWarning(calm));
    EXPECT_TRUE(SystemMenuLabel::isWarning(hot));
    EXPECT_TRUE(SystemMenuLabel::isWarning(fullMemory));
    EXPECT_FALSE(SystemMenuLabel::isWarning(mild));

    const QString cpu = QStringLiteral("cpu");
    const QString triangle = QStringLiteral("exclamationmark.triangle.fill");
    struct Case {
        SystemMenuStyle style;
        std::optional<SystemSnapshot> snapshot;
        std::optional<QString> symbol;
        std::optional<QString> text;
    };
    const Case cases[] = {
        { SystemMenuStyle::iconAndPercent, calm, cpu, QStringLiteral("42%") },
        { SystemMenuStyle::iconAndPercent, hot, triangle, QStringLiteral("42%") },
        { SystemMenuStyle::icon, calm, cpu, std::nullopt },
        { SystemMenuStyle::icon, fullMemory, triangle, std::nullopt },
        { SystemMenuStyle::percent, calm, std::nullopt, QStringLiteral("42%") },
        { SystemMenuStyle::percent, hot, triangle, QStringLiteral("42%") },
        { SystemMenuStyle::hidden, calm, cpu, QStringLiteral("42%") },
        { SystemMenuStyle::iconAndPercent, std::nullopt, cpu, QString(figureSpace) + QStringLiteral("0%") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.style).toStdString());
        EXPECT_EQ(SystemMenuLabel::symbol(c.style, SystemMenuLabel::isWarning(c.snapshot)), c.symbol);
        EXPECT_EQ(SystemMenuLabel::text(c.style, c.snapshot), c.text);
        const QImage img = SystemMenuLabel::image(c.style, c.snapshot, 22, Qt::black);
        EXPECT_EQ(img.height(), 22);
        EXPECT_GT(img.width(), 0);
    }
    EXPECT_LT(SystemMenuLabel::image(SystemMenuStyle::icon, calm, 22, Qt::black).width(),
              SystemMenuLabel::image(SystemMenuStyle::iconAndPercent, calm, 22, Qt::black).width());
    EXPECT_EQ(SystemMenuLabel::style(QStringLiteral("percent")), SystemMenuStyle::percent);
    EXPECT_EQ(SystemMenuLabel::style(QStringLiteral("Percent")), SystemMenuStyle::iconAndPercent);
    EXPECT_EQ(SystemMenuLabel::style(QString()), SystemMenuStyle::iconAndPercent);
    EXPECT_EQ(SystemMenuLabel::toolTip(SystemMenuStyle::icon, calm), QStringLiteral("Pellmora System Monitor\nCPU 42%"));
    EXPECT_EQ(SystemMenuLabel::toolTip(SystemMenuStyle::icon, hot),
              QStringLiteral("Pellmora System Monitor\nCPU 42%\nToo hot: the computer is slowing itself down"));
    EXPECT_EQ(SystemMenuLabel::toolTip(SystemMenuStyle::icon, fullMemory),
              QStringLiteral("Pellmora System Monitor\nCPU 42%\nMemory is running out"));
    EXPECT_EQ(SystemMenuLabel::toolTip(SystemMenuStyle::percent, std::nullopt), QStringLiteral("Pellmora System Monitor\nCPU 0%"));
}
