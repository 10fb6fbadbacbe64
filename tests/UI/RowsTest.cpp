#include "UI/Kit/ComponentsRows.h"

#include "UI/Kit/ComponentsBadges.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UiTestSupport.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

UsageItem item(std::optional<QString> subtitle, std::optional<QString> url)
{
    UsageItem i;
    i.id = QStringLiteral("x");
    i.title = QStringLiteral("<b>Release notes</b>");
    i.subtitle = std::move(subtitle);
    i.url = std::move(url);
    i.duration = 900;
    i.count = 3;
    i.lastSeen = Timestamp::now() - 60;
    return i;
}

} // namespace

TEST(UsageBar, FilledWidthClampsAndKeepsAStub)
{
    struct Case {
        double fraction, filled;
    };
    const Case cases[] = {{0.5, 100}, {1.5, 200}, {1, 200}, {0, 3}, {-0.2, 3}, {std::nan(""), 3}, {0.001, 3}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(UsageBar::filledWidth(c.fraction, 200), c.filled) << c.fraction;
}

TEST(UsageBar, PaintsTheTintOverTheTrack)
{
    UsageBar bar(0.5, QColor(255, 0, 0));
    const QImage image = test::render(&bar, QSize(200, UsageBar::kHeight));
    EXPECT_GT(test::countPixels(image, QRect(10, 0, 80, 5), [](QColor c) { return c.red() > 200 && c.green() < 80; }), 200);
    EXPECT_EQ(test::countPixels(image, QRect(110, 0, 80, 5), [](QColor c) { return c.red() > 200 && c.green() < 80; }), 0);
}

TEST(UsageRow, SubtitleAbsentOrEmptyLooksTheSameAndLongTitlesAreCut)
{
    UsageRow none(nullptr, QStringLiteral("Code"), std::nullopt, 3900, 0.4, Qt::blue);
    UsageRow empty(nullptr, QStringLiteral("Code"), QString(), 3900, 0.4, Qt::blue);
    EXPECT_EQ(none.subtitleLabel(), nullptr);
    EXPECT_EQ(empty.subtitleLabel(), nullptr);
    EXPECT_EQ(none.sizeHint(), empty.sizeHint());
    EXPECT_EQ(none.durationLabel()->text(), QStringLiteral("1h 5m"));

    UsageRow longTitle(new SiteIconView(QStringLiteral("example.org"), 24),
                       QString(QStringLiteral("A very long title ")).repeated(10), std::nullopt, 90, 0.1, Qt::blue);
    test::render(&longTitle, QSize(300, longTitle.sizeHint().height()));
    EXPECT_TRUE(longTitle.titleLabel()->displayedText().endsWith(QChar(0x2026)));
    EXPECT_EQ(longTitle.durationLabel()->displayedText(), QStringLiteral("1m"));
    EXPECT_EQ(longTitle.durationLabel()->geometry().right(), longTitle.bar()->geometry().right());
}

TEST(OpenLinkButton, OnlyWebAddressesMakeAButton)
{
    struct Case {
        std::optional<QString> url;
        bool usable;
    };
    const Case cases[] = {
        {QStringLiteral("https://example.org/a?b=c"), true},
        {QStringLiteral("http://example.org"), true},
        {std::nullopt, false},
        {QString(), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("vscode://open?file=/x"), false},
        {QStringLiteral("https://"), false},
        {QStringLiteral("not a url at all"), false},
    };
    for (const Case &c : cases) {
        OpenLinkButton button(c.url);
        EXPECT_EQ(button.isUsable(), c.usable) << c.url.value_or(QStringLiteral("(none)")).toStdString();
        EXPECT_EQ(button.sizeHint().isEmpty(), !c.usable);
    }
}

TEST(OpenLinkButton, PressingOpensTheAddressAndTheTooltipIsPlain)
{
    QList<QUrl> opened;
    OpenLinkButton::setOpener([&](const QUrl &url) { opened << url; });
    OpenLinkButton button(QStringLiteral("https://example.org/a?b=c"));
    test::render(&button);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org/a?b=c")));
    EXPECT_EQ(button.toolTip(), QStringLiteral("https://example.org/a?b=c"));
    // Tooltips never read outside text as markup.
    EXPECT_EQ(plainToolTip(QStringLiteral("<b>x</b>")).count(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")), 1);
    EXPECT_EQ(plainToolTip(QStringLiteral("a < b")), QStringLiteral("a < b"));
    OpenLinkButton::setOpener({});
}

TEST(UsageItemRow, DetailLineAndFigures)
{
    UsageItemRow row(item(QStringLiteral("example.org/notes"), QStringLiteral("https://example.org/notes")), 3600,
                     QStringLiteral("visits"), true);
    const QStringList detail = row.detailTexts();
    ASSERT_EQ(detail.size(), 5);
    EXPECT_EQ(detail[0], QStringLiteral("example.org/notes"));
    EXPECT_EQ(detail[1], QStringLiteral("·"));
    EXPECT_EQ(detail[2], QStringLiteral("3 visits"));
    EXPECT_EQ(detail[3], QStringLiteral("·"));
    EXPECT_TRUE(detail[4].startsWith(QStringLiteral("last ")));
    EXPECT_EQ(row.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("<b>Release notes</b>"));
    EXPECT_TRUE(row.titleLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    ASSERT_NE(row.linkButton(), nullptr);
    EXPECT_TRUE(row.linkButton()->isUsable());
    EXPECT_EQ(row.durationLabel()->text(), QStringLiteral("15m"));
    EXPECT_EQ(row.percentLabel()->text(), QStringLiteral("25%"));

    UsageItemRow noSubtitle(item(QString(), QStringLiteral("https://example.org")), 0, QStringLiteral("visits"), false);
    EXPECT_EQ(noSubtitle.detailTexts().first(), QStringLiteral("3 visits"));
    UsageItem once = item(QString(), QStringLiteral("https://example.org"));
    once.count = 1;
    EXPECT_EQ(UsageItemRow(once, 0, QStringLiteral("visits"), false).detailTexts().first(), QStringLiteral("1 visit"));
    EXPECT_EQ(noSubtitle.linkButton(), nullptr);
    EXPECT_EQ(noSubtitle.percentLabel()->text(), QStringLiteral("0%"));

    UsageItemRow noAddress(item(std::nullopt, std::nullopt), 60, QStringLiteral("visits"), true);
    ASSERT_NE(noAddress.linkButton(), nullptr);
    EXPECT_FALSE(noAddress.linkButton()->isUsable());
}

TEST(UsageItemRow, DetailPiecesSitSixPointsApart)
{
    UsageItemRow row(item(QStringLiteral("example.org"), std::nullopt), 3600, QStringLiteral("visits"), false);
    test::render(&row, QSize(500, row.sizeHint().height()));
    QList<TextLabel *> pieces;
    for (TextLabel *label : row.findChildren<TextLabel *>())
        if (label->font().pixelSize() == Style::font(TextStyle::Caption).pixelSize() && label->parentWidget() != row.durationLabel()->parentWidget())
            pieces << label;
    ASSERT_EQ(pieces.size(), 5);
    for (int i = 1; i < pieces.size(); ++i) {
        // Each piece is as wide as its text, so the visible gap is the spacing.
        EXPECT_EQ(pieces[i - 1]->width(), pieces[i - 1]->sizeHint().width()) << i;
        EXPECT_EQ(pieces[i]->x() - pieces[i - 1]->geometry().right() - 1, 6) << i;
    }
}

TEST(AlongsideRow, FallsBackToTheApplication)
{
    AlongsideItem media;
    media.kind = SessionKind::listening;
    media.bundleID = QStringLiteral("spotify");
    media.appName = QStringLiteral("Spotify");
    media.duration = 1800;
    media.lastSeen = Timestamp::now();
    AlongsideRow row(media, 3600);
    EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("Spotify"));
    EXPECT_NE(qobject_cast<AppIconView *>(row.icon()), nullptr);
    const QStringList detail = row.detailTexts();
    ASSERT_GE(detail.size(), 3);
    EXPECT_EQ(detail[0], QStringLiteral("Listening"));
    EXPECT_EQ(detail[1], QStringLiteral("Spotify"));
    EXPECT_FALSE(row.linkButton()->isUsable());
    EXPECT_EQ(row.percentLabel()->text(), QStringLiteral("50%"));

    media.kind = SessionKind::watching;
    media.title = QStringLiteral("Talk");
    media.domain = QStringLiteral("youtube.com");
    media.url = QStringLiteral("https://www.youtube.com/watch?v=abc");
    AlongsideRow video(media, 3600);
    EXPECT_EQ(video.titleLabel()->text(), QStringLiteral("Talk"));
    EXPECT_NE(qobject_cast<SiteIconView *>(video.icon()), nullptr);
    EXPECT_EQ(video.detailTexts()[1], QStringLiteral("youtube.com"));
    EXPECT_TRUE(video.linkButton()->isUsable());
}

namespace {

// What a row's detail line shows, measured as drawn: the piece the line is about (a site, an
// application or an address), its last piece (the last sighting), where the pieces end and
// where the line itself ends.
struct RowsTestDetailLine {
    TextLabel *source = nullptr;
    TextLabel *last = nullptr;
    int textRight = 0;
    int lineRight = 0;
};

RowsTestDetailLine rowsTestMeasure(QWidget *row, QWidget *detail)
{
    RowsTestDetailLine m;
    m.lineRight = detail->mapTo(row, QPoint(detail->width(), 0)).x();
    for (QWidget *piece : detail->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (piece->isHidden())
            continue;
        const int right = piece->mapTo(row, QPoint(piece->width(), 0)).x();
        auto *label = qobject_cast<TextLabel *>(piece);
        if (label && right >= m.textRight)
            m.last = label;
        m.textRight = std::max(m.textRight, right);
        if (label && label->sizePolicy().horizontalPolicy() != QSizePolicy::Fixed)
            m.source = label;
    }
    return m;
}

} // namespace

// Played-alongside rows and item rows in a detail pane, from a narrow pane to a wide one: the
// site, application, address or kind in the detail line is cut only when the line has no room
// left for it (nothing is free beside the pieces), and the last sighting, whose time the line
// tells, only once that piece has given all it can. (The link and the figures, a column at
// least 60 wide, keep their places at the row's end.)
TEST(AlongsideRow, TheSourceIsCutOnlyWhenTheRowHasNoRoomLeft)
{
    const QStringList sources = {QStringLiteral("y.be"), QStringLiteral("youtube.com"),
                                 QStringLiteral("a-very-long-subdomain.streaming-service.example.org")};
    const QStringList titles = {QStringLiteral("Talk"),
                                QStringLiteral("A very long title of a conference talk about data layouts, caches and "
                                               "the cost of pointers - YouTube")};
    const QFont before = QApplication::font();
    int cut = 0, whole = 0, lastCut = 0;
    for (int points : {10, 11}) {
        QFont font = before;
        font.setPointSize(points);
        QApplication::setFont(font);
        for (const QString &source : sources)
            for (const QString &title : titles)
                for (int kind = 0; kind < 4; ++kind) {
                    std::unique_ptr<QWidget> row;
                    QWidget *detail = nullptr;
                    if (kind < 2) {
                        AlongsideItem media;
                        media.kind = kind == 0 ? SessionKind::watching : SessionKind::listening;
                        media.bundleID = QStringLiteral("org.example.player");
                        media.appName = source;
                        media.title = title;
                        if (kind == 0) {
                            media.domain = source;
                            media.url = QStringLiteral("https://") + source + QStringLiteral("/watch?v=abc");
                        }
                        media.duration = 1260;
                        media.lastSeen = Timestamp::now() - 3600;
                        auto *r = new AlongsideRow(media, 3600);
                        row.reset(r);
                        detail = r->findChild<AlongsideBadge *>()->parentWidget();
                    } else {
                        // An address under its title, or (what played alongside in an
                        // application's detail, a page of a browser) a site or kind.
                        const QString address = QStringLiteral("https://") + source + QStringLiteral("/watch?v=abc");
                        UsageItem page = item(kind == 2 ? address : source, address);
                        page.title = title;
                        auto *r = new UsageItemRow(page, 3600, QStringLiteral("times"), true);
                        row.reset(r);
                        detail = r->titleLabel()->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).at(1);
                    }
                    for (int width = 200; width <= 1000; width += 25) {
                        SCOPED_TRACE(testing::Message() << points << " pt, kind " << kind << ", \"" << source.toStdString()
                                                        << "\", title of " << title.size() << ", " << width << " px");
                        const int height = row->heightForWidth(width);
                        test::render(row.get(), QSize(width, height > 0 ? height : row->sizeHint().height()));
                        const RowsTestDetailLine m = rowsTestMeasure(row.get(), detail);
                        ASSERT_TRUE(m.source && m.last);
                        EXPECT_LE(m.textRight, m.lineRight + 1);
                        if (m.last->isCut()) {
                            ++lastCut;
                            EXPECT_LE(m.source->width(), m.source->minimumSizeHint().width() + 1)
                                << "the last sighting is cut to \"" << m.last->displayedText().toStdString()
                                << "\" while the source shows \"" << m.source->displayedText().toStdString() << "\"";
                        }
                        if (!m.source->isCut()) {
                            ++whole;
                            continue;
                        }
                        ++cut;
                        const int free = m.lineRight - m.textRight;
                        EXPECT_LE(free, 1) << "shown as \"" << m.source->displayedText().toStdString() << "\" with "
                                           << free << " px free beside it";
                    }
                }
    }
    QApplication::setFont(before);
    // The table reaches both sides: rows with room and rows without, down to rows so narrow that
    // the last sighting gives way too.
    EXPECT_GT(cut, 0);
    EXPECT_GT(whole, 0);
    EXPECT_GT(lastCut, 0);
}
