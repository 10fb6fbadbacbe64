// Gallery pages of the dashboard window: the window on its Apps and Websites pages, a
// placeholder section under the permission banner, the empty states and the shared parts.
#include "UI/gallery/Gallery.h"
#include "UI/gallery/SampleMonth.h"

#include "Analytics/ReportStore.h"
#include "Core/Categorizer.h"
#include "Platform/Settings.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsBadges.h"
#include "UI/Dashboard/AppsView.h"
#include "UI/Dashboard/DashboardSidebar.h"
#include "UI/Dashboard/DashboardView.h"
#include "UI/Dashboard/PermissionBanner.h"
#include "UI/Dashboard/TimelineView.h"
#include "UI/Dashboard/UsageList.h"
#include "UI/Dashboard/WebsitesView.h"
#include "UI/Dashboard/DetailHeader.h"
#include "UI/Kit/FilterField.h"
#include "UI/Dashboard/VideoThumbnail.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <deque>
#include <string>

using namespace pellmora;

namespace {

const QTimeZone zone("Europe/Berlin");

Timestamp wall(int d, int h, int m = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(2026, 3, d), QTime(h, m), zone));
}

ActivitySession make(qint64 id, Timestamp start, double seconds, const char *bundle, const char *app, const QString &title,
                     const char *url = nullptr, const char *domain = nullptr, SessionKind kind = SessionKind::focus)
{
    ActivitySession s;
    s.id = id;
    s.start = start;
    s.end = start + seconds;
    s.bundleID = gallery::appId(bundle);
    s.appName = QString::fromLatin1(app);
    s.title = title;
    if (url)
        s.url = QString::fromLatin1(url);
    if (domain)
        s.domain = QString::fromLatin1(domain);
    s.kind = kind;
    return s;
}

// A working day at the computer: editor, browser on several sites, terminal, chat, music.
class GallerySource : public SessionSource {
public:
    GallerySource()
    {
        qint64 id = 1;
        Timestamp t = wall(11, 8, 40);
        const auto add = [&](double seconds, const char *bundle, const char *app, const QString &title,
                             const char *url = nullptr, const char *domain = nullptr) {
            list << make(id++, t, seconds, bundle, app, title, url, domain);
            t = t + seconds + 20;
        };
        for (int round = 0; round < 4; ++round) {
            add(2400, "code", "Visual Studio Code", QStringLiteral("DashboardView.cpp — pellmora"));
            add(600, "firefox-esr", "Firefox ESR", QStringLiteral("Pull request #%1 · pellmora").arg(120 + round),
                "https://github.com/pellmora/pellmora/pull/120", "github.com");
            add(420, "firefox-esr", "Firefox ESR", QStringLiteral("QAbstractItemModel Class | Qt Core 6.4"),
                "https://doc.qt.io/qt-6/qabstractitemmodel.html", "doc.qt.io");
            add(900, "org.gnome.Terminal", "Terminal", QStringLiteral("ninja -C build tests_dashboard"));
            add(300, "slack", "Slack", QStringLiteral("#dashboard — Pellmora"));
            add(1200, "code", "Visual Studio Code", QStringLiteral("AppsView.cpp — pellmora"));
            add(240, "firefox-esr", "Firefox ESR", QStringLiteral("Front page"), "https://news.example.org/", "news.example.org");
            add(180, "org.gnome.Nautilus", "Files", QStringLiteral("Documents"));
        }
        list << make(id++, wall(11, 9, 0), 5400, "spotify", "Spotify", QStringLiteral("Deep Focus"), nullptr, nullptr,
                     SessionKind::listening);
        list << make(id++, wall(11, 13, 0), 1300, "firefox-esr", "Firefox ESR", QStringLiteral("Talk: painting lists fast"),
                     "https://www.youtube.com/watch?v=abc123", "youtube.com", SessionKind::watching);
    }
    QList<ActivitySession> sessions(Timestamp from, Timestamp to) override
    {
        QList<ActivitySession> out;
        for (const ActivitySession &s : list)
            if (s.end > from && s.start < to)
                out << s;
        return out;
    }
    QList<ActivitySession> list;
};

