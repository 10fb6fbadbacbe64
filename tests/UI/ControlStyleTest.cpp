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
