#include "Platform/LocaleDates.h"
#include "Tracking/ActivityMonitor.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Tray/MenuBarLabel.h"
#include "UI/Tray/MenuBarView.h"
#include "UI/Tray/TrayParts.h"
#include "UI/Kit/TextLabel.h"

#include <QAbstractButton>
#include <QLocale>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pellmora;

namespace {

std::shared_ptr<ActivityReport> fixtureReport(int apps, int domains)
{
    auto report = std::make_shared<ActivityReport>(
        ActivityReport::empty({ Timestamp::fromSecondsSince1970(0), Timestamp::fromSecondsSince1970(86400) }, CalendarUnit::hour));
    report->total = 3 * 3600 + 25 * 60;
    report->productivity[Productivity::productive] = report->total / 2;
    report->switches = 1;
    report->categories = { { ActivityCategory::development, 7200 }, { ActivityCategory::communication, 5100 } };
    for (int i = 0; i < apps; ++i)
        report->apps.push_back({ QStringLiteral("app.%1").arg(i), QStringLiteral("App %1").arg(i),
                                 ActivityCategory::development, 3600.0 - i * 300, 0, 1, {}, {} });
    for (int i = 0; i < domains; ++i)
        report->domains.push_back({ QStringLiteral("site%1.org").arg(i), ActivityCategory::learning, 1200.0 - i * 100, 0, 1, {} });
    return report;
}

LiveActivity live(const QString &app, const QString &title, std::optional<QString> domain, SessionKind kind, double length)
{
    LiveActivity a;
    a.sample.bundleID = QStringLiteral("org.example.") + app;
    a.sample.appName = app;
    a.sample.title = title;
    a.sample.domain = domain;
    a.sample.kind = kind;
    a.start = Timestamp::fromSecondsSince1970(1000);
    a.lastSeen = a.start + length;
    return a;
}

} // namespace

TEST(ActivityBanner, TitleAndDetailByState)
{
    const Timestamp at1430 = Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(14, 30)));
    const QString t1430 = LocaleDates::shortTime(at1430.toDateTime());
    struct Case {
        TrackingState state;
        std::optional<Timestamp> until;
        std::optional<QString> app;
        int idle;
        QString title;
        QString detail;
        bool wayland = false;
        bool nothingInFront = false;
    };
    const Case cases[] = {
        { TrackingState::tracking, std::nullopt, QStringLiteral("Firefox"), 3, "Active",
          "Green: you're at the computer and using Firefox. Your time is being recorded." },
        { TrackingState::tracking, std::nullopt, QStringLiteral("Pellmora"), 3, "Active",
          "Green: you're at the computer and using Pellmora. Your time is being recorded." },
        { TrackingState::tracking, std::nullopt, std::nullopt, 3, "Active",
          "Green: you're at the computer. Your time is being recorded." },
        { TrackingState::idle, std::nullopt, std::nullopt, 10, "Away",
          "Red: no keyboard or mouse for 10m, so you count as away and nothing is being recorded. Touch the keyboard "
          "or mouse and it turns green again." },
        { TrackingState::idle, std::nullopt, std::nullopt, 0, "Away",
          "Red: no keyboard or mouse for 1m, so you count as away and nothing is being recorded. Touch the keyboard "
          "or mouse and it turns green again." },
        { TrackingState::idle, std::nullopt, std::nullopt, 3, "Away",
          "Red: no window is in front, only the desktop, so nothing is being recorded. Click a window and it turns "
          "green again.", false, true },
        { TrackingState::idle, std::nullopt, std::nullopt, 3, "Away",
          "Red: Pellmora sees no window in front (windows of native Wayland programs are not seen), so nothing is being "
          "recorded.", true, true },
        { TrackingState::away, std::nullopt, std::nullopt, 3, "Away",
          "Red: the screen is locked or the computer is asleep. Nothing is being recorded." },
        { TrackingState::paused, at1430, std::nullopt, 3, "Paused",
          "Red: tracking is paused until " + t1430 + ". Nothing is being recorded until you resume." },
        { TrackingState::paused, ActivityMonitor::distantFuture(), std::nullopt, 3, "Paused",
          "Red: tracking is paused. Nothing is being recorded until you resume." },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ActivityBanner::title(c.state), c.title);
        EXPECT_EQ(ActivityBanner::detail(c.state, c.until, c.app, c.idle, c.wayland, c.nothingInFront), c.detail);
    }
}

