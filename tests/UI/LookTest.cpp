// The kit's look as a user meets it: text contrast, small text, theme switches, symbols, rows,
// empty states and hairlines.
#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsBadges.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Tray/MenuBarView.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Kit/TrackingStatusPanel.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

// A desktop palette that is not ours: Breeze's light colours.
QPalette breezeLight()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xEF, 0xF0, 0xF1));
    p.setColor(QPalette::Base, QColor(0xFC, 0xFC, 0xFC));
    p.setColor(QPalette::WindowText, QColor(0x23, 0x26, 0x29));
    p.setColor(QPalette::Text, QColor(0x23, 0x26, 0x29));
    p.setColor(QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    return p;
}

const SystemColor kAllColours[] = {SystemColor::Blue,  SystemColor::Teal,   SystemColor::Purple, SystemColor::Orange,
                                   SystemColor::Red,   SystemColor::Brown,  SystemColor::Gray,   SystemColor::Green,
                                   SystemColor::Mint,  SystemColor::Yellow, SystemColor::Pink,   SystemColor::Indigo};

QColor fill(const QColor &tint, qreal opacity)
{
    QColor c = tint;
    c.setAlphaF(float(opacity));
    return c;
}

// The lightness of the most opaque pixels of an icon: its ink.
int inkLightness(const QIcon &icon)
{
    const QImage img = icon.pixmap(18).toImage().convertToFormat(QImage::Format_ARGB32);
    int best = -1;
    int lightness = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() > best) {
                best = c.alpha();
                lightness = c.lightness();
            }
        }
    return lightness;
}

} // namespace

TEST(Look, EveryTextColourOfTheKitReadsOnItsBackground)
{
    struct Pair {
        std::string what;
        QColor text;
        QColor background;
    };
    for (const QPalette &palette : {Style::palette(false), Style::palette(true), breezeLight()}) {
        const std::string mode = Style::isDark(palette) ? "dark" : "light";
        const QColor window = palette.color(QPalette::Window);
        const QColor base = palette.color(QPalette::Base);
        std::vector<Pair> pairs;
        // Plain texts in their tones on windows, cards, the panels' faint groups and the
        // segmented picker's track.
        for (const QColor &bg : {window, base, Style::composite(Style::primary(palette, 0.05), window),
                                 Style::composite(Style::primary(palette, 0.08), window)}) {
            pairs.push_back({"label", Style::label(palette), bg});
            pairs.push_back({"secondary", Style::secondaryLabel(palette), bg});
            pairs.push_back({"tertiary", Style::tertiaryLabel(palette), bg});
            pairs.push_back({"link", Style::accentText(palette), bg});
        }
        // Named colours as text, on the window, cards and their own faint fills (pills, badges,
        // "71% productive", banners).
        for (SystemColor c : kAllColours) {
            const QColor text = Style::textColor(c, palette);
            const QColor tint = Style::color(c, palette);
            for (const QColor &bg : {window, base, Style::composite(fill(tint, 0.16), base), Style::composite(fill(tint, 0.18), window)})
                pairs.push_back({"named colour " + std::to_string(int(c)), text, bg});
        }
        for (ActivityCategory category : allActivityCategories) {
            const QColor pillFill = Style::composite(fill(Style::categoryColor(category, palette), 0.16), base);
            pairs.push_back({"pill " + label(category).toStdString(), Style::categoryTextColor(category, palette), pillFill});
        }
        // Texts on the banners of the activity panel (green, red and orange at 12 %).
        for (SystemColor c : {SystemColor::Green, SystemColor::Red, SystemColor::Orange}) {
            const QColor banner = Style::composite(fill(Style::color(c, palette), 0.12), window);
            pairs.push_back({"banner label", Style::label(palette), banner});
            pairs.push_back({"banner detail", Style::secondaryLabel(palette), banner});
        }
        for (const Pair &pair : pairs)
            EXPECT_GE(Style::contrast(pair.text, pair.background), 4.5)
                << mode << " " << pair.what << " " << pair.text.name(QColor::HexArgb).toStdString() << " on "
                << pair.background.name().toStdString();
    }
    // Darker shades are the same hue.
    const QColor blue = Style::textColor(SystemColor::Blue, false);
    EXPECT_NEAR(blue.hslHueF(), Style::color(SystemColor::Blue, false).hslHueF(), 0.02);
    EXPECT_LT(blue.lightness(), Style::color(SystemColor::Blue, false).lightness());
}

TEST(Look, DrawnPillsAndBadgesUseTheReadableShade)
{
    for (bool dark : {false, true}) {
        CategoryPill pill(ActivityCategory::work);
        pill.setPalette(Style::palette(dark));
        const QImage img = test::render(&pill);
        const QColor text = Style::categoryTextColor(ActivityCategory::work, Style::palette(dark));
        EXPECT_GT(test::countNear(img, img.rect(), text, 12), 3) << dark;
        // In light mode the bright tint itself would not read: it is never the text.
        if (!dark) {
            EXPECT_EQ(test::countNear(img, img.rect(), Style::categoryColor(ActivityCategory::work, dark), 6), 0);
        }
    }
}

