#include "UI/Dashboard/YouTubeView.h"

#include "Core/Fmt.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Dashboard/DetailParts.h"
#include "UI/Dashboard/PageKit.h"
#include "UI/Kit/FilterField.h"
#include "UI/Kit/SegmentedControl.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

namespace {

constexpr int kInitialVideos = 30;
constexpr int kInitialSearches = 15;

// "Short" on a pink capsule.
class ShortBadge : public QWidget {
public:
    ShortBadge()
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(text());
    }
    static QString text() { return tr("Short"); }
    static QFont font() { return Style::font(TextStyle::Caption2, QFont::DemiBold); }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(text()) + 10, m.height() + 2};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor pink = Style::color(SystemColor::Pink, palette());
        QColor fill = pink;
        fill.setAlphaF(0.15f);
        p.fillPath(Style::capsule(QRectF(rect())), fill);
        p.setFont(font());
        // The pink's text shade: it reads on its own faint fill in both appearances.
        p.setPen(Style::textColor(SystemColor::Pink, palette()));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

TextLabel *caption(const QString &text)
{
    return new TextLabel(text, Style::font(TextStyle::Caption), Tone::Secondary);
}

QString dot()
{
    return QStringLiteral("\u00B7");
}

} // namespace

// ---- VideoRow

VideoRow::VideoRow(const VideoUsage &video, bool showThumbnail, QWidget *parent)
    : QWidget(parent)
    , m_short(video.isShort)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    row->addWidget(videoThumbnail(video.videoID, showThumbnail, 120), 0, Qt::AlignVCenter);

    m_title = new TextLabel(video.title, Style::font(TextStyle::Body, QFont::Medium));
    m_title->setWrap(true);
    m_title->setMaximumLines(2);

    // The details flow on to a second line where the row is narrow, rather than being cut.
    m_details = new QWidget;
    m_detailsFlow = new FlowLayout(6, 2, m_details);
    if (video.isShort)
        m_detailsFlow->addWidget(new ShortBadge);
    m_detailsFlow->addWidget(caption(openedText(video.views)));
    if (video.alongside >= 1) {
        m_detailsFlow->addSeparator(caption(dot()));
        // The symbol and its text go together.
        auto *alongside = new QWidget;
        auto *pair = new QHBoxLayout(alongside);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(4);
        auto *symbol = new SymbolView(QStringLiteral("rectangle.on.rectangle"), 11);
        symbol->setTone(Tone::Secondary);
        auto *label = caption(tr("%1 alongside").arg(Fmt::duration(video.alongside)));
        const QString help = tr("Played on another screen or in the background while you worked");
        symbol->setToolTip(help);
        label->setToolTip(help);
        pair->addWidget(symbol);
        pair->addWidget(label);
        m_detailsFlow->addWidget(alongside);
    }
    m_detailsFlow->addSeparator(caption(dot()));
    m_detailsFlow->addWidget(caption(tr("first %1").arg(Fmt::lastSeen(video.firstWatched.toDateTime()))));
    m_detailsFlow->addSeparator(caption(dot()));
    m_detailsFlow->addWidget(caption(tr("last %1").arg(Fmt::lastSeen(video.lastWatched.toDateTime()))));

    row->addWidget(stack({m_title, m_details}, 5), 1, Qt::AlignVCenter);
    row->addSpacing(12);
    auto *link = new OpenLinkButton(video.url);
    if (link->isUsable())
        link->setAccessibleName(tr("Open video"));
    row->addWidget(link, 0, Qt::AlignVCenter);
    // Focused time only: what played alongside is in the details line.
    m_duration = new TextLabel(Fmt::duration(focusedTime(video)), Style::figures(Style::font(TextStyle::Body, QFont::DemiBold)));
    m_duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_duration->setMinimumWidth(56);
    row->addWidget(m_duration, 0, Qt::AlignVCenter);
}

QString VideoRow::openedText(qint64 views)
{
    return views == 1 ? tr("Opened once") : tr("Opened %1 times").arg(views);
}

QStringList VideoRow::detailTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_detailsFlow->count(); ++i) {
        QLayoutItem *item = m_detailsFlow->itemAt(i);
        QWidget *w = item->widget();
        if (!w || m_detailsFlow->isSeparator(item))
            continue;
        if (dynamic_cast<ShortBadge *>(w))
            texts << ShortBadge::text();
        else if (auto *label = qobject_cast<TextLabel *>(w))
            texts << label->text();
        else if (auto *label = w->findChild<TextLabel *>())
            texts << label->text();
    }
    return texts;
}

