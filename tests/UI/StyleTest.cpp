#include "UI/Kit/Style.h"

#include "UI/Kit/TextLabel.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPainter>

#include <gtest/gtest.h>

using namespace pellmora;

TEST(Style, FiguresHaveDigitsOfEqualWidth)
{
    for (TextStyle style : {TextStyle::Body, TextStyle::Caption, TextStyle::Title3}) {
        const QFontMetricsF metrics(Style::figures(Style::font(style)));
        const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
        for (char c = '1'; c <= '9'; ++c)
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(c)), zero) << c;
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("11:11")), metrics.horizontalAdvance(QStringLiteral("00:00")));
    }
}

TEST(Style, TextStylesScaleWithTheApplicationFont)
{
    const QFont original = QApplication::font();
    const int body = Style::font(TextStyle::Body).pixelSize();
    EXPECT_GT(Style::font(TextStyle::Title2).pixelSize(), body);
    EXPECT_LT(Style::font(TextStyle::Caption).pixelSize(), body);
    EXPECT_EQ(Style::font(TextStyle::Headline).weight(), QFont::Bold);
    QFont bigger = original;
    bigger.setPixelSize(26);
    QApplication::setFont(bigger);
    EXPECT_EQ(Style::font(TextStyle::Body).pixelSize(), 26);
    EXPECT_EQ(Style::systemFont(26, QFont::DemiBold).pixelSize(), 52);
    QApplication::setFont(original);
}

TEST(Style, NamedColoursFollowTheAppearance)
{
    const QPalette light = Style::palette(false);
    const QPalette dark = Style::palette(true);
    EXPECT_FALSE(Style::isDark(light));
    EXPECT_TRUE(Style::isDark(dark));
    EXPECT_EQ(Style::color(SystemColor::Blue, light), QColor(0x00, 0x7A, 0xFF));
    EXPECT_EQ(Style::color(SystemColor::Blue, dark), QColor(0x0A, 0x84, 0xFF));
    struct Case {
        ActivityCategory category;
        SystemColor color;
    };
    const Case cases[] = {{ActivityCategory::development, SystemColor::Blue}, {ActivityCategory::work, SystemColor::Teal},
                          {ActivityCategory::learning, SystemColor::Purple}, {ActivityCategory::communication, SystemColor::Orange},
                          {ActivityCategory::entertainment, SystemColor::Red}, {ActivityCategory::social, SystemColor::Brown},
                          {ActivityCategory::other, SystemColor::Gray}};
    for (const Case &c : cases) {
        EXPECT_EQ(Style::categoryColor(c.category, light), Style::color(c.color, false));
        EXPECT_EQ(Style::categoryColor(c.category, dark), Style::color(c.color, true));
    }
    // Secondary text is fainter than primary, tertiary fainter still, in both appearances.
    for (const QPalette &p : {light, dark}) {
        EXPECT_GT(Style::label(p).alphaF(), Style::secondaryLabel(p).alphaF());
        EXPECT_GT(Style::secondaryLabel(p).alphaF(), Style::tertiaryLabel(p).alphaF());
    }
}

TEST(Style, ACardRepaintedInPartsLooksAsWhenPaintedWhole)
{
    const QRectF card(0, 0, 240, 120);
    for (bool dark : {false, true}) {
        const QPalette palette = Style::palette(dark);
        QImage whole(card.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Style::windowBackground(palette));
        {
            QPainter p(&whole);
            Style::paintCard(p, card, 12, palette);
        }
        // Regions in the plain middle, across a corner, along the border, and in several parts.
        const QRegion dirty[] = {QRegion(40, 30, 120, 50), QRegion(0, 0, 30, 30), QRegion(100, 110, 40, 10),
                                 QRegion(20, 20, 50, 20) + QRegion(150, 60, 60, 40), QRegion(1, 40, 20, 20)};
        for (const QRegion &region : dirty) {
            SCOPED_TRACE(region.boundingRect().x());
            QImage part = whole.copy();
            {
                // What was there before is gone: as Qt does, the region is cleared to what lies under the card.
                QPainter p(&part);
                for (const QRect &r : region)
                    p.fillRect(r, Style::windowBackground(palette));
                p.setClipRegion(region);
                Style::paintCard(p, card, 12, palette, region);
            }
            EXPECT_EQ(part, whole) << (dark ? "dark" : "light");
        }
    }
}

