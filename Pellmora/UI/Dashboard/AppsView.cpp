#include "UI/Dashboard/AppsView.h"

#include "Analytics/ReportStore.h"
#include "Core/Categorizer.h"
#include "Core/Fmt.h"
#include "Tracking/SystemInspectors.h"
#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsBadges.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Dashboard/DetailParts.h"
#include "UI/Kit/WidgetSlot.h"
#include "UI/Dashboard/DetailHeader.h"
#include "UI/Dashboard/PageKit.h"

#include <QHBoxLayout>
#include <QHash>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

namespace {

// The header's count: the application's sessions, or what it has when it was never in front,
// its plays alongside.
QString visitsText(const AppUsage &app, const DetailParts::SessionRefs &sessions)
{
    qint64 plays = 0;
    for (size_t i = 0; i < sessions.size(); ++i)
        plays += sessions.record(i).kind != SessionKind::focus;
    if (app.visits == 0 && plays > 0)
        return Fmt::count(plays, AppDetailView::tr("1 play alongside"), AppDetailView::tr("%1 plays alongside"));
    return Fmt::count(app.visits, AppDetailView::tr("1 session"), AppDetailView::tr("%1 sessions"));
}

} // namespace

// --- AppDetailView

AppDetailView::AppDetailView(DashboardContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new DetailScrollArea(this);
    layout->addWidget(m_scroll);
    QVBoxLayout *column = m_scroll->column();

    m_header = new DetailHeader(nullptr, nullptr);
    column->addWidget(m_header);

    m_chart = new WidgetSlot;
    m_chart->setFixedHeight(150);
    m_when = new Card(tr("When"), QStringLiteral("chart.bar"), m_chart);
    column->addWidget(m_when);

    m_sitesRows = new WidgetSlot;
    m_sites = new Card(tr("Websites"), QStringLiteral("globe"), m_sitesRows);
    column->addWidget(m_sites);

    m_alongsideList = new ExpandableList(0, 10, [](int) { return new QWidget; });
    m_alongside = new Card(tr("Played alongside"), QStringLiteral("rectangle.on.rectangle"), m_alongsideList);
    column->addWidget(m_alongside);

    m_items = new FilteredItemsCard(tr("Windows & Activity"), QStringLiteral("list.bullet"));
    column->addWidget(m_items);
    column->addStretch(1);
}

bool AppDetailView::isBrowser(const QString &bundleID)
{
    return BrowserInspector::scriptable().contains(bundleID) || BrowserInspector::titleOnly().contains(bundleID);
}

std::vector<AppDetailView::Site> AppDetailView::browserSites(const DetailParts::SessionRefs &sessions)
{
    std::vector<Site> sites;
    QHash<QString, size_t> at;
    for (size_t i = 0; i < sessions.size(); ++i) {
        const QString *domain = sessions.domain(i);
        if (!domain)
            continue;
        auto found = at.constFind(*domain);
        if (found == at.constEnd()) {
            found = at.insert(*domain, sites.size());
            sites.push_back({ *domain, 0, sessions.category(i) });
        }
        sites[*found].duration += sessions.duration(i);
    }
    std::stable_sort(sites.begin(), sites.end(), [](const Site &a, const Site &b) { return a.duration > b.duration; });
    return sites;
}

QString AppDetailView::emptyItemsText(bool filterEmpty, double focused)
{
    if (!filterEmpty)
        return tr("No matches.");
    if (focused > 0)
        // Focus time means its windows were seen: they had no titles, and no permission would
        // add any here.
        return tr("No window titles recorded.");
    return tr("Only played alongside — never the focused window.");
}