// ---- YouTubeView

QString YouTubeView::rawValue(Sort sort)
{
    return sort == Sort::watchTime ? QStringLiteral("Watch time") : QStringLiteral("Recent");
}

std::optional<YouTubeView::Sort> YouTubeView::sortFromRaw(const QString &raw)
{
    for (Sort s : {Sort::watchTime, Sort::recent})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

YouTubeView::YouTubeView(DashboardContext &context, QWidget *parent)
    : YouTubeView(parent, context)
{
    followThumbnailsSetting([this](bool show) { setShowThumbnails(show); });
}

YouTubeView::YouTubeView(QWidget *parent)
    : YouTubeView(parent, noContext())
{
}

YouTubeView::YouTubeView(QWidget *parent, DashboardContext &context)
    : DashboardPage(context, parent)
    , m_report(std::make_shared<ActivityReport>())
{
    m_stack = new QStackedLayout(this);
    m_page = new ScrollPage;
    m_empty = new EmptyActivityView(tr("No YouTube activity"),
                                    tr("Videos you watch on YouTube in Chrome, Chromium, Brave, Edge, Vivaldi or Opera "
                                       "show up here with how long you watched each one, once you allow access in "
                                       "Settings › Permissions."),
                                    QStringLiteral("play.rectangle"));
    m_stack->addWidget(m_page);
    m_stack->addWidget(m_empty);

    // The figures.
    auto *grid = new QWidget;
    auto *gridLayout = new AdaptiveGridLayout(170, 14, 14, grid);
    const struct {
        const char *title;
        const char *symbol;
        SystemColor tint;
    } figures[] = {
        {"Time on YouTube", "play.rectangle.fill", SystemColor::Red},
        {"Videos", "film", SystemColor::Orange},
        {"Shorts", "iphone", SystemColor::Pink},
        {"Browsing & Searching", "magnifyingglass", SystemColor::Purple},
    };
    for (const auto &f : figures) {
        auto *card = new StatCard(tr(f.title), QString(), QString(), QString::fromLatin1(f.symbol),
                                  Style::color(f.tint, palette()));
        // Four narrow tiles in the smallest window: a long title takes a second line.
        card->titleLabel()->setWrap(true);
        card->titleLabel()->setMaximumLines(2);
        gridLayout->addWidget(card);
        m_stats << card;
    }
    m_page->column()->addWidget(grid);

    // The videos, with the filter and the order in the card's header.
    auto *accessory = new QWidget;
    auto *controls = new QHBoxLayout(accessory);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(10);
    m_filter = new FilterField;
    controls->addWidget(m_filter);
    m_sortControl = new SegmentedControl(tr("Sort"), {tr("Watch time"), tr("Recent")});
    m_sortControl->setSelected(int(m_sort));
    controls->addWidget(m_sortControl);

    auto *videosBody = new QWidget;
    auto *videosLayout = new QVBoxLayout(videosBody);
    videosLayout->setContentsMargins(0, 0, 0, 0);
    m_videos = new ExpandableList(0, kInitialVideos, [](int) { return new QWidget; });
    m_videosNote = new TextLabel(QString(), Style::font(TextStyle::Callout), Tone::Secondary);
    videosLayout->addWidget(m_videos);
    videosLayout->addWidget(m_videosNote);
    m_page->column()->addWidget(new Card(tr("Videos"), QStringLiteral("play.rectangle.on.rectangle"), videosBody, accessory));

    m_searches = new ExpandableList(0, kInitialSearches, [](int) { return new QWidget; });
    m_searchesCard = new Card(tr("Searches"), QStringLiteral("magnifyingglass"), m_searches);
    m_page->column()->addWidget(m_searchesCard);
    m_page->column()->addStretch(1);

    connect(m_filter, &FilterField::textChanged, this, [this] { updateVideos(); });
    connect(m_sortControl, &SegmentedControl::picked, this, [this](int id) { setSort(Sort(id)); });
    refresh();
}

YouTubeView::~YouTubeView() = default;

void YouTubeView::setReport(std::shared_ptr<const ActivityReport> report)
{
    m_report = report ? std::move(report) : std::make_shared<ActivityReport>();
    refresh();
}

void YouTubeView::setShowThumbnails(bool show)
{
    if (show == m_showThumbnails)
        return;
    m_showThumbnails = show;
    m_shownVideos.clear(); // the rows are made again with or without their pictures
    updateVideos();
}

void YouTubeView::setSort(Sort sort)
{
    m_sortControl->setSelected(int(sort));
    if (sort == m_sort)
        return;
    m_sort = sort;
    updateVideos();
}

QString YouTubeView::filter() const
{
    return m_filter->text();
}

void YouTubeView::setFilter(const QString &text)
{
    m_filter->setText(text);
    updateVideos();
}

QToolButton *YouTubeView::sortButton(Sort sort) const
{
    return m_sortControl->segment(int(sort));
}

bool YouTubeView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

std::vector<VideoUsage> YouTubeView::sortedVideos() const
{
    const QString needle = FilterField::trimmed(m_filter->text());
    std::vector<VideoUsage> videos;
    for (const VideoUsage &v : byFocusedTime(m_report->videos))
        if (needle.isEmpty() || FilterField::matches(v.title, needle))
            videos.push_back(v);
    if (m_sort == Sort::recent)
        std::stable_sort(videos.begin(), videos.end(),
                         [](const VideoUsage &a, const VideoUsage &b) { return a.lastWatched > b.lastWatched; });
    return videos;
}

void YouTubeView::refresh()
{
    const ActivityReport &r = *m_report;
    m_stack->setCurrentWidget(r.youtubeTime + r.youtubeAlongsideTime > 0 ? static_cast<QWidget *>(m_page) : m_empty);
    updateStats();
    updateVideos();
    updateSearches();
}

void YouTubeView::updateStats()
{
    const ActivityReport &r = *m_report;
    const double yt = r.youtubeTime;
    const double along = r.youtubeAlongsideTime;
    double all = 0, shortTime = 0;
    qint64 shorts = 0;
    for (const VideoUsage &v : r.videos) {
        all += focusedTime(v);
        if (v.isShort) {
            ++shorts;
            shortTime += focusedTime(v);
        }
    }
    const qint64 searches = qint64(r.youtubeSearches.size());
    const QString texts[4][2] = {
        {Fmt::duration(yt + along),
         Fmt::split(yt, along).value_or(Fmt::percent(yt, r.total) + tr(" of active time"))},
        {QString::number(qint64(r.videos.size()) - shorts), tr("watched %1").arg(Fmt::duration(all - shortTime))},
        {QString::number(shorts), tr("watched %1").arg(Fmt::duration(shortTime))},
        // Time in front of the site's other pages: a video that played alongside was watched
        // or heard, not browsed, whether or not it was seen in front as well.
        {Fmt::duration(std::max(0.0, yt - all)), searches == 1 ? tr("1 search") : tr("%1 searches").arg(searches)},
    };
    for (int i = 0; i < 4; ++i) {
        m_stats[i]->valueLabel()->setText(texts[i][0]);
        m_stats[i]->detailLabel()->setText(texts[i][1]);
        m_stats[i]->detailLabel()->setVisible(true);
    }
}

void YouTubeView::updateVideos()
{
    std::vector<VideoUsage> videos = sortedVideos();
    if (videos != m_shownVideos || m_videos->count() != int(videos.size())) {
        m_shownVideos = videos;
        const bool thumbnails = m_showThumbnails;
        auto shared = std::make_shared<const std::vector<VideoUsage>>(std::move(videos));
        m_videos->setItems(
            int(shared->size()),
            [shared, thumbnails](int i) -> QWidget * { return new VideoRow((*shared)[size_t(i)], thumbnails); },
            DetailParts::rowKeys(*shared, thumbnails));
    }
    const bool none = m_shownVideos.empty();
    m_videos->setVisible(!none);
    m_videosNote->setVisible(none);
    if (none)
        m_videosNote->setText(m_filter->text().isEmpty() ? tr("You browsed YouTube but didn't open a video.")
                                                         : tr("No matches."));
}

void YouTubeView::updateSearches()
{
    const ActivityReport &r = *m_report;
    m_searchesCard->setVisible(!r.youtubeSearches.empty());
    m_shownSearches = r.youtubeSearches;
    const double total = r.youtubeTime + r.youtubeAlongsideTime;
    auto items = std::make_shared<const std::vector<UsageItem>>(r.youtubeSearches);
    // Keyed rows: a search whose row would look the same is kept.
    m_searches->setItems(
        int(items->size()),
        [items, total](int i) -> QWidget * { return new UsageItemRow((*items)[size_t(i)], total, tr("times"), true); },
        DetailParts::rowKeys(*items, total));
}

} // namespace pellmora
