#pragma once

#include "Analytics/Report.h"
#include "UI/Dashboard/DashboardPage.h"

#include <QDialog>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QSplitter;
class QStackedLayout;

namespace pellmora {

class Card;
class DetailHeader;
class EmptyActivityView;
class ExpandableList;
class FilterField;
class FilteredItemsCard;
class ProjectRules;
class ProjectRulesEditor;
class ScrollPage;
class TextLabel;
class UsageListModel;
class UsageListView;
class UsageTrendChart;
class WidgetSlot;

// One project of the period: the header, when it was worked on, the applications used and the
// titles worked on with a filter. A new report of the same project updates it in place (the
// filter and the list's "Show more" count stay).
class ProjectDetailView : public QWidget {
    Q_OBJECT
public:
    ProjectDetailView(const ProjectUsage &project, std::shared_ptr<const ActivityReport> report, QWidget *parent = nullptr);

    void update(const ProjectUsage &project, std::shared_ptr<const ActivityReport> report);
    // The project's items that pass the filter (titles only).
    std::vector<UsageItem> filtered() const;

    const ProjectUsage &project() const { return m_project; }
    DetailHeader *header() const { return m_header; }
    UsageTrendChart *chart() const;
    Card *appsCard() const { return m_appsCard; }
    FilterField *filterField() const;
    ExpandableList *itemList() const;
    TextLabel *noMatchLabel() const;
    FilteredItemsCard *itemsCard() const { return m_items; }

private:
    void setApps();

    ProjectUsage m_project;
    std::shared_ptr<const ActivityReport> m_report;
    ScrollPage *m_page;
    DetailHeader *m_header;
    WidgetSlot *m_chart;
    Card *m_appsCard;
    QWidget *m_appsBody;
    FilteredItemsCard *m_items;
};

// The project rules sheet: the rules editor above a divider and "Done".
class ProjectRulesSheet : public QDialog {
    Q_OBJECT
public:
    explicit ProjectRulesSheet(ProjectRules &rules, QWidget *parent = nullptr);
    ProjectRulesEditor *editor() const { return m_editor; }
    QPushButton *doneButton() const { return m_done; }

private:
    ProjectRulesEditor *m_editor;
    QPushButton *m_done;
};

// The projects page: the list of the period's projects (the list of the Apps and Websites pages)
// beside the selected project's detail, or the empty state with "Add Project Rules…"; "Project
// Rules", in the window's toolbar, opens the rules in a sheet.
class ProjectsView : public DashboardPage {
    Q_OBJECT
public:
    // The rules the sheet edits (the program's by default).
    explicit ProjectsView(QWidget *parent = nullptr);
    explicit ProjectsView(ProjectRules &rules, QWidget *parent = nullptr);
    explicit ProjectsView(DashboardContext &context, QWidget *parent = nullptr);
    ~ProjectsView() override;

    void setReport(std::shared_ptr<const ActivityReport> report);
    void showReport(const std::shared_ptr<const ActivityReport> &report) override { setReport(report); }

    // The selected project's name (kept while it is missing from a new report).
    std::optional<QString> selection() const { return m_selection; }
    void select(const std::optional<QString> &name);

    // Opens the rules sheet (window-modal; returns at once).
    void showRules();

    bool showsEmptyState() const;
    EmptyActivityView *emptyView() const { return m_empty; }
    QPushButton *addRulesButton() const { return m_addRules; }
    QToolButton *rulesButton() const { return m_rulesButton; }
    UsageListView *listView() const { return m_list; }
    UsageListModel *listModel() const;
    // The detail shown, none while "Select a project" shows.
    ProjectDetailView *detail() const;
    QWidget *unselectedView() const { return m_unselected; }
    ProjectRulesSheet *sheet() const { return m_sheet; }
    QSplitter *splitter() const { return m_splitter; }

private:
    ProjectsView(DashboardContext &context, ProjectRules &rules, QWidget *parent);
    void build();
    void showDetail();
    void updateState();

    ProjectRules &m_rules;
    std::shared_ptr<const ActivityReport> m_report;
    std::optional<QString> m_selection;
    bool m_splitShown = false;
    QStackedLayout *m_stack;
    QWidget *m_emptyPage;
    EmptyActivityView *m_empty;
    QPushButton *m_addRules;
    QPointer<QToolButton> m_rulesButton;
    QSplitter *m_splitter;
    UsageListView *m_list;
    QStackedLayout *m_detailStack;
    QWidget *m_unselected;
    ProjectDetailView *m_detail = nullptr;
    ProjectRulesSheet *m_sheet = nullptr;
};

} // namespace pellmora
