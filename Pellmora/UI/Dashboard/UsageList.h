#pragma once

#include "Core/Models.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace pellmora {

// One ranked row of a page's list (an application, a website, a project): icon, name, total, a
// bar in the category's colour (a project's in blue) and, when something played alongside, the
// focused / alongside split.
struct UsageListRow {
    QString id;        // application id or domain; selection follows it across refreshes
    QString title;
    ActivityCategory category = ActivityCategory::other;
    double focused = 0;
    double alongside = 0;
    double fraction = 0; // of the bar
    double total() const { return focused + alongside; }
    friend bool operator==(const UsageListRow &, const UsageListRow &) = default;
};

class UsageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, DurationTextRole, FractionRole, CategoryRole, SplitTextRole };
    enum class Icon { app, site, project };

    explicit UsageListModel(Icon icon, QObject *parent = nullptr);

    // Same ids in the same order update the rows in place; otherwise the model is reset.
    void setRows(std::vector<UsageListRow> rows);
    const std::vector<UsageListRow> &rows() const { return m_rows; }
    int rowOf(const QString &id) const;
    Icon icon() const { return m_icon; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    Icon m_icon;
    std::vector<UsageListRow> m_rows;
};

class UsageListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    UsageListDelegate(UsageListModel::Icon icon, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    UsageListModel::Icon m_icon;
    int m_iconSize;
};

// The list of a page: single selection by id that survives new rows (and a filter that hides
// the selected row), scroll position kept, arrows and Home/End to move.
class UsageListView : public QListView {
    Q_OBJECT
public:
    UsageListView(UsageListModel::Icon icon, QWidget *parent = nullptr);

    void setRows(std::vector<UsageListRow> rows);
    UsageListModel *listModel() const { return m_model; }
    // The chosen id, also while its row is filtered out of the list.
    const std::optional<QString> &selectedId() const { return m_selected; }
    void selectId(const std::optional<QString> &id);

Q_SIGNALS:
    void selectedIdChanged(const std::optional<QString> &id);

private:
    void restoreSelection();

    UsageListModel *m_model;
    std::optional<QString> m_selected;
    bool m_restoring = false;
};

} // namespace pellmora
