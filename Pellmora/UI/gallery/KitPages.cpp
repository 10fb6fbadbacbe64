// The kit's own gallery pages: components, charts, day strips, rows, the empty state and every
// symbol, over a fixture week.
#include "UI/gallery/Gallery.h"
#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Kit/ComponentsBadges.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <map>

using namespace pellmora;

namespace {

// An empty page with the gallery's margins.
std::pair<QWidget *, QVBoxLayout *> newPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    return {page, layout};
}

QWidget *section(const QString &title, QWidget *content)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new TextLabel(title, Style::font(TextStyle::Caption, QFont::DemiBold), Tone::Secondary));
    layout->addWidget(content);
    return box;
}

QWidget *row(std::initializer_list<QWidget *> widgets, int spacing = 12)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *w : widgets)
        layout->addWidget(w, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return box;
}

QWidget *componentsPage()
{
    auto [page, layout] = newPage();

    auto *stats = new QWidget;
    auto *statRow = new QHBoxLayout(stats);
    statRow->setContentsMargins(0, 0, 0, 0);
    statRow->setSpacing(12);
    statRow->addWidget(new StatCard(QStringLiteral("Active today"), QStringLiteral("5h 42m"), QStringLiteral("1h 10m more than yesterday"),
                                    QStringLiteral("clock"), Style::color(SystemColor::Blue, Style::isDark(QApplication::palette()))));
    statRow->addWidget(new StatCard(QStringLiteral("Memory"), QStringLiteral("11.8 GB"), std::nullopt,
                                    QStringLiteral("memorychip"), Style::color(SystemColor::Purple, Style::isDark(QApplication::palette()))));
    statRow->addWidget(new StatCard(QStringLiteral("Read speed"), QStringLiteral("2,345.6 MB/s"), QStringLiteral("a long figure shrinks before it is cut"),
                                    QStringLiteral("internaldrive"), Style::color(SystemColor::Orange, Style::isDark(QApplication::palette()))));
    layout->addWidget(section(QStringLiteral("StatCard"), stats));

    auto *note = new ChartNote(QStringLiteral("Each row is one day, running left to right through the hours. A coloured block is a stretch when you were actively using something, and its colour is the kind of activity (key below). Empty space means you were away or idle."));
    auto *card = new Card(QStringLiteral("Top applications"), QStringLiteral("square.stack.3d.up"), note, new SeeAllButton({}));
    layout->addWidget(section(QStringLiteral("Card with ChartNote and SeeAllButton"), card));

    auto *plain = new Card(QStringLiteral("<b>x</b> — outside text stays plain"), std::nullopt,
                           new TextLabel(QStringLiteral("Card without a symbol"), Style::font(TextStyle::Callout), Tone::Secondary));
    layout->addWidget(plain);

    auto *pills = row({});
    auto *pillLayout = static_cast<QHBoxLayout *>(pills->layout());
    for (ActivityCategory c : allActivityCategories)
        pillLayout->insertWidget(pillLayout->count() - 1, new CategoryPill(c));
    layout->addWidget(section(QStringLiteral("CategoryPill"), pills));

    layout->addWidget(section(QStringLiteral("AlongsideBadge and CategoryMenu"),
                              row({new AlongsideBadge(SessionKind::focus), new AlongsideBadge(SessionKind::watching),
                                   new AlongsideBadge(SessionKind::listening),
                                   new CategoryMenu(ActivityCategory::work, true, {})})));

    layout->addWidget(section(QStringLiteral("SiteIconView and AppIconView"),
                              row({new SiteIconView(QStringLiteral("github.com"), 32), new SiteIconView(QStringLiteral("youtube.com"), 32),
                                   new SiteIconView(QStringLiteral("docs.qt.io"), 32), new SiteIconView(QStringLiteral("9gag.com"), 32),
                                   new SiteIconView(QStringLiteral("wikipedia.org"), 24), new SiteIconView(QStringLiteral("news.ycombinator.com"), 24),
                                   new AppIconView(gallery::appId("not-installed"), 32)})));

    auto *list = new ExpandableList(240, 4, [](int i) {
        auto *label = new TextLabel(QStringLiteral("Row %1").arg(i + 1), Style::font(TextStyle::Body));
        label->setContentsMargins(0, 6, 0, 6);
        label->setMinimumHeight(28);
        return label;
    });
    layout->addWidget(section(QStringLiteral("ExpandableList"), CardFrame::wrap(list)));
    list->setContentsMargins(12, 8, 12, 8);

    layout->addWidget(row({new CreditLine}));
    return page;
}

