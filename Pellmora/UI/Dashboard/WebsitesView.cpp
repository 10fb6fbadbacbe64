#include "UI/Dashboard/WebsitesView.h"

#include "Analytics/ReportStore.h"
#include "Core/Categorizer.h"
#include "Core/Fmt.h"
#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsBadges.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Dashboard/DetailParts.h"
#include "UI/Kit/WidgetSlot.h"
#include "UI/Dashboard/DetailHeader.h"
#include "UI/Kit/FilterField.h"

#include <QHBoxLayout>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace pellmora {

// --- DomainDetailView

DomainDetailView::DomainDetailView(DashboardContext &context, QWidget *parent)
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
    column->addWidget(new Card(tr("When"), QStringLiteral("chart.bar"), m_chart));

    m_alongsideRows = new WidgetSlot;
    m_alongside = new Card(tr("Played alongside"), QStringLiteral("rectangle.on.rectangle"), m_alongsideRows);
    column->addWidget(m_alongside);

    m_pages = new FilteredItemsCard(tr("Pages"), QStringLiteral("doc.richtext"));
    column->addWidget(m_pages);
    column->addStretch(1);
}

QString DomainDetailView::appNames(const DetailParts::SessionRefs &sessions)
{
    // Code-point order, upper case before lower case, as the names were recorded.
    std::set<std::u16string> names;
    // Few distinct names among many sessions: each is converted once.
    QSet<QString> seen;
    for (size_t i = 0; i < sessions.size(); ++i)
        seen.insert(sessions.appName(i));
    for (const QString &name : std::as_const(seen))
        names.insert(name.toStdU16String());
    QStringList out;
    for (const std::u16string &n : names)
        out << QString::fromStdU16String(n);
    return out.join(QStringLiteral(", "));
}

QString DomainDetailView::emptyPagesText(double focused)
{
    return focused > 0 ? tr("No matches.") : tr("Only played alongside — never the focused tab.");
}

void DomainDetailView::showSite(const DomainUsage &site, const std::shared_ptr<const ActivityReport> &report)
{
    const bool sameSite = site.domain == m_domain;
    m_domain = site.domain;
    const QPalette pal = palette();
    const QColor tint = Style::categoryColor(site.category, pal);
    const DetailParts::SessionRefs sessions = DetailParts::sessions(
        *report, [&](const SessionList &list, size_t i) {
            const QString *domain = list.domain(i);
            return domain && *domain == site.domain;
        });

    if (!sameSite)
        m_header->setIcon(new SiteIconView(site.domain, 56));
    bool overridden = false;
    if (m_context.categorizer)
        overridden = m_context.categorizer->snapshot().domainOverrides.contains(site.domain);
    if (m_menuState != std::make_pair(site.category, overridden) || !sameSite) {
        m_menuState = std::make_pair(site.category, overridden);
        Categorizer *categorizer = m_context.categorizer;
        const QString domain = site.domain;
        auto *menu = new CategoryMenu(site.category, overridden, [categorizer, domain](std::optional<ActivityCategory> c) {
            if (categorizer)
                categorizer->setCategoryForDomain(c, domain);
        });
        menu->setAccessibleName(tr("Category"));
        m_header->setAccessory(menu);
    }
    DetailHeader::Content head;
    head.title = site.domain;
    head.duration = site.duration + site.alongside;
    head.total = report->total;
    head.stats = { Fmt::count(site.visits, tr("1 visit"), tr("%1 visits")),
                   Fmt::count(qint64(site.pages.size()), tr("1 page"), tr("%1 pages")), appNames(sessions) };
    head.note = Fmt::split(site.duration, site.alongside);
    m_header->setContent(head);

    DetailParts::showTrend(m_chart, sessions, *report, tint,
                           m_context.store ? m_context.store->currentCalendar() : Calendar::current());

    // Played alongside: the first fifteen, divided.
    std::vector<const AlongsideItem *> alongside;
    for (const AlongsideItem &item : report->alongsideItems)
        if (item.domain && *item.domain == site.domain)
            alongside.push_back(&item);
    m_alongside->setVisible(!alongside.empty());
    // The rows are made again only when what they show changed.
    size_t key = qHashMulti(0, site.alongside);
    for (const AlongsideItem *item : alongside)
        key = qHashMulti(key, *item);
    if (!alongside.empty() && (key != m_alongsideKey || !m_alongsideRows->widget())) {
        m_alongsideKey = key;
        auto *rows = new QWidget;
        auto *rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(0);
        const size_t shown = std::min<size_t>(kAlongsideRows, alongside.size());
        for (size_t i = 0; i < shown; ++i) {
            rowsLayout->addWidget(new AlongsideRow(*alongside[i], site.alongside));
            if (i + 1 < shown)
                rowsLayout->addWidget(new Divider);
        }
        m_alongsideRows->setWidget(rows);
    }

    FilteredItemsCard::Items pages;
    pages.items = site.pages;
    pages.total = site.duration;
    pages.countLabel = tr("visits");
    pages.showsLink = true;
    pages.emptyText = [focused = site.duration](bool) { return emptyPagesText(focused); };
    m_pages->setItems(std::move(pages));
}

