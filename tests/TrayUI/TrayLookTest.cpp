// The tray labels and panels as they look on real panels: ink that reads on dark and light
// panels, figures that fill a square slot, popups with rounded corners placed on the screen.
#include "support/TestSupport.h"
#include "App/TrayItems.h"
#include "Platform/DesktopLook.h"
#include "UI/Tray/MenuBarLabel.h"
#include "UI/Kit/Style.h"
#include "UI/Tray/SystemMenuLabel.h"
#include "UI/Tray/SystemMonitorView.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Tray/TrayPopup.h"

#include <QApplication>
#include <QPainter>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

// A label image laid on a panel of one colour.
QImage onPanel(const QImage &label, const QColor &panel)
{
    QImage out(label.size(), QImage::Format_ARGB32);
    out.fill(panel);
    QImage copy = label;
    copy.setDevicePixelRatio(1);
    QPainter p(&out);
    p.drawImage(0, 0, copy);
    return out;
}

// Pixels that stand out from the panel by at least `ratio`.
int readablePixels(const QImage &image, const QColor &panel, double ratio)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Style::contrast(image.pixelColor(x, y), panel) >= ratio)
                ++n;
    return n;
}

// The height in pixels of everything drawn on an image.
int inkHeight(const QImage &image)
{
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return bottom < top ? 0 : bottom - top + 1;
}

} // namespace

TEST(TrayLook, LabelsReadOnDarkAndLightPanelsWithEitherInk)
{
    MenuBarLabelState state;
    state.todayTotal = 5 * 3600 + 12 * 60;
    SystemSnapshot snapshot;
    snapshot.cpu = 0.23;
    const QColor panels[] = {QColor(0x1D, 0x1D, 0x1D), QColor(0x3C, 0x3F, 0x41), QColor(0xEF, 0xF0, 0xF1), Qt::white};
    for (const QColor &ink : {QColor(0xF4, 0xF4, 0xF4), QColor(0x1E, 0x1E, 0x1E)})
        for (const QColor &panel : panels)
            for (int height : {22, 32}) {
                const QImage images[] = {MenuBarLabel::image(state, height, ink), MenuBarLabel::compactImage(state, height, ink),
                                         SystemMenuLabel::image(SystemMenuStyle::iconAndPercent, snapshot, height, ink),
                                         SystemMenuLabel::compactImage(SystemMenuStyle::percent, snapshot, height, ink)};
                for (const QImage &label : images) {
                    const QImage shown = onPanel(label, panel);
                    // The glyphs' strokes, or their outline, stand out by 4.5:1 over a good part
                    // of their area (a glyph 22 pixels high covers well over 30 pixels).
                    EXPECT_GE(readablePixels(shown, panel, 4.5), height + 8)
                        << ink.name().toStdString() << " on " << panel.name().toStdString() << " at " << height;
                }
            }
}

TEST(TrayLook, TheLoadFillsASquareSlot)
{
    for (double cpu : {0.07, 0.23, 1.0})
        for (int size : {16, 22, 24, 32, 48, 64}) {
            SystemSnapshot snapshot;
            snapshot.cpu = cpu;
            const QImage img = SystemMenuLabel::compactImage(SystemMenuStyle::percent, snapshot, size, Qt::white);
            EXPECT_EQ(img.width(), size);
            EXPECT_EQ(img.height(), size);
            EXPECT_GE(inkHeight(img), size * 0.6) << cpu << " at " << size;
        }
}

TEST(TrayLook, InkFollowsTheDesktopsScheme)
{
    using Scheme = DesktopLook::Scheme;
    EXPECT_GT(Tray::inkFor(std::nullopt, QString()).lightness(), 200);
    EXPECT_GT(Tray::inkFor(Scheme::dark, QStringLiteral("XFCE")).lightness(), 200);
    EXPECT_LT(Tray::inkFor(Scheme::light, QStringLiteral("LXQt")).lightness(), 60);
    // GNOME's top bar is dark whatever the scheme.
    EXPECT_GT(Tray::inkFor(Scheme::light, QStringLiteral("ubuntu:GNOME")).lightness(), 200);
}