// ---- A fixture week of activity

struct Fixture {
    Calendar calendar = Calendar(QTimeZone::systemTimeZone());
    ActivityReport day;
    ActivityReport week;
};

// The Linux ids of the fixture's applications, by their names.
const char *linuxId(const char *app)
{
    static const std::map<QString, const char *> ids = {
        {QStringLiteral("Thunderbird"), "thunderbird"}, {QStringLiteral("Code"), "code"},
        {QStringLiteral("LibreOffice"), "libreoffice-writer"}, {QStringLiteral("Firefox"), "firefox-esr"},
        {QStringLiteral("Terminal"), "org.gnome.Terminal"}, {QStringLiteral("Files"), "org.gnome.Nautilus"},
        {QStringLiteral("Spotify"), "spotify"}};
    const auto it = ids.find(QString::fromLatin1(app));
    return it == ids.end() ? app : it->second;
}

ClassifiedSession fixtureSession(qint64 id, Timestamp start, double minutes, ActivityCategory category, const char *app,
                                 const char *title, std::optional<QString> domain = std::nullopt, SessionKind kind = SessionKind::focus)
{
    ClassifiedSession s;
    s.id = id;
    s.start = start;
    s.end = start + minutes * 60;
    s.bundleID = gallery::appId(linuxId(app));
    s.appName = QString::fromLatin1(app);
    s.title = QString::fromUtf8(title);
    s.domain = domain;
    s.category = category;
    s.kind = kind;
    return s;
}

void fillBuckets(ActivityReport &r, const Calendar &calendar)
{
    std::map<std::pair<double, int>, double> sums;
    std::map<int, double> categories;
    for (const ClassifiedSession &s : r.sessions) {
        Timestamp t = s.start;
        while (t < s.end) {
            const auto period = calendar.dateInterval(r.granularity, t);
            const Timestamp end = std::min(period->end, s.end);
            sums[{period->start.secondsSince1970(), int(s.category)}] += end - t;
            t = end;
        }
        categories[int(s.category)] += s.duration();
        r.total += s.duration();
    }
    for (const auto &[key, duration] : sums)
        r.buckets.push_back({Timestamp::fromSecondsSince1970(key.first), ActivityCategory(key.second), duration});
    for (const auto &[category, duration] : categories)
        r.categories.push_back({ActivityCategory(category), duration});
    std::sort(r.categories.begin(), r.categories.end(), [](const auto &a, const auto &b) { return a.duration > b.duration; });
}

