#include "UI/Dashboard/ProjectsView.h"
#include "UI/Kit/PushButton.h"

#include "Core/Fmt.h"
#include "Core/ProjectDetection.h"
#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Dashboard/PageKit.h"
#include "UI/Dashboard/DetailHeader.h"
#include "UI/Dashboard/DetailParts.h"
#include "UI/Dashboard/UsageList.h"
#include "UI/Kit/WidgetSlot.h"
#include "UI/Kit/FilterField.h"
#include "UI/Kit/ProjectRulesEditor.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellmora {

namespace {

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

    m_chart = new WidgetSlot;
    m_chart->setFixedHeight(150);
    m_page->column()->addWidget(new Card(tr("When"), QStringLiteral("chart.bar"), m_chart));

    m_appsBody = new QWidget;
    auto *appsLayout = new QVBoxLayout(m_appsBody);
    appsLayout->setContentsMargins(0, 0, 0, 0);
    appsLayout->setSpacing(10);
    m_appsCard = new Card(tr("Apps used"), QStringLiteral("macwindow"), m_appsBody);
    m_page->column()->addWidget(m_appsCard);

    // The list card of the other pages' details: the same rows, spacing and filter.
    m_items = new FilteredItemsCard(tr("What you worked on"), QStringLiteral("doc.text"));
    m_page->column()->addWidget(m_items);
    m_page->column()->addStretch(1);

    setApps();
    update(m_project, m_report);
}

UsageTrendChart *ProjectDetailView::chart() const
{
    return qobject_cast<UsageTrendChart *>(m_chart->widget());
}

FilterField *ProjectDetailView::filterField() const
{
    return m_items->filterField();
}

ExpandableList *ProjectDetailView::itemList() const
{
    return m_items->list();
}

TextLabel *ProjectDetailView::noMatchLabel() const
{
    return m_items->emptyLabel();
}

void ProjectDetailView::update(const ProjectUsage &project, std::shared_ptr<const ActivityReport> report)
{
    const bool appsChanged = project.apps != m_project.apps;
    m_project = project;
    m_report = std::move(report);
    DetailHeader::Content content;
    content.title = project.name;
    content.duration = project.duration;
    content.total = m_report->total;
    content.stats = {Fmt::lastSeen(project.firstSeen.toDateTime()) + QStringLiteral(" \u2013 ")
                     + Fmt::lastSeen(project.lastSeen.toDateTime())};
    m_header->setContent(content);

    const DetailParts::SessionRefs sessions = m_report->sessions.filtered([this](const SessionList &list, size_t i) {
        const QString *project = list.project(i);
        return project && *project == m_project.name;
    });
    DetailParts::showTrend(m_chart, sessions, *m_report, blue(palette()), Calendar::current());
    if (appsChanged)
        setApps();

    FilteredItemsCard::Items items;
    items.items = m_project.items;
    items.total = m_project.duration;
    items.countLabel = tr("times");
    items.showsLink = true;
    items.titlesOnly = true;
    items.emptyText = [](bool) { return tr("No matches."); };
    m_items->setItems(std::move(items));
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
    return m_items->shownItems();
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
    m_done = new PushButton(tr("Done"));
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_done);
    layout->addLayout(buttons);
    // The sheet is opened to add a rule: typing goes to the keyword at once.
    m_editor->keywordField()->setFocus();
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
    if (context.setToolbarItems)
        context.setToolbarItems(m_rulesButton);
    updateState();
}

ProjectsView::~ProjectsView() = default;

void ProjectsView::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The page's toolbar item, shown in both states, in the window's toolbar.
    m_rulesButton = new QToolButton(this);
    m_rulesButton->hide();
    m_rulesButton->setText(tr("Project Rules"));
    m_rulesButton->setToolTip(tr("Group activity into projects by keyword"));
    m_rulesButton->setAccessibleName(m_rulesButton->text());
    Symbol::follow(m_rulesButton, QStringLiteral("slider.horizontal.3"), Style::label, 16);
    m_rulesButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_rulesButton->setAutoRaise(true);
    connect(m_rulesButton, &QToolButton::clicked, this, &ProjectsView::showRules);

    auto *host = new QWidget;
    m_stack = new QStackedLayout(host);
    layout->addWidget(host, 1);

    // The empty state: its text and, 12 points below, the button, centred together.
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
    m_empty->setMinimumHeight(0);
    m_empty->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    emptyLayout->addWidget(m_empty);
    m_addRules = new PushButton(tr("Add Project Rules\u2026"));
    m_addRules->setAutoDefault(false);
    connect(m_addRules, &QPushButton::clicked, this, &ProjectsView::showRules);
    emptyLayout->addWidget(m_addRules, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_stack->addWidget(m_emptyPage);

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setChildrenCollapsible(false);
    m_list = new UsageListView(UsageListModel::Icon::project);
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

    connect(m_list, &UsageListView::selectedIdChanged, this, [this](const std::optional<QString> &name) {
        if (name)
            select(name);
    });
}

void ProjectsView::setReport(std::shared_ptr<const ActivityReport> report)
{
    m_report = report ? std::move(report) : std::make_shared<ActivityReport>();
    std::vector<UsageListRow> rows;
    rows.reserve(m_report->projects.size());
    const double longest = m_report->projects.empty() ? 1.0 : std::max(1e-9, m_report->projects.front().duration);
    for (const ProjectUsage &p : m_report->projects)
        rows.push_back({p.name, p.name, ActivityCategory::other, p.duration, 0, p.duration / longest});
    m_list->setRows(std::move(rows));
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
    if (m_list->selectedId() != m_selection) {
        const QSignalBlocker block(m_list);
        m_list->selectId(m_selection);
    }
    if (!project) {
        m_detailStack->setCurrentWidget(m_unselected);
        // A detail kept hidden would hold the report it was made from: a month's sessions
        // would stay with it after the user went back to a day without the project.
        if (m_detail) {
            m_detailStack->removeWidget(m_detail);
            m_detail->deleteLater();
            m_detail = nullptr;
        }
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

UsageListModel *ProjectsView::listModel() const
{
    return m_list->listModel();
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