TEST(TrayLook, ThePanelsOwnLookComesBeforeTheDesktopsScheme)
{
    using Scheme = DesktopLook::Scheme;
    struct Case {
        std::optional<Scheme> panel;
        Scheme portal;
        bool darkInk;
    };
    const Case cases[] = {
        { Scheme::light, Scheme::dark, true },   // a light Xfce panel in a dark desktop
        { Scheme::dark, Scheme::light, false },  // LXQt's dark panel theme, light windows
        { std::nullopt, Scheme::dark, false },   // an unknown host: the desktop's scheme
    };
    for (const Case &c : cases) {
        DesktopLook::setPanelSchemeProbe([&c] { return c.panel; });
        DesktopLook::setSchemeProbe([&c] { return std::optional(c.portal); });
        Tray::forgetInk();
        EXPECT_EQ(Tray::labelColor().lightness() < 128, c.darkInk);
    }
    DesktopLook::setPanelSchemeProbe({});
    DesktopLook::setSchemeProbe({});
    Tray::forgetInk();
}

TEST(TrayLook, PopupHasRoundCornersAndAShadowWhereComposited)
{
    for (bool composited : {true, false}) {
        DesktopLook::setCompositorProbe([composited] { return composited; });
        auto *content = new QWidget;
        content->setFixedSize(200, 120);
        TrayPopup popup(content);
        popup.setPalette(Style::palette(true));
        popup.setAttribute(Qt::WA_DontShowOnScreen);
        popup.adjustSize();
        popup.show();
        QApplication::processEvents();
        EXPECT_EQ(popup.isComposited(), composited);
        const int m = popup.shadowMargin();
        EXPECT_EQ(popup.size(), QSize(202 + 2 * m, 122 + 2 * m));
        if (composited) {
            const QImage img = test::grabInPoints(&popup);
            // The panel's corner is cut round (so the shadow shows there, faintly) while the
            // middle of its edge is solid.
            EXPECT_LT(img.pixelColor(m, m).alpha(), 160);
            EXPECT_EQ(img.pixelColor(m + 100, m + 1).alpha(), 255);
            // The shadow darkens just outside the panel's lower edge.
            EXPECT_GT(img.pixelColor(m + 100, img.height() - m + 2).alpha(), 0);
        } else {
            EXPECT_FALSE(popup.mask().isEmpty());
            EXPECT_FALSE(popup.mask().contains(QPoint(0, 0)));
            EXPECT_TRUE(popup.mask().contains(QPoint(100, 1)));
        }
        popup.hide();
    }
    DesktopLook::setCompositorProbe({});
}

TEST(TrayLook, SystemPanelNamesTheDesktopsSystemMonitorAndWrapsALongChipName)
{
    // A real processor's long name shows whole on two lines; a longer one is cut there and
    // shows whole in its tooltip. Memory and uptime stay whole on the first line.
    struct Case {
        QString chip;
        bool cut;
    };
    const Case cases[] = {
        {QStringLiteral("11th Gen Intel(R) Core(TM) i7-1185G7 @ 3.00GHz"), false},
        {QStringLiteral("11th Gen Intel(R) Core(TM) i7-1185G7 @ 3.00GHz with a very long name indeed, longer than "
                        "any processor has"),
         true},
    };
    for (const Case &c : cases) {
        SystemMonitorView view({});
        SystemPanelInputs in;
        in.snapshot = SystemSnapshot{};
        in.snapshot->memoryTotal = 16'000'000'000ULL;
        in.chipName = c.chip;
        in.uptimeSeconds = 59 * 60;
        view.setInputs(in);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        QApplication::processEvents();
        QStringList buttons;
        for (QToolButton *b : view.findChildren<QToolButton *>())
            buttons << b->text();
        EXPECT_TRUE(buttons.contains(QStringLiteral("System Monitor")));
        TextLabel *chip = nullptr;
        TextLabel *rest = nullptr;
        for (TextLabel *l : view.findChildren<TextLabel *>()) {
            if (l->text() == in.chipName)
                chip = l;
            if (l->text().contains(QStringLiteral(" · up 59m")))
                rest = l;
        }
        ASSERT_NE(chip, nullptr);
        ASSERT_NE(rest, nullptr) << view.texts().join(u'|').toStdString();
        EXPECT_EQ(chip->isCut(), c.cut) << c.chip.toStdString();
        EXPECT_EQ(chip->toolTip(), c.chip);
        EXPECT_GT(chip->height(), 1.5 * QFontMetrics(chip->font()).height()) << "two lines";
        EXPECT_EQ(rest->displayedText(), rest->text());
        EXPECT_EQ(chip->geometry().top(), rest->geometry().top());
    }
}
