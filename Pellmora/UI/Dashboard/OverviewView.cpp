#include "UI/Dashboard/OverviewView.h"

#include "Core/Fmt.h"
#include "Platform/LocaleDates.h"
#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Dashboard/PageKit.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Kit/WidgetSlot.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace pellmora {

namespace {

constexpr size_t kApps = 7;
constexpr size_t kSites = 7;
constexpr size_t kVideos = 6;
constexpr size_t kAlongside = 6;
constexpr size_t kProjects = 6;

template <typename T>
bool samePrefix(const std::vector<T> &a, const std::vector<T> &b, size_t n)
{
    const size_t na = std::min(a.size(), n);
    const size_t nb = std::min(b.size(), n);
    return na == nb && std::equal(a.begin(), a.begin() + qsizetype(na), b.begin());
}

double productivitySeconds(const ActivityReport &r, Productivity p)
{
    const auto it = r.productivity.find(p);
    return it == r.productivity.end() ? 0.0 : it->second;
}

QWidget *secondaryLine(const QString &text)
{
    auto *label = new TextLabel(text, Style::font(TextStyle::Callout), Tone::Secondary);
    label->setWrap(true);
    return label;
}

// A list of rows in a card's body, centred vertically with even spacing.
QWidget *rows(const QList<QWidget *> &widgets, int spacing)
{
    return stack(widgets, spacing);
}

} // namespace

struct OverviewView::Parts {
    WidgetSlot *stats = nullptr;
    WidgetSlot *activity = nullptr;
    WidgetSlot *categoriesAndApps = nullptr;
    WidgetSlot *sitesAndVideos = nullptr;
    WidgetSlot *alongside = nullptr;
    WidgetSlot *projects = nullptr;
    bool shownThumbnails = false;
    QPointer<ActivityChart> activityChart;
};

OverviewView::OverviewView(Navigate navigate, QWidget *parent)
    : OverviewView(noContext(), std::move(navigate), parent)
{
}

OverviewView::OverviewView(DashboardContext &context, QWidget *parent)
    : OverviewView(context,
                   [&context](DashboardSection s) {
                       if (context.navigate)
                           context.navigate(s);
                   },
                   parent)
{
    followThumbnailsSetting([this](bool show) { setShowThumbnails(show); });
}

OverviewView::OverviewView(DashboardContext &context, Navigate navigate, QWidget *parent)
    : DashboardPage(context, parent)
    , m_navigate(std::move(navigate))
    , m_report(std::make_shared<ActivityReport>())
    , m_calendar(Calendar::current())
    , m_parts(std::make_unique<Parts>())
{
    m_stack = new QStackedLayout(this);
    m_page = new ScrollPage;
    m_empty = new EmptyActivityView(tr("No activity yet"),
                                    tr("Use your computer as usual \u2014 apps, websites and videos will show up here "
                                       "within a few seconds. Websites and videos need your browser allowed in "
                                       "Settings \u203A Permissions."),
                                    QStringLiteral("chart.bar.xaxis"));
    m_stack->addWidget(m_page);
    m_stack->addWidget(m_empty);

    for (WidgetSlot **slot : {&m_parts->stats, &m_parts->activity, &m_parts->categoriesAndApps, &m_parts->sitesAndVideos,
                        &m_parts->alongside, &m_parts->projects}) {
        *slot = new WidgetSlot;
        m_page->column()->addWidget(*slot);
    }
    m_page->column()->addStretch(1);
    m_parts->stats->setWidget(makeStats());

    rebuild(true);
}

OverviewView::~OverviewView() = default;

void OverviewView::setReport(std::shared_ptr<const ActivityReport> report, RangeMode mode, Calendar calendar)
{
    m_report = report ? std::move(report) : std::make_shared<ActivityReport>();
    const bool modeChanged = mode != m_mode;
    m_mode = mode;
    m_calendar = std::move(calendar);
    rebuild(modeChanged);
}

void OverviewView::showReport(const std::shared_ptr<const ActivityReport> &report)
{
    const ReportStore *store = context().store;
    setReport(report, store ? store->mode() : m_mode, store ? store->currentCalendar() : Calendar::current());
}

void OverviewView::setShowThumbnails(bool show)
{
    if (show == m_showThumbnails)
        return;
    m_showThumbnails = show;
    rebuild(false);
}

void OverviewView::go(DashboardSection section)
{
    if (m_navigate)
        m_navigate(section);
}

bool OverviewView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

Card *OverviewView::card(const QString &title) const
{
    for (Card *c : m_page->body()->findChildren<Card *>())
        if (c->titleLabel() && c->titleLabel()->text() == title && c->isVisibleTo(m_page->body()))
            return c;
    return nullptr;
}

