#include "UI/Dashboard/ProjectsView.h"

#include "Core/Fmt.h"
#include "Core/ProjectDetection.h"
#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Dashboard/PageKit.h"
#include "UI/Dashboard/DetailHeader.h"
#include "UI/Kit/FilterField.h"
#include "UI/Kit/ProjectRulesEditor.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellmora {

namespace {

constexpr int kInitialItems = 25;

QColor blue(const QPalette &palette)
{
    return Style::color(SystemColor::Blue, palette);
}

// The header's icon: a large blue folder in a 56-point frame.
class FolderBadge : public QWidget {
public:
    FolderBadge() { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box((width() - 40) / 2.0, (height() - 40) / 2.0, 40, 40);
        // The gradient look: the symbol drawn into a mask filled with the tint's gradient.
        QPixmap glyph = Symbol::pixmap(QStringLiteral("folder.fill"), Qt::black, 40, devicePixelRatioF());
        QPixmap filled(glyph.size());
        filled.setDevicePixelRatio(glyph.devicePixelRatio());
        filled.fill(Qt::transparent);
        {
            QPainter f(&filled);
            f.drawPixmap(0, 0, glyph);
            f.setCompositionMode(QPainter::CompositionMode_SourceIn);
            f.fillRect(QRectF(0, 0, 40, 40), Style::gradient(blue(palette()), QRectF(0, 0, 40, 40)));
        }
        p.drawPixmap(box.topLeft(), filled);
    }
};

} // namespace

// ---- ProjectListModel

ProjectListModel::ProjectListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ProjectListModel::setProjects(const std::vector<ProjectUsage> &projects)
{
    std::vector<std::pair<QString, double>> rows;
    rows.reserve(projects.size());
    for (const ProjectUsage &p : projects)
        rows.emplace_back(p.name, p.duration);
    bool sameNames = rows.size() == m_rows.size();
    for (size_t i = 0; sameNames && i < rows.size(); ++i)
        sameNames = rows[i].first == m_rows[i].first;
    if (sameNames) {
        if (rows != m_rows) {
            m_rows = std::move(rows);
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        }
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int ProjectListModel::rowOf(const QString &name) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].first == name)
            return int(i);
    return -1;
}

int ProjectListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProjectListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const auto &[name, seconds] = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return name;
    case Qt::AccessibleTextRole:
        return name + QStringLiteral(", ") + Fmt::duration(seconds);
    case DurationRole:
        return seconds;
    case FractionRole:
        return seconds / std::max(1e-9, m_rows.front().second);
    default:
        return {};
    }
}

// ---- ProjectRowDelegate

QSize ProjectRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {260, qRound(Style::scaled(44))};
}

void ProjectRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &pal = option.palette;
    const QColor primary = selected ? pal.color(QPalette::HighlightedText) : Style::label(pal);
    const QColor secondary = selected ? pal.color(QPalette::HighlightedText) : Style::secondaryLabel(pal);
    const QRect r = option.rect.adjusted(10, 4, -10, -4);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const int icon = qRound(Style::scaled(18));
    Symbol::paint(*p, QRectF(r.left() + (26 - icon) / 2.0, r.center().y() - icon / 2.0, icon, icon),
                  QStringLiteral("folder.fill"), selected ? primary : blue(pal));
    const int x = r.left() + 26 + 10;
    const QFont nameFont = Style::font(TextStyle::Body);
    const QFont durationFont = Style::figures(Style::font(TextStyle::Body));
    const QString duration = Fmt::duration(index.data(ProjectListModel::DurationRole).toDouble());
    const int durationWidth = QFontMetrics(durationFont).horizontalAdvance(duration);
    const int lineHeight = QFontMetrics(nameFont).height();
    const int top = r.center().y() - (lineHeight + 4 + UsageBar::kHeight) / 2;
    p->setFont(durationFont);
    p->setPen(secondary);
    p->drawText(QRect(r.right() - durationWidth, top, durationWidth + 1, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                duration);
    p->setFont(nameFont);
    p->setPen(primary);
    const int nameRoom = std::max(0, r.right() - durationWidth - 8 - x);
    p->drawText(QRect(x, top, nameRoom, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(nameFont).elidedText(index.data(ProjectListModel::NameRole).toString(), Qt::ElideRight, nameRoom));
    // The bar, as the kit's usage bar draws it.
    const QRectF track(x, top + lineHeight + 4, r.right() - x, UsageBar::kHeight);
    p->setPen(Qt::NoPen);
    p->fillPath(Style::capsule(track), Style::primary(pal, selected ? 0.25 : 0.08));
    const double filled = UsageBar::filledWidth(index.data(ProjectListModel::FractionRole).toDouble(), track.width());
    p->fillPath(Style::capsule(QRectF(track.left(), track.top(), filled, track.height())), selected ? primary : blue(pal));
    p->restore();
}

// ---- ProjectDetailView

ProjectDetailView::ProjectDetailView(const ProjectUsage &project, std::shared_ptr<const ActivityReport> report,
                                     QWidget *parent)
    : QWidget(parent)
    , m_project(project)
    , m_report(std::move(report))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new ScrollPage;
    layout->addWidget(m_page);

    m_header = new DetailHeader(new FolderBadge, nullptr);
    m_page->column()->addWidget(m_header);

    m_whenCard = new Card(tr("When"), QStringLiteral("chart.bar"), new QWidget);
    m_page->column()->addWidget(m_whenCard);

    m_appsBody = new QWidget;
    auto *appsLayout = new QVBoxLayout(m_appsBody);
    appsLayout->setContentsMargins(0, 0, 0, 0);
    appsLayout->setSpacing(10);
    m_appsCard = new Card(tr("Apps used"), QStringLiteral("macwindow"), m_appsBody);
    m_page->column()->addWidget(m_appsCard);

    m_filter = new FilterField;
    auto *itemsBody = new QWidget;
    auto *itemsLayout = new QVBoxLayout(itemsBody);
    itemsLayout->setContentsMargins(0, 0, 0, 0);
    m_items = new ExpandableList(0, kInitialItems, [](int) { return new QWidget; });
    m_noMatch = new TextLabel(tr("No matches."), Style::font(TextStyle::Callout), Tone::Secondary);
    itemsLayout->addWidget(m_items);
    itemsLayout->addWidget(m_noMatch);
    m_page->column()->addWidget(new Card(tr("What you worked on"), QStringLiteral("doc.text"), itemsBody, m_filter));
    m_page->column()->addStretch(1);

    connect(m_filter, &FilterField::textChanged, this, &ProjectDetailView::updateItems);
    update(m_project, m_report);
}

void ProjectDetailView::update(const ProjectUsage &project, std::shared_ptr<const ActivityReport> report)
{
    const bool appsChanged = project.apps != m_project.apps || !m_chart;
    m_project = project;
    m_report = std::move(report);
    DetailHeader::Content content;
    content.title = project.name;
    content.duration = project.duration;
    content.total = m_report->total;
    content.stats = {Fmt::lastSeen(project.firstSeen.toDateTime()) + QStringLiteral(" \u2013 ")
                     + Fmt::lastSeen(project.lastSeen.toDateTime())};
    m_header->setContent(content);
    setChart();
    if (appsChanged)
        setApps();
    updateItems();
}

void ProjectDetailView::setChart()
{
    std::vector<const ClassifiedSession *> sessions;
    for (const ClassifiedSession &s : m_report->sessions)
        if (s.project && *s.project == m_project.name)
            sessions.push_back(&s);
    auto *chart = new UsageTrendChart(sessions, *m_report, blue(palette()));
    chart->setFixedHeight(150);
    auto *body = m_whenCard->content();
    auto *layout = body->layout() ? static_cast<QVBoxLayout *>(body->layout()) : new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_chart)
        delete m_chart;
    m_chart = chart;
    layout->addWidget(chart);
}