TEST(MenuBarView, BannerSaysWhenRecordingIsNotSaved)
{
    MenuBarView view({});
    MenuBarState state;
    view.setState(state);
    EXPECT_TRUE(view.texts().contains(QStringLiteral("Green: you're at the computer. Your time is being recorded.")));
    state.saving = SavingState::failing;
    view.setState(state);
    const QStringList texts = view.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Recording is not being saved: the activity database cannot be written.")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Green: you're at the computer. Your time is being recorded.")));
    state.saving = SavingState::damaged;
    view.setState(state);
    EXPECT_TRUE(view.texts().contains(QStringLiteral("Recording is not being saved: the activity database is damaged.")));
    // The title beside the red light says the same, not "Active".
    EXPECT_TRUE(view.texts().contains(QStringLiteral("Not being saved")));
    EXPECT_FALSE(view.texts().contains(QStringLiteral("Active")));
}

TEST(MenuBarView, EveryDotIsTheTrayLight)
{
    // The banner's light and the live row's dot beside "Now · …": one colour, the tray's.
    for (bool dark : {false, true})
        for (SavingState saving : {SavingState::saving, SavingState::failing, SavingState::damaged}) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + std::to_string(int(saving)));
            MenuBarView view({});
            view.setPalette(Style::palette(dark));
            MenuBarState state;
            state.saving = saving;
            state.live = live(QStringLiteral("Pellmora"), QStringLiteral("Settings"), std::nullopt, SessionKind::focus, 60);
            view.setState(state);
            ASSERT_TRUE(view.texts().contains(QStringLiteral("Now · Pellmora")));
            const QColor light = MenuBarLabel::lightColor(state.trackingState, saving, dark);
            EXPECT_EQ(light.name(), Style::color(saving == SavingState::saving ? SystemColor::Green : SystemColor::Red, dark).name());
            const QList<Dot *> dots = view.findChildren<Dot *>();
            ASSERT_GE(dots.size(), 2);
            for (const Dot *dot : dots)
                EXPECT_EQ(dot->color().name(), light.name()) << "a dot of " << dot->width() << " px";
        }
}

TEST(MenuBarView, TodayFiguresTopListsAndFooter)
{
    MenuBarView view({});
    MenuBarState state;
    state.report = fixtureReport(7, 6);
    state.live = live(QStringLiteral("Firefox"), QStringLiteral("Pull requests"), QStringLiteral("github.com"),
                      SessionKind::focus, 125);
    view.setState(state);
    const QStringList texts = view.texts();
    for (const char *expected : { "Active", "Today", "3h 25m", "50% productive", "1 app switches", "TOP APPS",
                                  "TOP WEBSITES", "Now · Firefox", "github.com — Pull requests", "2m" })
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << " in " << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Allow Accessibility access to record window titles.")));

    QStringList rows;
    for (const UsageRow *row : view.findChildren<UsageRow *>())
        rows << row->titleLabel()->text();
    EXPECT_EQ(rows, (QStringList { "App 0", "App 1", "App 2", "App 3", "App 4", "site0.org", "site1.org", "site2.org",
                                   "site3.org" }));
    const auto bars = view.findChildren<UsageRow *>();
    EXPECT_DOUBLE_EQ(bars.front()->bar()->fraction(), 1.0);
}

TEST(MenuBarView, EmptyDayLeavesTheListsOutAndShowsTheStateLine)
{
    struct Case {
        TrackingState state;
        const char *title;
    };
    for (const Case &c : { Case { TrackingState::tracking, "Tracking" }, Case { TrackingState::idle, "Idle" },
                           Case { TrackingState::away, "Away (locked or asleep)" }, Case { TrackingState::paused, "Paused" } }) {
        MenuBarView view({});
        MenuBarState state;
        state.trackingState = c.state;
        state.report = fixtureReport(0, 0);
        state.report = std::make_shared<ActivityReport>(ActivityReport::empty({}, CalendarUnit::hour));
        state.isAccessibilityGranted = false;
        view.setState(state);
        const QStringList texts = view.texts();
        EXPECT_TRUE(texts.contains(QString::fromLatin1(c.title))) << c.title;
        EXPECT_TRUE(texts.contains(QStringLiteral("0% productive")));
        EXPECT_TRUE(texts.contains(QStringLiteral("0 app switches")));
        EXPECT_FALSE(texts.contains(QStringLiteral("TOP APPS")));
        EXPECT_FALSE(texts.contains(QStringLiteral("TOP WEBSITES")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Allow Accessibility access to record window titles.")));
        EXPECT_TRUE(view.findChildren<UsageRow *>().isEmpty());
    }
}

TEST(MenuBarView, AlongsideLinesInEveryState)
{
    MenuBarView view({});
    MenuBarState state;
    state.trackingState = TrackingState::idle;
    state.liveAlongside = { live(QStringLiteral("Firefox"), QStringLiteral("A talk"), QStringLiteral("youtube.com"),
                                 SessionKind::watching, 600),
                            live(QStringLiteral("Spotify"), QString(), std::nullopt, SessionKind::listening, 30) };
    view.setState(state);
    const QStringList texts = view.texts();
    for (const char *expected : { "Idle", "Watching · youtube.com", "A talk", "10m", "Listening · Spotify", "30s" })
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << " in " << texts.join(u'|').toStdString();
    EXPECT_EQ(LiveActivityRow::kindSymbol(SessionKind::watching), QStringLiteral("play.rectangle.fill"));
    EXPECT_EQ(LiveActivityRow::kindSymbol(SessionKind::listening), QStringLiteral("headphones"));
}

TEST(MenuBarView, BarsAreSharesOfTheLargestShownValueAndAlwaysFinite)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> values;
        std::vector<double> shares;
    };
    const Case cases[] = {
        { { 100, 50, 25 }, { 1, 0.5, 0.25 } },
        // An item that only ran alongside heads the list: the next one fills its bar.
        { { 0, 40, 20 }, { 0, 1, 0.5 } },
        { { 0, 0 }, { 0, 0 } },
        { { 30, 60 }, { 0.5, 1 } },
        { { nan, 10, inf }, { 0, 1, 0 } },
        { {}, {} },
    };
    for (const Case &c : cases) {
        const auto shares = MenuBarView::fractions(c.values);
        ASSERT_EQ(shares.size(), c.shares.size());
        for (size_t i = 0; i < shares.size(); ++i) {
            EXPECT_TRUE(std::isfinite(shares[i]));
            EXPECT_DOUBLE_EQ(shares[i], c.shares[i]);
        }
    }
}