ActivityChart *OverviewView::activityChart() const
{
    return m_parts->activityChart;
}

QStringList OverviewView::cardTitles() const
{
    QStringList titles;
    for (Card *c : m_page->body()->findChildren<Card *>())
        if (c->titleLabel() && c->isVisibleTo(m_page->body()))
            titles << c->titleLabel()->text();
    return titles;
}

// ---- Texts

QString OverviewView::activeDetail(const ActivityReport &r, RangeMode mode, const Calendar &calendar)
{
    if (mode == RangeMode::day && r.firstActivity && r.lastActivity) {
        const auto time = [&](Timestamp t) {
            return LocaleDates::shortTime(calendar.local(t), QLocale(), calendar.timeZone());
        };
        return time(*r.firstActivity) + QStringLiteral(" \u2013 ") + time(*r.lastActivity);
    }
    const double days = double(std::max<qint64>(1, r.activeDays));
    return tr("avg %1 / active day").arg(Fmt::duration(r.total / days));
}

QString OverviewView::youtubeDetail(const ActivityReport &r)
{
    const auto shorts = size_t(std::count_if(r.videos.begin(), r.videos.end(), [](const VideoUsage &v) { return v.isShort; }));
    const size_t regular = r.videos.size() - shorts;
    QString text = regular == 1 ? tr("1 video") : tr("%1 videos").arg(regular);
    if (shorts > 0)
        text += QStringLiteral(" \u00B7 ") + (shorts == 1 ? tr("1 short") : tr("%1 shorts").arg(shorts));
    return text;
}

QString OverviewView::alongsideDetail(const ActivityReport &r)
{
    if (r.watchingTime + r.listeningTime > 0)
        return tr("%1 video \u00B7 %2 audio").arg(Fmt::duration(r.watchingTime), Fmt::duration(r.listeningTime));
    return tr("Nothing played on the side");
}

QString OverviewView::videoLine(const VideoUsage &v)
{
    if (v.alongside >= 60)
        return tr("%1 alongside \u00B7 last %2").arg(Fmt::duration(v.alongside), Fmt::lastSeen(v.lastWatched.toDateTime()));
    if (v.isShort)
        return tr("Short \u00B7 %1\u00D7").arg(v.views);
    return tr("%1\u00D7 \u00B7 last %2").arg(v.views).arg(Fmt::lastSeen(v.lastWatched.toDateTime()));
}

QString OverviewView::emptyYouTubeText(const ActivityReport &r)
{
    const double time = r.youtubeTime + r.youtubeAlongsideTime;
    if (time > 0)
        return tr("%1 on YouTube, but no videos opened.").arg(Fmt::duration(time));
    return tr("No YouTube videos watched.");
}

// ---- Parts

QWidget *OverviewView::makeStats()
{
    auto *grid = new QWidget;
    auto *layout = new AdaptiveGridLayout(148, 12, 12, grid);
    const struct {
        const char *title;
        const char *symbol;
    } cards[] = {
        {"Active Time", "clock"},      {"Productive", "bolt.fill"},
        {"Distracting", "flame.fill"}, {"Alongside", "rectangle.on.rectangle"},
        {"YouTube", "play.rectangle.fill"}, {"App Switches", "arrow.left.arrow.right"},
    };
    const QPalette pal = palette();
    const std::array<QColor, 6> tints{Style::accent(pal),
                                      Style::color(SystemColor::Green, pal),
                                      Style::color(SystemColor::Red, pal),
                                      Style::color(SystemColor::Teal, pal),
                                      Style::color(SystemColor::Red, pal),
                                      Style::color(SystemColor::Indigo, pal)};
    m_stats.clear();
    for (size_t i = 0; i < std::size(cards); ++i) {
        auto *card = new StatCard(tr(cards[i].title), QString(), QString(), QString::fromLatin1(cards[i].symbol), tints[i]);
        layout->addWidget(card);
        m_stats.append(card);
    }
    m_stats[3]->setToolTip(tr("Video on another screen or audio in the background while you worked. Not part of active time."));
    return grid;
}

