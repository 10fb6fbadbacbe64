// Check boxes and radio buttons stand out from the window and the cards on every palette, checked
// or not, so a switch without text never looks like empty space.
#include "UI/Kit/ControlStyle.h"
#include "UI/Kit/Style.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

// The strongest contrast any pixel of the control has against the background it sits on.
double strongestContrast(QAbstractButton *button, const QColor &background)
{
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, background);
    host.setPalette(palette);
    auto *layout = new QHBoxLayout(&host);
    layout->addWidget(button);
    const QImage image = test::render(&host, QSize(40, 30));
    double best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, Style::contrast(image.pixelColor(x, y), background));
    return best;
}

} // namespace

TEST(ControlStyle, ControlsWithoutTextShowOnEveryBackgroundInLightAndDark)
{
    ASSERT_TRUE(qobject_cast<ControlStyle *>(QApplication::style()));
    const QPalette previous = QApplication::palette();
    for (bool dark : {false, true}) {
        QApplication::setPalette(Style::palette(dark));
        for (const QColor &background : Style::textBackgrounds(QApplication::palette())) {
            for (bool checked : {false, true}) {
                SCOPED_TRACE(testing::Message() << (dark ? "dark " : "light ") << background.name().toStdString()
                                                << (checked ? " checked" : " unchecked"));
                auto *box = new QCheckBox;
                box->setChecked(checked);
                EXPECT_GE(strongestContrast(box, background), 3.0);
                auto *radio = new QRadioButton;
                radio->setChecked(checked);
                EXPECT_GE(strongestContrast(radio, background), 3.0);
            }
        }
    }
    QApplication::setPalette(previous);
}

// A field's placeholder reads at 4.5:1 on the field and on the window around it: on the program's
// own palettes and on whatever palette the platform gives, which the style polishes.
TEST(ControlStyle, FieldPlaceholdersReadOnTheProgramsPalettesAndThePlatforms)
{
    ASSERT_TRUE(qobject_cast<ControlStyle *>(QApplication::style()));
    QPalette platformLight = QApplication::style()->standardPalette();
    QApplication::style()->polish(platformLight);
    // A dark palette as a desktop theme gives it, with the platform's default placeholder.
    QPalette platformDark = platformLight;
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        platformDark.setColor(group, QPalette::Window, QColor(0x31, 0x36, 0x3b));
        platformDark.setColor(group, QPalette::Base, QColor(0x1b, 0x1e, 0x20));
        platformDark.setColor(group, QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
        platformDark.setColor(group, QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
        platformDark.setColor(group, QPalette::PlaceholderText, QColor(0xfc, 0xfc, 0xfc, 128));
    }
    QApplication::style()->polish(platformDark);
    const std::pair<const char *, QPalette> palettes[] = {
        { "light", Style::palette(false) },
        { "dark", Style::palette(true) },
        { "platform light", platformLight },
        { "platform dark", platformDark },
    };
    for (const auto &[name, palette] : palettes) {
        SCOPED_TRACE(name);
        const QColor placeholder = palette.color(QPalette::Active, QPalette::PlaceholderText);
        for (const QColor &background : Style::textBackgrounds(palette))
            EXPECT_GE(Style::contrast(Style::composite(placeholder, background), background), 4.5)
                << placeholder.name(QColor::HexArgb).toStdString() << " on " << background.name().toStdString();
        // Still a placeholder: fainter than typed text.
        EXPECT_LT(placeholder.alphaF(), palette.color(QPalette::Text).alphaF());
    }
}