// --- WebsitesView

WebsitesView::WebsitesView(DashboardContext &context, QWidget *parent)
    : DashboardPage(context, parent)
{
    setObjectName(QStringLiteral("websitesPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_empty = new EmptyActivityView(
        tr("No websites yet"),
        tr("Websites are read from the active tab in Chrome, Chromium, Brave, Edge, Vivaldi and Opera. If you use one "
           "of these, allow access in Settings › Permissions. Firefox and other browsers are followed by their window "
           "titles only, without addresses."),
        QStringLiteral("globe"));
    m_stack->addWidget(m_empty);

    m_split = new QSplitter(Qt::Horizontal);
    m_split->setChildrenCollapsible(false);
    auto *left = new QWidget;
    left->setMinimumWidth(260);
    left->setMaximumWidth(420);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    m_filter = new FilterField;
    auto *filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(8, 8, 8, 8);
    filterRow->addStretch(1);
    filterRow->addWidget(m_filter);
    filterRow->addStretch(1);
    leftLayout->addLayout(filterRow);
    m_list = new UsageListView(UsageListModel::Icon::site);
    m_list->setAccessibleName(tr("Websites"));
    leftLayout->addWidget(m_list, 1);
    m_split->addWidget(left);

    m_detailStack = new QStackedWidget;
    m_detailStack->setMinimumWidth(460);
    m_placeholder = new EmptyActivityView(tr("Select a website"), QString(), QStringLiteral("globe"));
    m_detailStack->addWidget(m_placeholder);
    m_split->addWidget(m_detailStack);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({ 320, 700 });
    m_stack->addWidget(m_split);

    connect(m_filter, &FilterField::textChanged, this, &WebsitesView::refilter);
    connect(m_list, &UsageListView::selectedIdChanged, this, &WebsitesView::showSelection);
}

std::vector<UsageListRow> WebsitesView::rows(const ActivityReport &report, const QString &filter)
{
    const QString needle = FilterField::trimmed(filter);
    std::vector<UsageListRow> out;
    out.reserve(report.domains.size());
    const double top = report.domains.empty() ? 1 : report.domains.front().duration + report.domains.front().alongside;
    for (const DomainUsage &d : report.domains) {
        if (!needle.isEmpty() && !FilterField::matches(d.domain, needle)
            && std::none_of(d.pages.begin(), d.pages.end(),
                            [&](const UsageItem &page) { return FilterField::matches(page.title, needle); }))
            continue;
        const double total = d.duration + d.alongside;
        out.push_back({ d.domain, d.domain, d.category, d.duration, d.alongside, top > 0 ? total / top : 0 });
    }
    return out;
}

bool WebsitesView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

void WebsitesView::showReport(const std::shared_ptr<const ActivityReport> &report)
{
    m_report = report;
    if (report->domains.empty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_stack->setCurrentWidget(m_split);
    refilter();
    if (!m_splitShown) {
        m_splitShown = true;
        if (!m_list->selectedId()) {
            // Its detail is shown below with the rest of the report, not a second time first.
            const QSignalBlocker once(m_list);
            m_list->selectId(report->domains.front().domain);
        }
    }
    showSelection();
}

void WebsitesView::refilter()
{
    if (m_report)
        m_list->setRows(rows(*m_report, m_filter->text()));
}

void WebsitesView::showSelection()
{
    const DomainUsage *site = nullptr;
    if (m_report && m_list->selectedId())
        for (const DomainUsage &d : m_report->domains)
            if (d.domain == *m_list->selectedId()) {
                site = &d;
                break;
            }
    if (!detailFor(m_detailStack, m_placeholder, m_detail, site ? &site->domain : nullptr, &DomainDetailView::domain,
                   [this] { return new DomainDetailView(context()); }))
        return;
    m_detail->showSite(*site, m_report);
    m_detailStack->setCurrentWidget(m_detail);
}

} // namespace pellmora