TEST(Look, CaptionsAreNeverBelowElevenPixels)
{
    const QFont original = QApplication::font();
    for (int body : {9, 12, 13}) {
        QFont f = original;
        f.setPixelSize(body);
        QApplication::setFont(f);
        for (TextStyle style : {TextStyle::Caption, TextStyle::Caption2, TextStyle::Subheadline, TextStyle::Callout})
            EXPECT_GE(Style::font(style).pixelSize(), 11) << body << " " << int(style);
    }
    QFont big = original;
    big.setPixelSize(26);
    QApplication::setFont(big);
    EXPECT_EQ(Style::font(TextStyle::Caption).pixelSize(), 20);
    QApplication::setFont(original);
}

TEST(Look, FooterIconsFollowALightDarkSwitch)
{
    MenuBarView view({});
    view.setPalette(Style::palette(false));
    test::render(&view);
    QToolButton *settings = nullptr;
    for (QToolButton *b : view.findChildren<QToolButton *>())
        if (b->accessibleName() == QLatin1String("Settings"))
            settings = b;
    ASSERT_NE(settings, nullptr);
    EXPECT_LT(inkLightness(settings->icon()), 128);
    view.setPalette(Style::palette(true));
    QApplication::processEvents();
    EXPECT_GT(inkLightness(settings->icon()), 128);
    // The pause button is rebuilt with the panel and follows too.
    ASSERT_NE(view.pauseControl(), nullptr);
    EXPECT_GT(inkLightness(view.pauseControl()->button()->icon()), 128);
    view.setPalette(Style::palette(false));
    QApplication::processEvents();
    EXPECT_LT(inkLightness(settings->icon()), 128);
}

TEST(Look, MenuCheckMarkFollowsThePalette)
{
    CategoryMenu menu(ActivityCategory::work, false, {});
    menu.menu()->setPalette(Style::palette(false));
    QIcon checked;
    for (QAction *a : menu.menu()->actions())
        if (!a->icon().isNull())
            checked = a->icon();
    ASSERT_FALSE(checked.isNull());
    EXPECT_LT(inkLightness(checked), 128);
    menu.menu()->setPalette(Style::palette(true));
    for (QAction *a : menu.menu()->actions())
        if (!a->icon().isNull())
            checked = a->icon();
    EXPECT_GT(inkLightness(checked), 128);
}

TEST(Look, SymbolsThatDifferInNameDifferInPicture)
{
    // Outline and filled forms of one glyph are told apart, and the outline is lighter.
    for (const auto &[outline, filled] : {std::pair{"bolt.circle", "bolt.circle.fill"}, std::pair{"leaf", "leaf.fill"}}) {
        const QImage a = Symbol::pixmap(QString::fromLatin1(outline), Qt::black, 32).toImage();
        const QImage b = Symbol::pixmap(QString::fromLatin1(filled), Qt::black, 32).toImage();
        const int inkA = test::countPixels(a, a.rect(), [](QColor c) { return c.alpha() > 128; });
        const int inkB = test::countPixels(b, b.rect(), [](QColor c) { return c.alpha() > 128; });
        EXPECT_GT(inkA, 20) << outline;
        EXPECT_LT(inkA, inkB * 3 / 4) << outline;
    }
    // Hand-drawn shapes draw something.
    for (const char *name : {"app.dashed", "equal.circle.fill", "lock.laptopcomputer"}) {
        const QImage img = Symbol::pixmap(QString::fromLatin1(name), Qt::black, 32).toImage();
        EXPECT_GT(test::countOpaque(img, img.rect()), 40) << name;
    }
    // The placeholder for a program without an icon is not a check box: its sides are dashed.
    const QImage dashed = Symbol::pixmap(QStringLiteral("app.dashed"), Qt::black, 48).toImage();
    int changes = 0;
    bool last = false;
    for (int x = 0; x < 48; ++x) {
        bool on = false;
        for (int y = 3; y < 12; ++y)
            on = on || dashed.pixelColor(x, y).alpha() > 100;
        changes += on != last;
        last = on;
    }
    EXPECT_GE(changes, 6);
}

TEST(Look, BadgesHaveLegibleSymbolsAndAppIconsAPlaceholder)
{
    AlongsideBadge badge(SessionKind::listening);
    const QFontMetrics metrics(Style::font(TextStyle::Caption2, QFont::DemiBold));
    EXPECT_GE(badge.sizeHint().height(), 11 + 4);
    AppIconView unknown(QStringLiteral("org.example.no-such-program"), 32);
    const QImage img = test::render(&unknown);
    EXPECT_GT(test::countOpaque(img, img.rect()), 30);
}