// Everything a gallery window needs, kept for the life of the gallery run.
struct GalleryWorld {
    GalleryWorld()
        : settings(dir.filePath(QStringLiteral("Pellmora.conf")))
        , categorizer(settings)
    {
        ReportStore::Environment env;
        env.now = [] { return wall(11, 17, 30); };
        env.calendar = [] { return Calendar(zone); };
        env.classification = [this] { return Classification::from(categorizer.snapshot(), {}); };
        store = new ReportStore(RangeMode::day, false, std::make_shared<GallerySource>(), env);
        store->setAnchor(wall(11, 17, 30));
        QEventLoop loop;
        QObject::connect(store, &ReportStore::reportChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        store->reload();
        loop.exec();
    }
    static GalleryWorld &shared()
    {
        static GalleryWorld *world = new GalleryWorld;
        return *world;
    }

    QTemporaryDir dir { gallery::scratchTemplate() };
    Settings settings;
    Categorizer categorizer;
    ReportStore *store;
};

DashboardView *window(DashboardSection section, bool accessibility = true,
                      TrackingStatus tracking = {TrackingState::tracking, std::nullopt, 5.5 * 3600})
{
    GalleryWorld &w = GalleryWorld::shared();
    DashboardView::Host host;
    host.store = w.store;
    host.settings = &w.settings;
    host.categorizer = &w.categorizer;
    host.liveSubtitle = [] { return QStringLiteral("Live · Example CPU · 16 GB"); };
    auto *view = new DashboardView(host);
    view->setSection(section);
    view->setTrackingStatus(tracking);
    view->setPermissions(accessibility, {});
    return view;
}

QWidget *partsPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);

    auto *filters = new QWidget;
    auto *row = new QHBoxLayout(filters);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new FilterField);
    auto *typed = new FilterField;
    typed->setText(QStringLiteral("pull request"));
    row->addWidget(typed);
    row->addStretch(1);
    layout->addWidget(filters);

    auto *header = new DetailHeader(new AppIconView(gallery::appId("firefox-esr"), 56),
                                    new CategoryMenu(ActivityCategory::work, false, {}));
    header->setContent({ QStringLiteral("Firefox ESR"), 5400, 21600, { QStringLiteral("14 sessions"), gallery::appId("firefox-esr") },
                         std::nullopt });
    layout->addWidget(header);
    auto *noted = new DetailHeader(new SiteIconView(QStringLiteral("youtube.com"), 56), nullptr);
    noted->setContent({ QStringLiteral("a-very-long-domain-name-that-goes-on.example.org and a title that wraps over two lines at "
                                       "most before it is cut off at the end"),
                        1300, 21600, { QStringLiteral("3 visits"), QStringLiteral("2 pages"), QStringLiteral("Chromium, Firefox") },
                        QStringLiteral("21m alongside") });
    layout->addWidget(noted);

    auto *thumbs = new QWidget;
    auto *thumbRow = new QHBoxLayout(thumbs);
    thumbRow->setContentsMargins(0, 0, 0, 0);
    thumbRow->addWidget(new VideoThumbnail(QStringLiteral("abc"), false, 64));
    thumbRow->addWidget(new VideoThumbnail(QStringLiteral("abc"), false, 120));
    thumbRow->addStretch(1);
    layout->addWidget(thumbs);

    layout->addWidget(new Banner(QStringLiteral("safari"), SystemColor::Blue, QStringLiteral("Track Chrome tabs"),
                                 QStringLiteral("Allow Pellmora to read the active tab's title and address, so websites and "
                                                "YouTube videos are recorded."),
                                 QStringLiteral("Allow"), {}, [] {}));
    layout->addStretch(1);
    return page;
}

QWidget *emptyApps()
{
    GalleryWorld &w = GalleryWorld::shared();
    static DashboardContext context;
    context.store = w.store;
    context.settings = &w.settings;
    context.categorizer = &w.categorizer;
    auto *page = new AppsView(context);
    page->setFixedSize(1000, 560);
    page->showReport(std::make_shared<const ActivityReport>(ActivityReport::empty(w.store->period(), CalendarUnit::hour)));
    return page;
}

// The window on each report section and the performance page, each at the default and the
// smallest size (the resource log reads the program's own records: its gallery pages are its
// own).
const bool windowPages = [] {
    static std::deque<std::string> names;
    for (DashboardSection section : DashboardSections::all) {
        if (section == DashboardSection::resourceLog)
            continue;
        names.push_back("dashboard-window-" + rawValue(section).toStdString());
        gallery::pages().push_back(gallery::Page {names.back().c_str(), [section] { return window(section); },
                                                  DashboardView::kDefaultWidth, DashboardView::kDefaultHeight,
                                                  {DashboardView::kMinimumWidth, DashboardView::kMinimumHeight}});
    }
    return true;
}();
const gallery::Registration windowBrowser(
    "dashboard-apps-browser",
    [] {
        DashboardView *view = window(DashboardSection::apps);
        if (auto *apps = qobject_cast<AppsView *>(view->page()))
            apps->list()->selectId(gallery::appId("firefox-esr"));
        return view;
    },
    DashboardView::kDefaultWidth, {DashboardView::kMinimumWidth, DashboardView::kMinimumHeight}, DashboardView::kDefaultHeight);