Fixture makeFixture()
{
    Fixture f;
    const Calendar &cal = f.calendar;
    const Timestamp monday = cal.startOfDay(Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 7), QTime(12, 0))));
    using C = ActivityCategory;
    qint64 id = 1;
    std::vector<ClassifiedSession> all;
    std::vector<ClassifiedSession> alongside;
    for (int d = 0; d < 5; ++d) {
        const Timestamp day = *cal.adding(CalendarUnit::day, d, monday);
        const double shift = (d % 3) * 20;
        all.push_back(fixtureSession(id++, day + (8 * 60 + 40 + shift) * 60, 25, C::communication, "Thunderbird", "Inbox — 3 unread"));
        all.push_back(fixtureSession(id++, day + (9 * 60 + 10 + shift) * 60, 110 - d * 8, C::development, "Code", "ChartModels.cpp — pellmora"));
        all.push_back(fixtureSession(id++, day + (11 * 60 + 5) * 60, 35, C::work, "LibreOffice", "Quarterly plan.odt"));
        all.push_back(fixtureSession(id++, day + (11 * 60 + 45) * 60, 20, C::learning, "Firefox", "Qt Documentation", QStringLiteral("doc.qt.io")));
        all.push_back(fixtureSession(id++, day + (13 * 60 + 30) * 60, 15 + d * 4, C::social, "Firefox", "Mastodon", QStringLiteral("mastodon.social")));
        all.push_back(fixtureSession(id++, day + (14 * 60) * 60, 95, C::development, "Terminal", "cmake --build build"));
        all.push_back(fixtureSession(id++, day + (16 * 60 + 10) * 60, 30 + d * 6, C::entertainment, "Firefox", "Conference talk", QStringLiteral("youtube.com")));
        all.push_back(fixtureSession(id++, day + (17 * 60) * 60, 12, C::other, "Files", "Downloads"));
        if (d % 2 == 0)
            alongside.push_back(fixtureSession(id++, day + (14 * 60 + 10) * 60, 70, C::entertainment, "Spotify", "Focus playlist",
                                               std::nullopt, SessionKind::listening));
    }
    f.week = ActivityReport::empty(*cal.dateInterval(CalendarUnit::weekOfYear, monday), CalendarUnit::day);
    f.week.sessions = all;
    f.week.alongsideSessions = alongside;
    fillBuckets(f.week, cal);

    const Timestamp tuesday = *cal.adding(CalendarUnit::day, 1, monday);
    f.day = ActivityReport::empty(*cal.dateInterval(CalendarUnit::day, tuesday), CalendarUnit::hour);
    for (const ClassifiedSession &s : all)
        if (cal.startOfDay(s.start) == tuesday)
            f.day.sessions.push_back(s);
    for (const ClassifiedSession &s : alongside)
        if (cal.startOfDay(s.start) == tuesday)
            f.day.alongsideSessions.push_back(s);
    fillBuckets(f.day, cal);
    return f;
}

QWidget *padded(QWidget *content, int padding = 16)
{
    auto *frame = new CardFrame(12);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(content);
    return frame;
}

QWidget *chartsPage()
{
    const Fixture f = makeFixture();
    auto [page, layout] = newPage();

    auto *bar = new CategoryStackBar(f.week.categories, f.week.total);
    bar->setFixedHeight(8);
    layout->addWidget(section(QStringLiteral("CategoryStackBar"), bar));
    layout->addWidget(new Card(QStringLiteral("Categories"), QStringLiteral("circle.hexagongrid"),
                               new CategoryBreakdown(f.week.categories, f.week.total)));

    auto *dayChart = new ActivityChart(f.day, f.calendar);
    dayChart->setFixedHeight(230);
    dayChart->setHovered(f.day.interval.start + 9.5 * 3600);
    layout->addWidget(new Card(QStringLiteral("Today by hour"), QStringLiteral("chart.bar.xaxis"), dayChart));

    auto *weekChart = new ActivityChart(f.week, f.calendar);
    weekChart->setFixedHeight(230);
    layout->addWidget(new Card(QStringLiteral("This week"), QStringLiteral("chart.bar"), weekChart));

    const SessionList trend = f.week.sessions.filtered(
        [](const SessionList &list, size_t i) { return list.appName(i) == QLatin1String("Code"); });
    auto *trendChart = new UsageTrendChart(trend, f.week, Style::color(SystemColor::Blue, Style::isDark(QApplication::palette())), f.calendar);
    trendChart->setFixedHeight(150);
    layout->addWidget(new Card(QStringLiteral("Code over the week"), QStringLiteral("chart.xyaxis.line"), trendChart));
    return page;
}

QWidget *stripsPage()
{
    const Fixture f = makeFixture();
    auto [page, layout] = newPage();
    auto *week = new DayStripsView(f.week, 92, f.calendar);
    layout->addWidget(padded(week));
    auto *day = new DayStripsView(f.day, 92, f.calendar);
    layout->addWidget(padded(day));
    // Point at a block of the single day, as a user would.
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(760, page->heightForWidth(760) > 0 ? page->heightForWidth(760) : page->sizeHint().height());
    page->show();
    QApplication::processEvents();
    const double w = day->strips(0)[0]->width();
    day->pointerMoved(0, false, w * 0.2, w);
    return page;
}