void ProjectDetailView::setApps()
{
    auto *layout = static_cast<QVBoxLayout *>(m_appsBody->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const double longest = m_project.apps.empty() ? 1.0 : std::max(1e-9, m_project.apps.front().duration);
    for (const UsageItem &app : m_project.apps)
        layout->addWidget(new UsageRow(new AppIconView(app.id, 24), app.title, std::nullopt, app.duration,
                                       app.duration / longest, Style::accent(palette())));
}

std::vector<UsageItem> ProjectDetailView::filtered() const
{
    const QString needle = FilterField::trimmed(m_filter->text());
    if (needle.isEmpty())
        return m_project.items;
    std::vector<UsageItem> out;
    for (const UsageItem &item : m_project.items)
        if (FilterField::matches(item.title, needle))
            out.push_back(item);
    return out;
}

void ProjectDetailView::updateItems()
{
    std::vector<UsageItem> items = filtered();
    if (items != m_shownItems || m_items->count() != int(items.size())) {
        m_shownItems = items;
        auto shared = std::make_shared<const std::vector<UsageItem>>(std::move(items));
        const double total = m_project.duration;
        m_items->setItems(int(shared->size()), [shared, total](int i) -> QWidget * {
            return new UsageItemRow((*shared)[size_t(i)], total, tr("times"), true);
        });
    }
    m_items->setVisible(!m_shownItems.empty());
    m_noMatch->setVisible(m_shownItems.empty());
}

// ---- ProjectRulesSheet

ProjectRulesSheet::ProjectRulesSheet(ProjectRules &rules, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(ProjectRulesEditor::titleText());
    setWindowModality(Qt::WindowModal);
    setFixedSize(600, 460);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *editorHost = new QWidget;
    auto *editorLayout = new QVBoxLayout(editorHost);
    editorLayout->setContentsMargins(20, 20, 20, 20);
    m_editor = new ProjectRulesEditor(rules);
    editorLayout->addWidget(m_editor);
    layout->addWidget(editorHost, 1);
    layout->addWidget(new Divider);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    buttons->addStretch(1);
    m_done = new QPushButton(tr("Done"));
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_done);
    layout->addLayout(buttons);
}

// ---- ProjectsView

ProjectsView::ProjectsView(QWidget *parent)
    : ProjectsView(noContext(), ProjectRules::shared(), parent)
{
}

ProjectsView::ProjectsView(ProjectRules &rules, QWidget *parent)
    : ProjectsView(noContext(), rules, parent)
{
}

ProjectsView::ProjectsView(DashboardContext &context, QWidget *parent)
    : ProjectsView(context, ProjectRules::shared(), parent)
{
}

ProjectsView::ProjectsView(DashboardContext &context, ProjectRules &rules, QWidget *parent)
    : DashboardPage(context, parent)
    , m_rules(rules)
    , m_report(std::make_shared<ActivityReport>())
{
    build();
    updateState();
}

ProjectsView::~ProjectsView() = default;

void ProjectsView::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The page's toolbar item, shown in both states.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(14, 8, 14, 4);
    bar->addStretch(1);
    m_rulesButton = new QToolButton;
    m_rulesButton->setText(tr("Project Rules"));
    m_rulesButton->setToolTip(tr("Group activity into projects by keyword"));
    m_rulesButton->setAccessibleName(m_rulesButton->text());
    m_rulesButton->setIcon(Symbol::icon(QStringLiteral("slider.horizontal.3"), Style::label(palette()), 16));
    m_rulesButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_rulesButton->setAutoRaise(true);
    connect(m_rulesButton, &QToolButton::clicked, this, &ProjectsView::showRules);
    bar->addWidget(m_rulesButton);
    layout->addLayout(bar);

    auto *host = new QWidget;
    m_stack = new QStackedLayout(host);
    layout->addWidget(host, 1);

    m_emptyPage = new QWidget;
    auto *emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setContentsMargins(0, 0, 0, 40);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch(1);
    m_empty = new EmptyActivityView(tr("No projects detected"),
                                    tr("Projects are detected from VS Code, Cursor, Windsurf, Xcode, JetBrains IDEs, Zed, "
                                       "Sublime Text and terminal folders. Add rules to put anything else \u2014 Figma "
                                       "files, docs, websites \u2014 into a project."),
                                    QStringLiteral("folder"));
    emptyLayout->addWidget(m_empty);
    m_addRules = new QPushButton(tr("Add Project Rules\u2026"));
    connect(m_addRules, &QPushButton::clicked, this, &ProjectsView::showRules);
    emptyLayout->addWidget(m_addRules, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_stack->addWidget(m_emptyPage);

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setChildrenCollapsible(false);
    m_model = new ProjectListModel(this);
    m_list = new QListView;
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ProjectRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    m_list->setAccessibleName(tr("Projects"));
    m_list->setMinimumWidth(260);
    m_list->setMaximumWidth(420);
    m_splitter->addWidget(m_list);

    auto *detailHost = new QWidget;
    detailHost->setMinimumWidth(460);
    m_detailStack = new QStackedLayout(detailHost);
    m_unselected = new EmptyActivityView(tr("Select a project"), QString(), QStringLiteral("folder"));
    m_detailStack->addWidget(m_unselected);
    m_splitter->addWidget(detailHost);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({300, 700});
    m_stack->addWidget(m_splitter);

    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (current.isValid())
            select(current.data(ProjectListModel::NameRole).toString());
    });
}