void AppDetailView::showApp(const AppUsage &app, const std::shared_ptr<const ActivityReport> &report)
{
    const bool sameApp = app.bundleID == m_bundleID;
    m_bundleID = app.bundleID;
    const QPalette pal = palette();
    const QColor tint = Style::categoryColor(app.category, pal);
    const bool browser = isBrowser(app.bundleID);
    const DetailParts::SessionRefs sessions =
        DetailParts::sessions(*report, [&](const SessionList &list, size_t i) { return list.bundleID(i) == app.bundleID; });

    // Header.
    if (!sameApp)
        m_header->setIcon(new AppIconView(app.bundleID, 56));
    const bool overridden = m_context.categorizer && m_context.categorizer->appOverride(app.bundleID).has_value();
    if (m_menuState != std::make_pair(app.category, overridden) || !sameApp) {
        m_menuState = std::make_pair(app.category, overridden);
        Categorizer *categorizer = m_context.categorizer;
        const QString id = app.bundleID;
        auto *menu = new CategoryMenu(app.category, overridden, [categorizer, id](std::optional<ActivityCategory> c) {
            if (categorizer)
                categorizer->setCategoryForApp(c, id);
        });
        menu->setAccessibleName(tr("Category"));
        m_header->setAccessory(menu);
    }
    DetailHeader::Content head;
    head.title = app.name;
    head.duration = app.duration + app.alongside;
    head.total = report->total;
    head.stats = { visitsText(app, sessions), app.bundleID };
    head.note = Fmt::split(app.duration, app.alongside);
    m_header->setContent(head);

    // When.
    DetailParts::showTrend(m_chart, sessions, *report, tint,
                           m_context.store ? m_context.store->currentCalendar() : Calendar::current());

    // Websites in a browser: the first ten.
    const std::vector<Site> sites = browser ? browserSites(sessions) : std::vector<Site>();
    m_sites->setVisible(!sites.empty());
    const std::vector<Site> shownSites(sites.begin(), sites.begin() + qsizetype(std::min<size_t>(10, sites.size())));
    if (m_sites->titleLabel())
        m_sites->titleLabel()->setText(tr("Websites in %1").arg(app.name));
    // The rows are made again only when what they show changed.
    if (!sites.empty() && (shownSites != m_shownSites || !m_sitesRows->widget())) {
        m_shownSites = shownSites;
        auto *rows = new QWidget;
        auto *rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(10);
        const double base = sites.front().duration;
        for (size_t i = 0; i < std::min<size_t>(10, sites.size()); ++i) {
            const Site &site = sites[i];
            rowsLayout->addWidget(new UsageRow(new SiteIconView(site.domain, 24), site.domain, std::nullopt,
                                               site.duration, base > 0 ? site.duration / base : 0,
                                               Style::categoryColor(site.category, pal)));
        }
        m_sitesRows->setWidget(rows);
    }

    // Played alongside.
    m_alongside->setVisible(!app.alongsideItems.empty());
    {
        const auto items = std::make_shared<const std::vector<UsageItem>>(app.alongsideItems);
        m_alongsideList->setItems(
            int(items->size()),
            [items, total = app.alongside, browser](int i) -> QWidget * {
                return new UsageItemRow((*items)[size_t(i)], total, tr("times"), browser);
            },
            DetailParts::rowKeys(*items, app.alongside, browser));
    }

    // Windows or pages.
    m_items->setTitle(browser ? tr("Pages") : tr("Windows & Activity"));
    FilteredItemsCard::Items items;
    items.items = app.items;
    items.total = app.duration;
    items.countLabel = tr("times");
    items.showsLink = browser;
    items.emptyText = [focused = app.duration](bool filterEmpty) { return emptyItemsText(filterEmpty, focused); };
    m_items->setItems(std::move(items));
}

// --- AppsView

AppsView::AppsView(DashboardContext &context, QWidget *parent)
    : DashboardPage(context, parent)
{
    setObjectName(QStringLiteral("appsPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_empty = new EmptyActivityView(
        tr("No activity yet"),
        tr("Use your computer as usual — apps, websites and videos will show up here within a few seconds."),
        QStringLiteral("chart.bar.xaxis"));
    m_stack->addWidget(m_empty);

    m_split = new QSplitter(Qt::Horizontal);
    m_split->setChildrenCollapsible(false);
    m_list = new UsageListView(UsageListModel::Icon::app);
    m_list->setAccessibleName(tr("Apps"));
    m_list->setMinimumWidth(260);
    m_list->setMaximumWidth(420);
    m_split->addWidget(m_list);
    m_detailStack = new QStackedWidget;
    m_detailStack->setMinimumWidth(460);
    m_placeholder = new EmptyActivityView(tr("Select an app"), QString(), QStringLiteral("macwindow"));
    m_detailStack->addWidget(m_placeholder);
    m_split->addWidget(m_detailStack);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({ 320, 700 });
    m_stack->addWidget(m_split);

    connect(m_list, &UsageListView::selectedIdChanged, this, &AppsView::showSelection);
}

std::vector<UsageListRow> AppsView::rows(const ActivityReport &report)
{
    std::vector<UsageListRow> out;
    out.reserve(report.apps.size());
    const double top = report.apps.empty() ? 0 : report.apps.front().duration + report.apps.front().alongside;
    for (const AppUsage &a : report.apps) {
        const double total = a.duration + a.alongside;
        out.push_back({ a.bundleID, a.name, a.category, a.duration, a.alongside, top > 0 ? total / top : 0 });
    }
    return out;
}

bool AppsView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

void AppsView::showReport(const std::shared_ptr<const ActivityReport> &report)
{
    m_report = report;
    if (report->apps.empty()) {
        setEmptyPeriodTexts(m_empty, *report, context());
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_stack->setCurrentWidget(m_split);
    m_list->setRows(rows(*report));
    if (!m_splitShown) {
        m_splitShown = true;
        if (!m_list->selectedId()) {
            // Its detail is shown below with the rest of the report, not a second time first.
            const QSignalBlocker once(m_list);
            m_list->selectId(report->apps.front().bundleID);
        }
    }
    showSelection();
}

void AppsView::showSelection()
{
    const AppUsage *app = nullptr;
    if (m_report && m_list->selectedId())
        for (const AppUsage &a : m_report->apps)
            if (a.bundleID == *m_list->selectedId()) {
                app = &a;
                break;
            }
    if (!detailFor(m_detailStack, m_placeholder, m_detail, app ? &app->bundleID : nullptr, &AppDetailView::bundleID,
                   [this] { return new AppDetailView(context()); }))
        return;
    m_detail->showApp(*app, m_report);
    m_detailStack->setCurrentWidget(m_detail);
}

} // namespace pellmora
