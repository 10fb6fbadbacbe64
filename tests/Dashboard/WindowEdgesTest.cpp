// The dashboard as a user meets it at a small and a large screen, light and dark: rows that keep
// what they are for whole, and keyboard focus that shows at every stop.
#include "DashboardFixture.h"

#include "UI/Dashboard/AppsView.h"
#include "UI/Dashboard/DashboardView.h"
#include "UI/Dashboard/DetailParts.h"
#include "UI/Dashboard/WebsitesView.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Kit/TrackingStatusPanel.h"
#include "UI/Kit/WidgetSlot.h"
#include "UI/Tray/MenuBarLabel.h"
#include "UI/Tray/TrayParts.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

struct Screen {
    QSize size;
    bool dark;
    QString name() const
    {
        return QStringLiteral("%1x%2-%3").arg(size.width()).arg(size.height()).arg(dark ? QLatin1String("dark") : QLatin1String("light"));
    }
};
const Screen kScreens[] = {
    {{1024, 640}, false}, {{1024, 640}, true}, {{1600, 1000}, false}, {{1600, 1000}, true},
};

void saveScreenshot(QWidget *w, const QString &name)
{
    if (const QString folder = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        grabInPoints(w).save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

class WindowEdges : public ::testing::Test {
protected:
    void TearDown() override
    {
        delete view.data();
        QApplication::setPalette(m_palette);
    }
    void open(const Screen &screen, DashboardSection section)
    {
        delete view.data();
        QApplication::setPalette(Style::palette(screen.dark));
        DashboardView::Host host;
        host.store = f.store.get();
        host.settings = &f.settings;
        host.categorizer = &f.categorizer;
        host.liveSubtitle = [] { return QStringLiteral("Live · Test CPU · 16 GB"); };
        view = new DashboardView(host);
        view->setSection(section);
        view->resize(screen.size);
        view->show();
        QApplication::setActiveWindow(view);
        ASSERT_TRUE(QTest::qWaitForWindowActive(view));
        ASSERT_TRUE(f.load());
        QApplication::processEvents();
    }

    DashboardFixture f;
    QPointer<DashboardView> view;
    QPalette m_palette = QApplication::palette();
};

} // namespace

// A video played alongside on another day of the month: its row names the site and when it was
// last seen in full at both screen sizes, under a 10- and an 11-point desktop font; a long title
// is what gives way.
TEST_F(WindowEdges, PlayedAlongsideRowsKeepTheirSourceAndDateWhole)
{
    f.source->list << fixtureSession(300, wall(2026, 3, 2, 11, 25), 900, QStringLiteral("org.mozilla.firefox"),
                                     QStringLiteral("Firefox"),
                                     QStringLiteral("How the longest bridges of the world were built, and why some of them "
                                                    "still stand after a century of storms"),
                                     QStringLiteral("https://www.youtube.com/watch?v=bridges"), QStringLiteral("youtube.com"),
                                     SessionKind::watching);
    f.store->setMode(RangeMode::month);
    const QFont font = QApplication::font();
    for (int points : {10, 11})
    for (const Screen &screen : kScreens) {
        SCOPED_TRACE(screen.name().toStdString() + ", " + std::to_string(points) + " pt");
        QFont desktop = font;
        desktop.setPointSize(points);
        QApplication::setFont(desktop);
        open(screen, DashboardSection::websites);
        auto *page = qobject_cast<WebsitesView *>(view->page());
        ASSERT_NE(page, nullptr);
        page->list()->selectId(QStringLiteral("youtube.com"));
        QApplication::processEvents();
        ASSERT_TRUE(page->detail());
        QWidget *rows = page->detail()->alongsideSlot()->widget();
        ASSERT_TRUE(rows);
        const auto alongside = rows->findChildren<AlongsideRow *>();
        ASSERT_EQ(alongside.size(), 2);
        for (AlongsideRow *row : alongside) {
            for (TextLabel *label : row->findChildren<TextLabel *>())
                EXPECT_FALSE(label->isCut()) << qPrintable(label->text()) << " shown as \"" << qPrintable(label->displayedText())
                                             << "\" in " << label->width() << " px";
            // The title is what gives way, on at most two lines.
            EXPECT_GE(row->titleLabel()->width(), 120) << qPrintable(row->titleLabel()->text());
        }
        const QString name = screen.name() + QStringLiteral("-%1pt").arg(points);
        saveScreenshot(view, QStringLiteral("alongside-window-") + name);
        saveScreenshot(page->detail()->alongsideCard(), QStringLiteral("alongside-card-") + name);
    }
    QApplication::setFont(font);
}

// A page's address under its title, and a browser's site under a page it showed: the host, what
// the user reads, stays whole at both screen sizes under a 10- and an 11-point font, the path
// giving way; the detail line runs on under the link to the figures.
TEST_F(WindowEdges, PageAddressesKeepTheirHostWhole)
{
    const QString firefox = QStringLiteral("org.mozilla.firefox");
    const QString video = QStringLiteral("https://www.youtube.com/watch?v=aBcDeFgHiJk&list=PLaBcDeFgHiJkLm0nPqRsTuVwXyZ&index=12");
    f.source->list << fixtureSession(300, wall(2026, 3, 11, 13, 0), 1500, firefox, QStringLiteral("Firefox"),
                                     QStringLiteral("How the longest bridges of the world were built, and why some of them "
                                                    "still stand after a century of storms"),
                                     video, QStringLiteral("youtube.com"));
    f.source->list << fixtureSession(301, wall(2026, 3, 11, 14, 0), 1400, firefox, QStringLiteral("Firefox"),
                                     QStringLiteral("Show HN: a tiny tool that keeps a very long title on the front page"),
                                     QStringLiteral("https://news.ycombinator.com/item?id=40000000"),
                                     QStringLiteral("news.ycombinator.com"));
    struct Shown {
        QString text;  // the row's subtitle
        QString whole; // what of it must show whole
    };
    const QFont font = QApplication::font();
    for (int points : {10, 11})
        for (const Screen &screen : kScreens) {
            SCOPED_TRACE(screen.name().toStdString() + ", " + std::to_string(points) + " pt");
            QFont desktop = font;
            desktop.setPointSize(points);
            QApplication::setFont(desktop);
            for (DashboardSection section : {DashboardSection::websites, DashboardSection::apps}) {
                open(screen, section);
                QList<UsageItemRow *> rows;
                QWidget *card = nullptr;
                Shown shown;
                if (section == DashboardSection::websites) {
                    auto *page = qobject_cast<WebsitesView *>(view->page());
                    ASSERT_NE(page, nullptr);
                    page->list()->selectId(QStringLiteral("youtube.com"));
                    QApplication::processEvents();
                    ASSERT_TRUE(page->detail());
                    card = page->detail()->pagesCard();
                    rows = page->detail()->pagesCard()->list()->findChildren<UsageItemRow *>();
                    shown = {video, QStringLiteral("https://www.youtube.com/")};
                } else {
                    auto *page = qobject_cast<AppsView *>(view->page());
                    ASSERT_NE(page, nullptr);
                    page->list()->selectId(firefox);
                    QApplication::processEvents();
                    ASSERT_TRUE(page->detail());
                    card = page->detail()->itemsCard();
                    rows = page->detail()->itemsCard()->list()->findChildren<UsageItemRow *>();
                    shown = {QStringLiteral("news.ycombinator.com"), QStringLiteral("news.ycombinator.com")};
                }
                QApplication::processEvents();
                int found = 0;
                for (UsageItemRow *row : rows) {
                    TextLabel *subtitle = nullptr;
                    for (TextLabel *label : row->findChildren<TextLabel *>())
                        if (label->text() == shown.text)
                            subtitle = label;
                    if (!subtitle)
                        continue;
                    ++found;
                    EXPECT_TRUE(subtitle->displayedText().startsWith(shown.whole))
                        << qPrintable(shown.text) << " shown as \"" << qPrintable(subtitle->displayedText()) << "\" in "
                        << subtitle->width() << " px of a line of " << subtitle->parentWidget()->width() << " in a row of "
                        << row->width();
                    ASSERT_NE(row->linkButton(), nullptr);
                    QWidget *line = subtitle->parentWidget();
                    EXPECT_GE(line->mapTo(row, QPoint(line->width(), 0)).x(),
                              row->linkButton()->mapTo(row, QPoint(row->linkButton()->width(), 0)).x())
                        << "the detail line ends short of the link";
                }
                EXPECT_EQ(found, 1) << qPrintable(shown.text);
                saveScreenshot(card, QStringLiteral("addresses-%1-%2-%3pt")
                                         .arg(rawValue(section), screen.name()).arg(points));
            }
        }
    QApplication::setFont(font);
}

// A video played alongside on another day of the month, in the overview's YouTube card at both
// screen sizes under a 10- and an 11-point font: its line of how long and when goes on to a
// second line, between its pieces, rather than being cut.
TEST_F(WindowEdges, TheOverviewsVideoLineIsNeverCut)
{
    // Watched for 1h 30m in front, and later 25m alongside.
    f.source->list << fixtureSession(300, wall(2026, 3, 10, 20, 0), 5400, QStringLiteral("org.mozilla.firefox"),
                                     QStringLiteral("Firefox"), QStringLiteral("A lecture on bridges"),
                                     QStringLiteral("https://www.youtube.com/watch?v=bridges"), QStringLiteral("youtube.com"));
    f.source->list << fixtureSession(301, wall(2026, 3, 10, 22, 52), 1500, QStringLiteral("org.mozilla.firefox"),
                                     QStringLiteral("Firefox"), QStringLiteral("A lecture on bridges"),
                                     QStringLiteral("https://www.youtube.com/watch?v=bridges"), QStringLiteral("youtube.com"),
                                     SessionKind::watching);
    f.store->setMode(RangeMode::month);
    const QFont font = QApplication::font();
    for (int points : {10, 11})
        for (const Screen &screen : kScreens) {
            SCOPED_TRACE(screen.name().toStdString() + ", " + std::to_string(points) + " pt");
            QFont desktop = font;
            desktop.setPointSize(points);
            QApplication::setFont(desktop);
            open(screen, DashboardSection::overview);
            QApplication::processEvents();
            int found = 0;
            QWidget *card = nullptr;
            for (TextLabel *label : view->page()->findChildren<TextLabel *>()) {
                const QString text = QString(label->text()).replace(QChar(0x00A0), u' ');
                if (!text.contains(QStringLiteral("alongside \u00B7 last")) || !label->isVisibleTo(view))
                    continue;
                ++found;
                for (QWidget *up = label; up && !card; up = up->parentWidget())
                    card = qobject_cast<Card *>(up);
                EXPECT_FALSE(label->isCut()) << qPrintable(text) << " shown as \"" << qPrintable(label->displayedText())
                                             << "\" in " << label->width() << " px";
                // Broken, if at all, between its pieces: the lines as the label lays them out.
                QTextLayout layout(label->text(), label->font());
                QTextOption option;
                option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                layout.setTextOption(option);
                layout.beginLayout();
                QStringList lines;
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    line.setLineWidth(label->width());
                    lines << label->text().mid(line.textStart(), line.textLength());
                }
                layout.endLayout();
                for (qsizetype i = 0; i + 1 < lines.size(); ++i)
                    EXPECT_TRUE(lines[i].endsWith(QStringLiteral("\u00B7 "))) << "a line ends \"" << qPrintable(lines[i]) << "\"";
            }
            EXPECT_GE(found, 1);
            if (card)
                saveScreenshot(card, QStringLiteral("overview-video-") + screen.name() + QStringLiteral("-%1pt").arg(points));
        }
    QApplication::setFont(font);
}

