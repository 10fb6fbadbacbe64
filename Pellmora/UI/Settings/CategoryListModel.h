#pragma once

#include "Core/Categorizer.h"
#include "Storage/Database.h"

#include <QAbstractListModel>
#include <QSortFilterProxyModel>

namespace pellmora {

// Which list the Categories tab shows.
enum class CategoryKind { apps, websites };

// The applications or websites of the history with their totals and the category each counts as
// now (the user's override, else the built-in one, else Other).
class CategoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        DurationRole,
        CategoryRole,   // int(ActivityCategory)
        OverriddenRole, // bool
    };

    explicit CategoryListModel(QObject *parent = nullptr);

    CategoryKind kind() const { return m_kind; }
    void setKind(CategoryKind kind);
    // The loaded lists; the shown one is replaced in place.
    void setLists(QList<NamedTotal> apps, QList<NamedTotal> domains);
    const QList<NamedTotal> &apps() const { return m_apps; }
    const QList<NamedTotal> &domains() const { return m_domains; }
    // Puts a website at the top of the websites list unless it is listed already.
    void addDomainRow(const QString &domain);
    void setSnapshot(Categorizer::Snapshot snapshot);
    const Categorizer::Snapshot &snapshot() const { return m_snapshot; }

    const NamedTotal &row(int index) const;
    ActivityCategory category(const NamedTotal &row) const;
    bool isOverridden(const NamedTotal &row) const;

    // The category an identifier counts as in a snapshot: apps by their override, the built-in
    // table and prefixes; websites level by level (override, then built-in) from the most
    // specific; Other when nothing applies.
    static ActivityCategory category(const Categorizer::Snapshot &snapshot, CategoryKind kind, const QString &id);
    static bool isOverridden(const Categorizer::Snapshot &snapshot, CategoryKind kind, const QString &id);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    const QList<NamedTotal> &current() const { return m_kind == CategoryKind::apps ? m_apps : m_domains; }

    CategoryKind m_kind = CategoryKind::apps;
    QList<NamedTotal> m_apps;
    QList<NamedTotal> m_domains;
    Categorizer::Snapshot m_snapshot;
};

// Keeps the rows whose name, or else whose identifier, contains the filter text (blanks at the
// ends ignored, case ignored), in the model's order.
class CategoryFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CategoryFilterModel(QObject *parent = nullptr);
    void setFilterText(const QString &text);
    static bool matches(const NamedTotal &row, const QString &trimmedFilter);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_filter;
};

} // namespace pellmora