TEST(Look, RowsKeepTheirSpacingWhateverTheirHeight)
{
    UsageItem item{QStringLiteral("p1"), QStringLiteral("QPainter Class"), QStringLiteral("doc.qt.io"),
                   QStringLiteral("https://doc.qt.io/qt-6/qpainter.html"), 2460, 7, Timestamp::now() - 600};
    AlongsideItem music{QStringLiteral("a1"), SessionKind::listening, QStringLiteral("spotify"), QStringLiteral("Spotify"),
                        QString(), std::nullopt, std::nullopt, 5400, Timestamp::now() - 1200};
    UsageItemRow row(item, 10800, QStringLiteral("visits"), true);
    AlongsideRow along(music, 10800);
    for (int height : {0, 90, 140}) {
        for (QWidget *w : {static_cast<QWidget *>(&row), static_cast<QWidget *>(&along)}) {
            test::render(w, QSize(600, height > 0 ? height : w->sizeHint().height()));
            QLabel *title = w == &row ? row.titleLabel() : along.titleLabel();
            QWidget *detail = w == &row ? row.percentLabel()->parentWidget() : along.percentLabel()->parentWidget();
            Q_UNUSED(detail);
            // The detail line is the title's next sibling in the text column.
            const QList<TextLabel *> captions = w->findChildren<TextLabel *>();
            int detailTop = 100000;
            for (TextLabel *c : captions)
                if (c->text().startsWith(QLatin1String("last ")))
                    detailTop = std::min(detailTop, c->mapTo(w, QPoint(0, 0)).y());
            const int gap = detailTop - (title->geometry().bottom() + 1);
            EXPECT_GE(gap, 2) << height;
            EXPECT_LE(gap, 6) << height;
        }
    }
}

TEST(Look, EmptyStatesShowATrackAndALargeDimmedSymbol)
{
    CategoryBreakdown breakdown({}, 0);
    breakdown.setPalette(Style::palette(false));
    const QImage img = test::render(&breakdown, QSize(500, 160));
    const QRectF ring = breakdown.ringRect();
    // A point on the ring's band (between the inner and outer radius) is not the background.
    const QPoint onBand(int(ring.center().x()), int(ring.top() + 10));
    EXPECT_NE(img.pixelColor(onBand).rgb(), img.pixelColor(int(ring.center().x()), 2).rgb());

    EmptyActivityView empty(QStringLiteral("No activity yet"), QStringLiteral("Come back later."), QStringLiteral("chart.bar"));
    SymbolView *symbol = empty.findChild<SymbolView *>();
    ASSERT_NE(symbol, nullptr);
    EXPECT_GE(symbol->width(), 48);
    EXPECT_LT(symbol->currentColor().alphaF(), Style::secondaryLabel(empty.palette()).alphaF());
}

TEST(Look, TheLegendStaysNearItsNamesOnAWideCard)
{
    CategoryBreakdown breakdown({{ActivityCategory::development, 3600}, {ActivityCategory::work, 1800}}, 5400);
    breakdown.setPalette(Style::palette(false));
    const QImage img = test::render(&breakdown, QSize(1000, 160));
    const QColor bg = img.pixelColor(999, 2);
    int rightmost = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) != bg)
                rightmost = std::max(rightmost, x);
    EXPECT_LE(rightmost, CategoryBreakdown::kRing + 20 + CategoryBreakdown::kLegendWidth);
    EXPECT_GT(rightmost, CategoryBreakdown::kRing + 20 + CategoryBreakdown::kLegendWidth - 60);
}

TEST(Look, PauseTimesUseTheLocaleTimeFormatEvenInTheCLocale)
{
    const QLocale original;
    QLocale::setDefault(QLocale::c());
    const Timestamp until = Timestamp::fromDateTime(QDateTime(QDate::currentDate(), QTime(8, 6, 1)));
    const QString title = PauseControl::resumeTitle(until);
    QLocale::setDefault(original);
    EXPECT_TRUE(title.contains(QLatin1String("8:06")) || title.contains(QLatin1String("08:06"))) << title.toStdString();
    EXPECT_FALSE(title.contains(QRegularExpression(QStringLiteral("\\d:\\d\\d:\\d\\d")))) << title.toStdString();
}

TEST(Look, HairlinesAreOneDevicePixelAtFractionalScales)
{
    for (qreal dpr : {1.0, 1.5, 2.0}) {
        QImage img(QSize(40, int(40 * dpr)), QImage::Format_ARGB32);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            for (qreal y : {3.0, 7.3, 12.5, 17.8, 21.1})
                Style::fillHairline(p, Qt::Horizontal, y, 0, 20, Qt::black);
        }
        // Every line covers whole device rows, all lines equally thick.
        int rows = 0;
        for (int y = 0; y < img.height(); ++y) {
            const QColor c = img.pixelColor(5, y);
            EXPECT_TRUE(c == Qt::white || c == Qt::black) << dpr << " row " << y;
            rows += c == Qt::black;
        }
        EXPECT_EQ(rows, 5 * int(std::max(1.0, std::floor(dpr)))) << dpr;
    }
}