// The sidebar's dot is the tray's light: green only while recording reaches the database, red
// for being idle, away or paused and for time that is not being saved, light and dark, at both
// sizes; its words say the state or, while nothing is saved, that.
TEST_F(WindowEdges, TheSidebarDotIsTheTrayLight)
{
    struct Case {
        TrackingState state;
        SavingState saving;
        const char *words;
    };
    const Case cases[] = {
        {TrackingState::tracking, SavingState::saving, "Tracking"},
        {TrackingState::idle, SavingState::saving, "Idle"},
        {TrackingState::away, SavingState::saving, "Away (locked or asleep)"},
        {TrackingState::paused, SavingState::saving, "Paused"},
        {TrackingState::tracking, SavingState::damaged, "Not being saved"},
        {TrackingState::idle, SavingState::failing, "Not being saved"},
    };
    for (const Screen &screen : kScreens) {
        SCOPED_TRACE(screen.name().toStdString());
        open(screen, DashboardSection::overview);
        TrackingStatusPanel *panel = view->statusPanel();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.words);
            view->setTrackingStatus({c.state, std::nullopt, 3600, c.saving});
            QApplication::processEvents();
            EXPECT_EQ(panel->stateLabel()->text(), QString::fromUtf8(c.words));
            // What the sidebar paints at the dot's centre, against the light of the tray.
            const QImage dot = panel->dot()->grab().toImage();
            const QColor painted = dot.pixelColor(dot.width() / 2, dot.height() / 2);
            MenuBarLabelState tray;
            tray.trackingState = c.state;
            tray.saving = c.saving;
            const bool trayGreen = MenuBarLabel::lightIsGreen(tray);
            EXPECT_EQ(trayGreen, c.state == TrackingState::tracking && c.saving == SavingState::saving);
            EXPECT_EQ(painted.name(), Style::color(trayGreen ? SystemColor::Green : SystemColor::Red, screen.dark).name())
                << "the tray's light is " << (trayGreen ? "green" : "red");
            if (c.state == TrackingState::idle && c.saving == SavingState::saving)
                saveScreenshot(view, QStringLiteral("sidebar-idle-") + screen.name());
            if (c.saving == SavingState::damaged)
                saveScreenshot(view, QStringLiteral("sidebar-damaged-") + screen.name());
        }
    }
}