TEST(MenuBarView, FooterButtonsCallTheirActions)
{
    int dashboard = 0, quit = 0, settings = 0;
    MenuBarActions actions;
    actions.openDashboard = [&] { ++dashboard; };
    actions.quit = [&] { ++quit; };
    actions.openSettings = [&] { ++settings; };
    MenuBarView view(actions);
    view.setState({});
    for (QAbstractButton *b : view.findChildren<QAbstractButton *>()) {
        if (b->text() == QStringLiteral("Dashboard") || b->toolTip() == QStringLiteral("Quit Pellmora (stops tracking)")
            || b->toolTip() == QStringLiteral("Settings"))
            b->click();
    }
    EXPECT_EQ(dashboard, 1);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(settings, 1);
    ASSERT_NE(view.pauseControl(), nullptr);
    EXPECT_EQ(view.pauseControl()->button()->toolTip(), QStringLiteral("Pause tracking"));

    // A new state (as every poll brings while the panel shows) keeps the footer, so a pause
    // menu the user has open stays open.
    PauseControl *pause = view.pauseControl();
    MenuBarState paused;
    paused.trackingState = TrackingState::paused;
    view.setState(paused);
    EXPECT_EQ(view.pauseControl(), pause);
    EXPECT_EQ(pause->button()->toolTip(), QStringLiteral("Resume tracking"));
}

TEST(MenuBarView, TopListsShowWhatTheyRankBy)
{
    // The report ranks by focused and alongside time together: a player heard for two hours heads
    // the list with no focused time at all.
    auto report = fixtureReport(0, 0);
    report->apps = { { QStringLiteral("com.spotify.Client"), QStringLiteral("Spotify"), ActivityCategory::entertainment, 0,
                       7200, 1, {}, {} },
                     { QStringLiteral("code"), QStringLiteral("Visual Studio Code"), ActivityCategory::development, 6720, 0,
                       1, {}, {} },
                     { QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), ActivityCategory::other, 180, 5400,
                       1, {}, {} } };
    report->domains = { { QStringLiteral("youtube.com"), ActivityCategory::entertainment, 120, 3000, 1, {} } };
    MenuBarView view({});
    MenuBarState state;
    state.report = report;
    view.setState(state);
    struct Row {
        const char *title;
        const char *duration;
        const char *subtitle; // none when nothing ran alongside
        double bar;
    };
    const Row expected[] = {
        { "Spotify", "2h", "2h alongside", 1.0 },
        { "Visual Studio Code", "1h 52m", nullptr, 6720.0 / 7200 },
        { "Firefox", "1h 33m", "3m focused \u00B7 1h 30m alongside", 5580.0 / 7200 },
        { "youtube.com", "52m", "2m focused \u00B7 50m alongside", 1.0 },
    };
    const auto rows = view.findChildren<UsageRow *>();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].title);
        const UsageRow *row = rows.at(qsizetype(i));
        EXPECT_EQ(row->titleLabel()->text(), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(row->durationLabel()->text(), QString::fromUtf8(expected[i].duration));
        if (expected[i].subtitle) {
            ASSERT_NE(row->subtitleLabel(), nullptr);
            EXPECT_EQ(row->subtitleLabel()->text(), QString::fromUtf8(expected[i].subtitle));
        } else {
            EXPECT_EQ(row->subtitleLabel(), nullptr);
        }
        EXPECT_NEAR(row->bar()->fraction(), expected[i].bar, 1e-9);
    }
}