void OverviewView::updateStats()
{
    const ActivityReport &r = *m_report;
    const double productive = productivitySeconds(r, Productivity::productive);
    const double distracting = productivitySeconds(r, Productivity::distracting);
    const QString ofActive = tr(" of active time");
    const std::array<std::pair<QString, QString>, 6> texts{{
        {Fmt::duration(r.total), activeDetail(r, m_mode, m_calendar)},
        {Fmt::duration(productive), Fmt::percent(productive, r.total) + ofActive},
        {Fmt::duration(distracting), Fmt::percent(distracting, r.total) + ofActive},
        {Fmt::duration(r.watchingTime + r.listeningTime), alongsideDetail(r)},
        {Fmt::duration(r.youtubeTime + r.youtubeAlongsideTime), youtubeDetail(r)},
        {QString::number(r.switches), Fmt::count(qint64(r.apps.size()), tr("1 app"), tr("%1 apps")) + QStringLiteral(" \u00B7 ")
             + Fmt::count(qint64(r.domains.size()), tr("1 site"), tr("%1 sites"))},
    }};
    for (size_t i = 0; i < texts.size(); ++i) {
        m_stats[qsizetype(i)]->valueLabel()->setText(texts[i].first);
        m_stats[qsizetype(i)]->detailLabel()->setText(texts[i].second);
        m_stats[qsizetype(i)]->detailLabel()->setVisible(true);
    }
}

QWidget *OverviewView::makeActivity()
{
    auto *chart = new ActivityChart(*m_report, m_calendar);
    chart->setFixedHeight(230);
    m_parts->activityChart = chart;
    return new Card(tr("Activity"), QStringLiteral("chart.bar.xaxis"), chart);
}

QWidget *OverviewView::makeCategoriesAndApps()
{
    const ActivityReport &r = *m_report;
    auto *categories = new Card(tr("Categories"), QStringLiteral("circle.hexagongrid"),
                                new CategoryBreakdown(r.categories, r.total));
    categories->setMaximumWidth(440);

    QList<QWidget *> appRows;
    const double largest = r.apps.empty() ? 1.0 : std::max(1e-9, r.apps.front().duration + r.apps.front().alongside);
    for (size_t i = 0; i < std::min(kApps, r.apps.size()); ++i) {
        const AppUsage &a = r.apps[i];
        std::optional<QString> subtitle = Fmt::split(a.duration, a.alongside);
        if (!subtitle && !a.items.empty())
            subtitle = a.items.front().title;
        appRows << new UsageRow(new AppIconView(a.bundleID, 28), a.name, subtitle, a.duration + a.alongside,
                                (a.duration + a.alongside) / largest, Style::categoryColor(a.category, palette()));
    }
    auto *apps = new Card(tr("Top Apps"), QStringLiteral("macwindow"), rows(appRows, 12),
                          new SeeAllButton([this] { go(DashboardSection::apps); }));
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(categories, 0, Qt::AlignTop);
    layout->addWidget(apps, 1, Qt::AlignTop);
    return row;
}

QWidget *OverviewView::makeSitesAndVideos()
{
    const ActivityReport &r = *m_report;
    QWidget *sitesBody = nullptr;
    if (r.domains.empty()) {
        sitesBody = secondaryLine(tr("No websites yet. Allow browser access in Settings \u203A Permissions to track tabs."));
    } else {
        QList<QWidget *> siteRows;
        const double largest = std::max(1e-9, r.domains.front().duration + r.domains.front().alongside);
        for (size_t i = 0; i < std::min(kSites, r.domains.size()); ++i) {
            const DomainUsage &d = r.domains[i];
            std::optional<QString> subtitle = Fmt::split(d.duration, d.alongside);
            if (!subtitle && !d.pages.empty())
                subtitle = d.pages.front().title;
            siteRows << new UsageRow(new SiteIconView(d.domain, 28), d.domain, subtitle, d.duration + d.alongside,
                                     (d.duration + d.alongside) / largest, Style::categoryColor(d.category, palette()));
        }
        sitesBody = rows(siteRows, 12);
    }
    auto *sites = new Card(tr("Top Websites"), QStringLiteral("globe"), sitesBody,
                           new SeeAllButton([this] { go(DashboardSection::websites); }));

    QWidget *videosBody = nullptr;
    if (r.videos.empty()) {
        videosBody = secondaryLine(emptyYouTubeText(r));
    } else {
        QList<QWidget *> videoRows;
        const std::vector<VideoUsage> videos = byFocusedTime(r.videos);
        for (size_t i = 0; i < std::min(kVideos, videos.size()); ++i) {
            const VideoUsage &v = videos[i];
            auto *line = new QWidget;
            auto *h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(10);
            h->addWidget(videoThumbnail(v.videoID, m_showThumbnails, 64), 0, Qt::AlignVCenter);
            auto *title = new TextLabel(v.title, Style::font(TextStyle::Body));
            title->setWrap(true);
            title->setMaximumLines(2);
            // In a narrow card the line goes on to a second line rather than being cut, broken
            // only between its pieces ("25m alongside ·" / "last Dec 16, 11:17 PM").
            QString pieces = videoLine(v).replace(u' ', QChar(0x00A0));
            pieces.replace(QStringLiteral("\u00A0\u00B7\u00A0"), QStringLiteral("\u00A0\u00B7 "));
            auto *detail = TextLabel::wrapped(pieces, Style::font(TextStyle::Caption), Tone::Secondary);
            detail->setMaximumLines(2);
            h->addWidget(stack({title, detail}, 2), 1, Qt::AlignVCenter);
            h->addSpacing(8);
            h->addWidget(new TextLabel(Fmt::duration(focusedTime(v)), Style::figures(Style::font(TextStyle::Body)),
                                       Tone::Secondary),
                         0, Qt::AlignVCenter);
            videoRows << line;
        }
        videosBody = rows(videoRows, 10);
    }
    auto *videos = new Card(tr("YouTube"), QStringLiteral("play.rectangle"), videosBody,
                            new SeeAllButton([this] { go(DashboardSection::youtube); }));
    return cardRow({sites, videos});
}