TEST(TextLabel, ALineLimitEndsInAnEllipsis)
{
    TextLabel label(QString(QStringLiteral("word ")).repeated(60));
    label.setWrap(true);
    label.setMaximumLines(2);
    const int line = QFontMetrics(label.font()).lineSpacing();
    EXPECT_EQ(label.heightForWidth(200), 2 * line);
    label.setMaximumLines(0);
    EXPECT_GT(label.heightForWidth(200), 4 * line);
}

namespace {

// Counts the layout requests a widget receives.
class StyleTestLayoutCounter : public QObject {
public:
    int requests = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++requests;
        return false;
    }
};

} // namespace

TEST(TextLabel, ALiveFigureOfTheSameWidthAsksForNoNewLayout)
{
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *figure = new TextLabel(QStringLiteral("633.5 MB"));
    figure->setFont(Style::figures(figure->font()));
    auto *wrapped = new TextLabel(QStringLiteral("Reading 10 MB/s"));
    wrapped->setWrap(true);
    row->addWidget(figure);
    row->addWidget(wrapped);
    row->addStretch(1);
    window.resize(400, 80);
    window.show();
    QApplication::processEvents();
    StyleTestLayoutCounter counter;
    window.installEventFilter(&counter);

    // Digits of equal width: the same room, no layout of the window.
    figure->setText(QStringLiteral("634.1 MB"));
    QApplication::processEvents();
    EXPECT_EQ(counter.requests, 0);
    EXPECT_EQ(figure->displayedText(), QStringLiteral("634.1 MB"));

    // A longer figure asks for room and gets it.
    figure->setText(QStringLiteral("12,634.1 MB"));
    QApplication::processEvents();
    EXPECT_GE(counter.requests, 1);
    EXPECT_GE(figure->width(), figure->sizeHint().width());

    // A shorter one keeps that room and shows whole: nothing around it moves.
    counter.requests = 0;
    const int room = figure->width();
    figure->setText(QStringLiteral("12 KB"));
    QApplication::processEvents();
    EXPECT_EQ(counter.requests, 0);
    EXPECT_EQ(figure->width(), room);
    EXPECT_EQ(figure->displayedText(), QStringLiteral("12 KB"));
    figure->setText(QStringLiteral("12,634.1 MB"));
    QApplication::processEvents();
    EXPECT_EQ(counter.requests, 0);
    EXPECT_EQ(figure->displayedText(), QStringLiteral("12,634.1 MB"));

    // A wrapped text of the same height at its width asks for nothing either.
    counter.requests = 0;
    wrapped->setText(QStringLiteral("Reading 20 MB/s"));
    QApplication::processEvents();
    EXPECT_EQ(counter.requests, 0);
}

TEST(TextLabel, AWrappedTextThatChangedUnaskedIsMeasuredAfreshAtANewWidth)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    // The same letters and spaces, so the same width on one line, but broken differently.
    const QString before = QStringLiteral("aa aa aa aa");
    const QString after = QStringLiteral("aaa aaa a a");
    auto *text = TextLabel::wrapped(before, QFont());
    column->addWidget(text);
    column->addStretch(1);
    const QFontMetrics metrics(text->font());
    ASSERT_EQ(metrics.horizontalAdvance(before), metrics.horizontalAdvance(after));
    const int wide = metrics.horizontalAdvance(before) + 40;
    const int narrow = metrics.horizontalAdvance(QStringLiteral("aa aa")) + 4;
    window.resize(wide, 300);
    window.show();
    QApplication::processEvents();
    const int line = text->height();
    // The layout learns the text's heights at both widths.
    window.resize(narrow, 300);
    QApplication::processEvents();
    const int twoLines = text->height();
    ASSERT_GT(twoLines, line);
    window.resize(wide, 300);
    QApplication::processEvents();

    // One line at the wide width as before: no new layout is asked for ...
    StyleTestLayoutCounter counter;
    window.installEventFilter(&counter);
    text->setText(after);
    QApplication::processEvents();
    EXPECT_EQ(counter.requests, 0);
    EXPECT_EQ(text->height(), line);
    // ... but at the narrow width it now takes three lines, and gets them.
    window.resize(narrow, 300);
    QApplication::processEvents();
    EXPECT_EQ(text->height(), text->heightForWidth(text->width()));
    EXPECT_GT(text->height(), twoLines);

    // A text that needs another height at the current width asks at once.
    counter.requests = 0;
    text->setText(before);
    QApplication::processEvents();
    EXPECT_GE(counter.requests, 1);
    EXPECT_EQ(text->height(), twoLines);
}