QWidget *rowsPage()
{
    const Fixture f = makeFixture();
    auto [page, layout] = newPage();
    const bool dark = Style::isDark(QApplication::palette());

    auto *ranking = new QWidget;
    auto *rankingLayout = new QVBoxLayout(ranking);
    rankingLayout->setContentsMargins(0, 0, 0, 0);
    rankingLayout->setSpacing(12);
    rankingLayout->addWidget(new UsageRow(new AppIconView(gallery::appId("code"), 28), QStringLiteral("Code"),
                                          QStringLiteral("ChartModels.cpp — pellmora"), 3 * 3600 + 25 * 60, 1.0,
                                          Style::categoryColor(ActivityCategory::development, dark)));
    rankingLayout->addWidget(new UsageRow(new SiteIconView(QStringLiteral("youtube.com"), 28), QStringLiteral("youtube.com"),
                                          std::nullopt, 48 * 60, 0.23, Style::categoryColor(ActivityCategory::entertainment, dark)));
    rankingLayout->addWidget(new UsageRow(new SiteIconView(QStringLiteral("doc.qt.io"), 28),
                                          QStringLiteral("A very long website title that does not fit the row and ends in an ellipsis"),
                                          QString(), 90, 0.0, Style::categoryColor(ActivityCategory::learning, dark)));
    layout->addWidget(new Card(QStringLiteral("Top applications and sites"), QStringLiteral("square.stack.3d.up"), ranking,
                               new SeeAllButton({})));

    UsageItem page1{QStringLiteral("p1"), QStringLiteral("QPainter Class | Qt GUI 6.4"), QStringLiteral("doc.qt.io/qt-6/qpainter.html"),
                    QStringLiteral("https://doc.qt.io/qt-6/qpainter.html"), 2460, 7, Timestamp::now() - 600};
    UsageItem page2{QStringLiteral("p2"), QStringLiteral("<b>Not bold</b> — a title is shown as written"), std::nullopt,
                    QStringLiteral("file:///etc/passwd"), 300, 1, Timestamp::now() - 86400 * 2};
    AlongsideItem music{QStringLiteral("a1"), SessionKind::listening, gallery::appId("spotify"), QStringLiteral("Spotify"),
                        QString(), std::nullopt, std::nullopt, 5400, Timestamp::now() - 1200};
    AlongsideItem video{QStringLiteral("a2"), SessionKind::watching, gallery::appId("firefox-esr"), QStringLiteral("Firefox ESR"),
                        QStringLiteral("Conference talk: painting fast charts"), QStringLiteral("https://www.youtube.com/watch?v=abc"),
                        QStringLiteral("youtube.com"), 1800, Timestamp::now() - 3600};
    auto *items = new QWidget;
    auto *itemsLayout = new QVBoxLayout(items);
    itemsLayout->setContentsMargins(0, 0, 0, 0);
    itemsLayout->setSpacing(0);
    itemsLayout->addWidget(new UsageItemRow(page1, 10800, QStringLiteral("visits"), true));
    itemsLayout->addWidget(new Divider);
    itemsLayout->addWidget(new UsageItemRow(page2, 10800, QStringLiteral("visit"), true));
    itemsLayout->addWidget(new Divider);
    itemsLayout->addWidget(new AlongsideRow(video, 10800));
    itemsLayout->addWidget(new Divider);
    itemsLayout->addWidget(new AlongsideRow(music, 10800));
    layout->addWidget(new Card(QStringLiteral("Pages and media"), QStringLiteral("doc.text"), items));
    return page;
}

QWidget *emptyPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new EmptyActivityView(QStringLiteral("No activity yet"),
                                            QStringLiteral("Pellmora records what you use while it runs. Come back after using your computer for a while."),
                                            QStringLiteral("chart.bar")));
    return page;
}

// Every symbol with its name, to judge the glyph choices at a glance.
QWidget *symbolsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    const QStringList names = Symbol::names();
    const int columns = 3;
    for (int i = 0; i < names.size(); ++i) {
        auto *cell = new QWidget;
        auto *h = new QHBoxLayout(cell);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(new SymbolView(names[i], 22));
        h->addWidget(new TextLabel(names[i], Style::font(TextStyle::Caption), Tone::Secondary), 1);
        grid->addWidget(cell, i / columns, i % columns);
    }
    return page;
}

const gallery::Registration components("components", componentsPage);
const gallery::Registration charts("charts", chartsPage);
const gallery::Registration strips("strips", stripsPage);
const gallery::Registration rows("rows", rowsPage);
const gallery::Registration empty("empty", emptyPage);
const gallery::Registration symbols("symbols", symbolsPage, 1000);

} // namespace