void ProjectsView::setReport(std::shared_ptr<const ActivityReport> report)
{
    m_report = report ? std::move(report) : std::make_shared<ActivityReport>();
    m_model->setProjects(m_report->projects);
    updateState();
    showDetail();
}

bool ProjectsView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_emptyPage;
}

ProjectDetailView *ProjectsView::detail() const
{
    return m_detailStack->currentWidget() == m_detail ? m_detail : nullptr;
}

void ProjectsView::updateState()
{
    const bool empty = m_report->projects.empty();
    m_stack->setCurrentWidget(empty ? m_emptyPage : static_cast<QWidget *>(m_splitter));
    if (empty) {
        m_splitShown = false;
        return;
    }
    if (!m_splitShown) {
        // The list comes on screen: with nothing chosen yet, the first project is.
        m_splitShown = true;
        if (!m_selection)
            m_selection = m_report->projects.front().name;
    }
}

void ProjectsView::select(const std::optional<QString> &name)
{
    if (name == m_selection)
        return;
    m_selection = name;
    showDetail();
}

void ProjectsView::showDetail()
{
    const ProjectUsage *project = nullptr;
    if (m_selection)
        for (const ProjectUsage &p : m_report->projects)
            if (p.name == *m_selection) {
                project = &p;
                break;
            }
    // The list's highlight follows the selection; a name missing from the report highlights nothing.
    const int row = m_selection ? m_model->rowOf(*m_selection) : -1;
    const QModelIndex want = row >= 0 ? m_model->index(row) : QModelIndex();
    if (m_list->currentIndex() != want || (want.isValid() && !m_list->selectionModel()->isSelected(want))) {
        QSignalBlocker block(m_list->selectionModel());
        if (want.isValid())
            m_list->selectionModel()->setCurrentIndex(want, QItemSelectionModel::ClearAndSelect);
        else
            m_list->selectionModel()->clear();
        m_list->viewport()->update();
    }
    if (!project) {
        m_detailStack->setCurrentWidget(m_unselected);
        return;
    }
    if (m_detail && m_detail->project().name == project->name) {
        m_detail->update(*project, m_report);
    } else {
        // Another project: a fresh detail, its filter empty.
        if (m_detail) {
            m_detailStack->removeWidget(m_detail);
            m_detail->deleteLater();
        }
        m_detail = new ProjectDetailView(*project, m_report);
        m_detailStack->addWidget(m_detail);
    }
    m_detailStack->setCurrentWidget(m_detail);
}

void ProjectsView::showRules()
{
    if (!m_sheet) {
        m_sheet = new ProjectRulesSheet(m_rules, this);
        connect(m_sheet, &QDialog::finished, this, [this] {
            m_sheet->deleteLater();
            m_sheet = nullptr;
        });
    }
    m_sheet->open();
}

} // namespace pellmora