QWidget *OverviewView::makeAlongside()
{
    const ActivityReport &r = *m_report;
    if (r.alongsideItems.empty())
        return nullptr;
    QList<QWidget *> items;
    const size_t shown = std::min(kAlongside, r.alongsideItems.size());
    for (size_t i = 0; i < shown; ++i) {
        items << new AlongsideRow(r.alongsideItems[i], r.watchingTime + r.listeningTime);
        if (r.alongsideItems[i].id != r.alongsideItems[shown - 1].id)
            items << new Divider;
    }
    auto *note = new TextLabel(tr("Second screen & background audio \u2014 not counted in active time"),
                               Style::font(TextStyle::Caption), Tone::Secondary);
    return new Card(tr("Watched & listened alongside"), QStringLiteral("rectangle.on.rectangle"), rows(items, 0), note);
}

QWidget *OverviewView::makeProjects()
{
    const ActivityReport &r = *m_report;
    if (r.projects.empty())
        return nullptr;
    auto *grid = new QWidget;
    auto *layout = new AdaptiveGridLayout(10, 24, 12, grid);
    layout->setFixedColumns(2);
    const double longest = std::max(1e-9, r.projects.front().duration);
    for (size_t i = 0; i < std::min(kProjects, r.projects.size()); ++i) {
        const ProjectUsage &p = r.projects[i];
        QStringList apps;
        for (size_t a = 0; a < std::min<size_t>(3, p.apps.size()); ++a)
            apps << p.apps[a].title;
        auto *icon = new SymbolView(QStringLiteral("folder.fill"), 20);
        icon->setColor(Style::color(SystemColor::Blue, palette()));
        icon->setFixedWidth(28);
        layout->addWidget(new UsageRow(icon, p.name, apps.join(QStringLiteral(", ")), p.duration, p.duration / longest,
                                       Style::color(SystemColor::Blue, palette())));
    }
    return new Card(tr("Projects"), QStringLiteral("folder"), grid,
                    new SeeAllButton([this] { go(DashboardSection::projects); }));
}

void OverviewView::rebuild(bool force)
{
    const ActivityReport &r = *m_report;
    const bool empty = !(r.total > 0) && !(r.watchingTime + r.listeningTime > 0);
    if (empty)
        setEmptyPeriodTexts(m_empty, r, context());
    m_stack->setCurrentWidget(empty ? static_cast<QWidget *>(m_empty) : m_page);
    updateStats();

    const bool first = !m_shown;
    const ActivityReport &old = first ? r : *m_shown;
    const int scroll = m_page->verticalScrollBar()->value();
    if (first || force || old.interval != r.interval || old.granularity != r.granularity || !m_parts->activityChart)
        m_parts->activity->setWidget(makeActivity());
    else if (old.buckets != r.buckets)
        m_parts->activityChart->setReport(r, m_calendar); // in place: the pointed hour stays pointed
    if (first || force || old.categories != r.categories || old.total != r.total || !samePrefix(old.apps, r.apps, kApps))
        m_parts->categoriesAndApps->setWidget(makeCategoriesAndApps());
    if (first || force || !samePrefix(old.domains, r.domains, kSites) || old.videos != r.videos
        || old.youtubeTime != r.youtubeTime || old.youtubeAlongsideTime != r.youtubeAlongsideTime
        || m_parts->shownThumbnails != m_showThumbnails)
        m_parts->sitesAndVideos->setWidget(makeSitesAndVideos());
    if (first || force || !samePrefix(old.alongsideItems, r.alongsideItems, kAlongside)
        || old.watchingTime + old.listeningTime != r.watchingTime + r.listeningTime)
        m_parts->alongside->setWidget(makeAlongside());
    if (first || force || !samePrefix(old.projects, r.projects, kProjects))
        m_parts->projects->setWidget(makeProjects());
    m_parts->shownThumbnails = m_showThumbnails;
    m_shown = m_report;
    m_page->verticalScrollBar()->setValue(scroll);
}

} // namespace pellmora
