#include "UI/Kit/Components.h"

#include "Core/AppInfo.h"
#include "Platform/Settings.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

using namespace pellmora;

namespace {

QWidget *fixedBlock(int w, int h)
{
    auto *block = new QWidget;
    block->setFixedSize(w, h);
    return block;
}

} // namespace

TEST(TextLabel, OutsideTextIsShownAsPlainText)
{
    TextLabel literal(QStringLiteral("<b>x</b>"));
    TextLabel plain(QStringLiteral("x"));
    // Markup would collapse to a single bold x; plain text keeps every character.
    EXPECT_GT(literal.sizeHint().width(), 3 * plain.sizeHint().width());
    const QImage image = test::render(&literal);
    const int inked = test::countPixels(image, image.rect(), [](QColor c) { return c.alpha() > 0 && c.lightness() < 128; });
    const QImage one = test::render(&plain);
    const int inkedOne = test::countPixels(one, one.rect(), [](QColor c) { return c.alpha() > 0 && c.lightness() < 128; });
    EXPECT_GT(inked, 4 * inkedOne);
}

TEST(TextLabel, SingleLineIsCutWithAnEllipsis)
{
    TextLabel label(QStringLiteral("A very long window title that cannot possibly fit"));
    test::render(&label, QSize(80, label.sizeHint().height()));
    EXPECT_TRUE(label.displayedText().endsWith(QChar(0x2026)));
    EXPECT_LT(label.displayedText().size(), label.text().size());
}

TEST(TextLabel, ACutTextShowsItselfWholeInATooltip)
{
    const QString whole = QStringLiteral("Nothing played on the side this week");
    auto hover = [](TextLabel &label) {
        QToolTip::hideText(); // hides after a short delay
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), label.mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(&label, &help);
        return QToolTip::text();
    };
    TextLabel line(whole);
    test::render(&line, QSize(80, line.sizeHint().height()));
    EXPECT_TRUE(line.isCut());
    EXPECT_EQ(hover(line), whole);

    TextLabel wrapped(whole);
    wrapped.setWrap(true);
    wrapped.setMaximumLines(2);
    test::render(&wrapped, QSize(40, wrapped.heightForWidth(40)));
    EXPECT_TRUE(wrapped.isCut());
    EXPECT_EQ(hover(wrapped), whole);
    test::render(&wrapped, QSize(600, wrapped.heightForWidth(600)));
    EXPECT_FALSE(wrapped.isCut());
    EXPECT_EQ(hover(wrapped), QString());

    // A tooltip of the label's own is kept.
    line.setToolTip(QStringLiteral("Own words"));
    EXPECT_EQ(hover(line), QStringLiteral("Own words"));
    QToolTip::hideText();
}