// Paused for a while: the sidebar's panel offers to resume, with the time the pause ends.
const gallery::Registration windowPaused(
    "dashboard-paused",
    [] { return window(DashboardSection::websites, true, {TrackingState::paused, wall(11, 18, 30), 5.5 * 3600}); },
    DashboardView::kDefaultWidth, {DashboardView::kMinimumWidth, DashboardView::kMinimumHeight}, DashboardView::kDefaultHeight);
const gallery::Registration windowSites("dashboard-websites", [] { return window(DashboardSection::websites); }, DashboardView::kDefaultWidth, {DashboardView::kMinimumWidth, DashboardView::kMinimumHeight}, DashboardView::kDefaultHeight);
const gallery::Registration windowBanner("dashboard-banner", [] { return window(DashboardSection::youtube, false); }, DashboardView::kDefaultWidth, {DashboardView::kMinimumWidth, DashboardView::kMinimumHeight}, DashboardView::kDefaultHeight);
// The activity database found damaged: the banner over the figures read, with a browser's banner
// below it; and a period of which nothing could be read.
const gallery::Registration windowDamaged(
    "dashboard-damaged",
    [] {
        DashboardView *view = window(DashboardSection::overview, true,
                                     {TrackingState::tracking, std::nullopt, 5.5 * 3600, SavingState::damaged});
        view->setPermissions(true, {{{QStringLiteral("chromium"), QStringLiteral("Chromium")}, AutomationStatus::notDetermined}});
        return view;
    },
    DashboardView::kDefaultWidth, {DashboardView::kMinimumWidth, DashboardView::kMinimumHeight}, DashboardView::kDefaultHeight);
const gallery::Registration windowDamagedEmpty(
    "dashboard-damaged-empty",
    [] {
        DashboardView *view = window(DashboardSection::timeline, true,
                                     {TrackingState::tracking, std::nullopt, 0, SavingState::damaged});
        if (auto *page = qobject_cast<TimelineView *>(view->page()))
            page->showReport(std::make_shared<const ActivityReport>(
                ActivityReport::empty(GalleryWorld::shared().store->period(), CalendarUnit::hour)));
        return view;
    },
    DashboardView::kDefaultWidth, {DashboardView::kMinimumWidth, DashboardView::kMinimumHeight}, DashboardView::kDefaultHeight);
// The timeline of a week and of a month in the window, searched: the first day that matches
// shows under the search field in the toolbar.
DashboardView *searchedTimeline(CalendarUnit period)
{
    DashboardView *view = window(DashboardSection::timeline);
    auto *page = qobject_cast<TimelineView *>(view->page());
    if (!page)
        return view;
    const Calendar calendar = Calendar::current();
    const std::vector<ActivitySession> sessions = sample::monthSessions(calendar, 6000);
    const DateInterval interval = *calendar.dateInterval(period, sample::monthStart(calendar) + 8 * 86400.0);
    page->setReport(std::make_shared<const ActivityReport>(ReportBuilder::build(
                        sessions, interval, CalendarUnit::day, calendar, Classification::from(Categorizer::Snapshot {}, {}))),
                    calendar);
    page->searchField()->setText(QStringLiteral("sorting"));
    return view;
}
const gallery::Registration timelineWeek("dashboard-timeline-week-search", [] { return searchedTimeline(CalendarUnit::weekOfYear); },
                                         DashboardView::kDefaultWidth, {DashboardView::kMinimumWidth, DashboardView::kMinimumHeight},
                                         DashboardView::kDefaultHeight);
const gallery::Registration timelineMonth("dashboard-timeline-month-search", [] { return searchedTimeline(CalendarUnit::month); },
                                          DashboardView::kDefaultWidth, {DashboardView::kMinimumWidth, DashboardView::kMinimumHeight},
                                          DashboardView::kDefaultHeight);
const gallery::Registration parts("dashboard-parts", partsPage, 760);
const gallery::Registration empty("dashboard-apps-empty", emptyApps, gallery::kDashboardContentWidth);

} // namespace
