#pragma once

#include "Core/ProjectDetection.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace pellmora {

class TextLabel;

// The rules as a list, one row per rule in the order they are tried. It only mirrors a list it is
// given; changes the user makes go out through the callbacks, which store them and hand the
// stored list back through setRules().
class ProjectRulesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeywordRole = Qt::UserRole + 1, ProjectRole, IdRole };

    explicit ProjectRulesModel(QObject *parent = nullptr);

    // Moves rules (by id) to before a rule (none: the end).
    std::function<void(const QList<QUuid> &ids, const std::optional<QUuid> &before)> onMove;

    const QList<ProjectRule> &rules() const { return m_rules; }
    // Takes a new list in place: rows that stay keep their selection and current position.
    void setRules(const QList<ProjectRule> &rules);

    // "“acme” → Acme Website", or "“acme” → not a project".
    static QString rowText(const ProjectRule &rule);
    static QString notAProjectText();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool moveRows(const QModelIndex &sourceParent, int sourceRow, int count, const QModelIndex &destinationParent,
                  int destinationChild) override;

private:
    QList<ProjectRule> m_rules;
};

// Paints a rule row: the keyword in curly quotation marks, an arrow, the project with a folder
// (or "not a project" in italics), and a trash button at the trailing edge.
class ProjectRuleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ProjectRuleDelegate(QObject *parent = nullptr);

    std::function<void(const QUuid &id)> onDelete;

    // The trash button's place within a row's rectangle.
    static QRect trashRect(const QRect &row);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};

// The editor of the user's project rules: their ordered list (reorder by dragging, or Alt+Up and
// Alt+Down; delete with the row's trash button or the Delete key) and two fields with "Add Rule".
// Each change is applied at once to the stored rules by rule id, so two editors open at the same
// time (the settings tab and the projects page's sheet) never undo each other's changes; each
// shows the stored list as it changes.
class ProjectRulesEditor : public QWidget {
    Q_OBJECT
public:
    // On the program's rules (ProjectRules::shared()).
    explicit ProjectRulesEditor(QWidget *parent = nullptr);
    // On any rule store, e.g. one over a test's settings file.
    explicit ProjectRulesEditor(ProjectRules &store, QWidget *parent = nullptr);

    static QString titleText();
    static QString explanationText();
    static QString emptyText();

    // The rules as the list shows them.
    QList<ProjectRule> rules() const { return m_model->rules(); }

    QLineEdit *keywordField() const { return m_keyword; }
    QLineEdit *projectField() const { return m_project; }
    QPushButton *addButton() const { return m_add; }
    QListView *listView() const { return m_list; }
    ProjectRulesModel *model() const { return m_model; }
    // "No rules yet…", shown over the list while it is empty.
    TextLabel *emptyLabel() const { return m_empty; }

    // The user's actions.
    // Adds a rule from the fields (keyword and project trimmed of blanks) and clears them;
    // nothing happens while the keyword is blank.
    void add();
    void removeRule(const QUuid &id);
    // Moves the rule one place up (-1) or down (+1).
    void moveRule(const QUuid &id, int offset);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    // Shows the stored list.
    void refresh();
    void updateState();

    ProjectRules &m_store;
    ProjectRulesModel *m_model = nullptr;
    QListView *m_list = nullptr;
    TextLabel *m_empty = nullptr;
    QLineEdit *m_keyword = nullptr;
    QLineEdit *m_project = nullptr;
    QPushButton *m_add = nullptr;
};

} // namespace pellmora