// A container's help shows over the texts inside it, not only over its blank padding; a cut text
// inside it still shows itself whole.
TEST(TextLabel, AContainersTooltipShowsOverItsTexts)
{
    const QString help = QStringLiteral("Video on another screen or audio in the background while you worked. "
                                        "Not part of active time.");
    auto hover = [](QWidget *w) {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        const QPoint at(2, w->height() / 2);
        QHelpEvent event(QEvent::ToolTip, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    StatCard card(QStringLiteral("Alongside"), QStringLiteral("1h 5m"), QStringLiteral("40m video \u00B7 25m audio"),
                  QStringLiteral("rectangle.on.rectangle"), Qt::cyan);
    card.setToolTip(help);
    test::render(&card, QSize(220, card.sizeHint().height()));
    for (TextLabel *label : {card.titleLabel(), card.valueLabel(), card.detailLabel()}) {
        SCOPED_TRACE(label->text().toStdString());
        ASSERT_FALSE(label->isCut());
        EXPECT_EQ(hover(label), help);
    }

    // Squeezed, the detail is cut: over it the whole detail shows, over the others the help.
    test::render(&card, QSize(card.minimumSizeHint().width(), card.sizeHint().height()));
    card.detailLabel()->setText(QStringLiteral("A detail far too long for the narrowest tile that the grid ever gives"));
    QApplication::processEvents();
    ASSERT_TRUE(card.detailLabel()->isCut());
    EXPECT_EQ(hover(card.detailLabel()), card.detailLabel()->text());
    EXPECT_EQ(hover(card.titleLabel()), help);

    // Without any help around it, an uncut text shows nothing.
    TextLabel alone(QStringLiteral("Short"));
    test::render(&alone);
    EXPECT_EQ(hover(&alone), QString());
    QToolTip::hideText();
}

TEST(Card, WithoutTitleShowsOnlyItsContent)
{
    auto *accessory = new QLabel(QStringLiteral("acc"));
    Card card(std::nullopt, QStringLiteral("clock"), fixedBlock(100, 40), accessory);
    test::render(&card);
    EXPECT_EQ(card.header(), nullptr);
    EXPECT_FALSE(accessory->isVisible());
    EXPECT_TRUE(card.findChildren<SymbolView *>().isEmpty());
    EXPECT_EQ(card.sizeHint().height(), 40 + 2 * 16);
}

TEST(Card, TitleIsPlainTextAndAccessoryKeepsItsPlace)
{
    auto *accessory = new QLabel(QStringLiteral("acc"));
    Card card(QStringLiteral("<b>x</b> and a title long enough to press the accessory"), std::nullopt,
              fixedBlock(50, 20), accessory);
    test::render(&card, QSize(260, 120));
    ASSERT_NE(card.header(), nullptr);
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("<b>x</b> and a title long enough to press the accessory"));
    EXPECT_TRUE(card.findChildren<SymbolView *>().isEmpty());
    const QRect title = card.titleLabel()->geometry();
    const QRect acc = accessory->geometry();
    EXPECT_GE(acc.left() - title.right() - 1, 8);
    EXPECT_EQ(acc.right(), card.header()->width() - 1);
}

TEST(CardFrame, TheBorderAddsNothingToTheSize)
{
    QWidget *content = fixedBlock(120, 30);
    std::unique_ptr<CardFrame> frame(CardFrame::wrap(content));
    EXPECT_EQ(frame->sizeHint(), QSize(120, 30));
}

TEST(CardFrame, PaintsTheControlBackgroundWithAFaintBorderInside)
{
    CardFrame frame(12);
    frame.setPalette(Style::palette(true));
    const QImage image = test::render(&frame, QSize(100, 60));
    const QColor base = Style::palette(true).color(QPalette::Base);
    EXPECT_EQ(image.pixelColor(50, 30).rgb(), base.rgb());
    EXPECT_EQ(image.pixelColor(0, 0).rgb(), Style::palette(true).color(QPalette::Window).rgb()); // rounded corner stays open
    const QColor edge = image.pixelColor(50, 0);
    EXPECT_GT(edge.lightness(), base.lightness()); // white at 7 % over a dark fill
    EXPECT_LT(edge.lightness(), base.lightness() + 40);
}

TEST(StatCard, TilesWithAndWithoutDetailAreEquallyTall)
{
    StatCard with(QStringLiteral("Memory"), QStringLiteral("12.4 GB"), QStringLiteral("of 16 GB"),
                  QStringLiteral("memorychip"), Style::color(SystemColor::Purple, false));
    StatCard without(QStringLiteral("CPU"), QStringLiteral("42%"), std::nullopt, QStringLiteral("cpu"),
                     Style::color(SystemColor::Blue, false));
    EXPECT_EQ(with.sizeHint().height(), without.sizeHint().height());
}

TEST(StatCard, AWideValueShrinksToSixtyPercentBeforeItIsCut)
{
    StatCard card(QStringLiteral("Read"), QStringLiteral("1,234,567,890 bytes per second"), std::nullopt,
                  QStringLiteral("internaldrive"), Qt::blue);
    test::render(&card, QSize(150, card.sizeHint().height()));
    TextLabel *value = card.valueLabel();
    const int full = value->font().pixelSize();
    EXPECT_EQ(value->fittedFont().pixelSize(), int(full * 0.6));
    EXPECT_TRUE(value->displayedText().endsWith(QChar(0x2026)));

    StatCard roomy(QStringLiteral("Read"), QStringLiteral("1.2 GB/s"), std::nullopt, QStringLiteral("internaldrive"), Qt::blue);
    test::render(&roomy, QSize(300, roomy.sizeHint().height()));
    EXPECT_EQ(roomy.valueLabel()->fittedFont().pixelSize(), roomy.valueLabel()->font().pixelSize());
    EXPECT_EQ(roomy.valueLabel()->displayedText(), QStringLiteral("1.2 GB/s"));
}

TEST(StatCard, TheSymbolTakesTheTint)
{
    StatCard card(QStringLiteral("CPU"), QStringLiteral("42%"), std::nullopt, QStringLiteral("cpu"), QColor(255, 0, 0));
    const QImage image = test::render(&card, QSize(200, card.sizeHint().height()));
    const QRect symbol = card.symbolView()->geometry();
    EXPECT_GT(test::countPixels(image, symbol, [](QColor c) { return c.red() > 180 && c.green() < 120 && c.blue() < 120; }), 10);
}

TEST(ChartNote, ALongNoteWrapsAndIsNeverCut)
{
    ChartNote note(QString(QStringLiteral("Each row is one day. ")).repeated(8));
    const int oneLine = QFontMetrics(note.textLabel()->font()).height();
    test::render(&note, QSize(200, note.heightForWidth(200) > 0 ? note.heightForWidth(200) : 200));
    EXPECT_GT(note.textLabel()->heightForWidth(180), 3 * oneLine);
    EXPECT_EQ(note.textLabel()->displayedText(), note.textLabel()->text());
}

TEST(EmptyActivityView, IsAtLeast320Tall)
{
    EmptyActivityView view(QStringLiteral("No activity yet"), QStringLiteral("Pellmora records what you use while it runs. Come back after using your computer for a while."),
                           QStringLiteral("chart.bar"));
    EXPECT_GE(view.minimumSizeHint().expandedTo(view.minimumSize()).height(), 320);
    const QImage image = test::render(&view, QSize(300, 200));
    EXPECT_GE(image.height(), 320);
    // The message wraps and is shown whole.
    TextLabel *message = view.messageLabel();
    EXPECT_GT(message->heightForWidth(message->width()), QFontMetrics(message->font()).height());
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
}

TEST(SeeAllButton, RunsItsActionAndReadsSeeAll)
{
    int runs = 0;
    SeeAllButton button([&] { ++runs; });
    test::render(&button);
    EXPECT_EQ(button.text(), QStringLiteral("See all"));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST(CreditLine, OpensTheAboutTab)
{
    int opened = 0;
    CreditLine::setOpenSettingsAction([&] { ++opened; });
    Settings::shared().setValue(QStringLiteral("settingsTab"), QStringLiteral("general"));
    CreditLine line;
    test::render(&line);
    EXPECT_TRUE(line.text().startsWith(QStringLiteral("Pellmora " PELLMORA_VERSION " · by ")));
    EXPECT_TRUE(line.toolTip().startsWith(QStringLiteral("About Pellmora, by ")));
    EXPECT_TRUE(line.toolTip().endsWith(QStringLiteral(" · ") + CreditLine::makerAddress()));
    QTest::mouseClick(&line, Qt::LeftButton);
    EXPECT_EQ(Settings::shared().string(QStringLiteral("settingsTab")), QStringLiteral("about"));
    EXPECT_EQ(opened, 1);
    CreditLine::setOpenSettingsAction({});
}

TEST(CreditLine, BreaksBetweenWordsWhereItsLineDoesNotFit)
{
    CreditLine line;
    const int full = line.sizeHint().width();
    EXPECT_LT(line.minimumSizeHint().width(), full / 2);
    EXPECT_EQ(line.heightForWidth(full), line.sizeHint().height());
    EXPECT_GT(line.heightForWidth(full * 2 / 3), line.sizeHint().height()); // two lines
}

TEST(CreditLine, VersionAndAddressAreTheApplicationsOwn)
{
    const QString before = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    CreditLine line;
    QCoreApplication::setApplicationVersion(before);
    EXPECT_TRUE(line.text().startsWith(QStringLiteral("Pellmora 9.8.7 · by "))) << line.text().toStdString();
    EXPECT_EQ(CreditLine::makerAddress(), AppInfo::website().toString());
    EXPECT_TRUE(line.toolTip().endsWith(QStringLiteral(" · ") + AppInfo::website().toString()));
}
