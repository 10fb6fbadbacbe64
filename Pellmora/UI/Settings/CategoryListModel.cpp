#include "UI/Settings/CategoryListModel.h"

#include "Core/Fmt.h"
#include "Core/TextTools.h"

namespace pellmora {

CategoryListModel::CategoryListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void CategoryListModel::setKind(CategoryKind kind)
{
    if (kind == m_kind)
        return;
    beginResetModel();
    m_kind = kind;
    endResetModel();
}

void CategoryListModel::setLists(QList<NamedTotal> apps, QList<NamedTotal> domains)
{
    beginResetModel();
    m_apps = std::move(apps);
    m_domains = std::move(domains);
    endResetModel();
}

void CategoryListModel::addDomainRow(const QString &domain)
{
    for (const NamedTotal &row : m_domains)
        if (row.id == domain)
            return;
    const bool shown = m_kind == CategoryKind::websites;
    if (shown)
        beginInsertRows({}, 0, 0);
    m_domains.prepend(NamedTotal { domain, domain, 0 });
    if (shown)
        endInsertRows();
}

void CategoryListModel::setSnapshot(Categorizer::Snapshot snapshot)
{
    m_snapshot = std::move(snapshot);
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), { CategoryRole, OverriddenRole });
}

const NamedTotal &CategoryListModel::row(int index) const
{
    return current().at(index);
}

ActivityCategory CategoryListModel::category(const Categorizer::Snapshot &snapshot, CategoryKind kind,
                                             const QString &id)
{
    if (kind == CategoryKind::apps) {
        if (auto it = snapshot.appOverrides.constFind(id); it != snapshot.appOverrides.constEnd())
            return *it;
        return Categorizer::defaultCategory(id).value_or(ActivityCategory::other);
    }
    const Categorizer::CategoryMap &builtIn = Categorizer::defaultDomains();
    for (const QString &level : Categorizer::hierarchy(id)) {
        if (auto it = snapshot.domainOverrides.constFind(level); it != snapshot.domainOverrides.constEnd())
            return *it;
        if (auto it = builtIn.constFind(level); it != builtIn.constEnd())
            return *it;
    }
    return ActivityCategory::other;
}

bool CategoryListModel::isOverridden(const Categorizer::Snapshot &snapshot, CategoryKind kind, const QString &id)
{
    return kind == CategoryKind::apps ? snapshot.appOverrides.contains(id) : snapshot.domainOverrides.contains(id);
}

ActivityCategory CategoryListModel::category(const NamedTotal &row) const
{
    return category(m_snapshot, m_kind, row.id);
}

bool CategoryListModel::isOverridden(const NamedTotal &row) const
{
    return isOverridden(m_snapshot, m_kind, row.id);
}

int CategoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(current().size());
}

QVariant CategoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const NamedTotal &r = current().at(index.row());
    switch (role) {
    case Qt::DisplayRole: return r.name;
    // The whole name where the row cuts it, with the id it is recorded under.
    case Qt::ToolTipRole: return r.name == r.id ? r.name : r.name + u'\n' + r.id;
    case Qt::AccessibleTextRole:
        return r.name + QStringLiteral(", ") + Fmt::duration(r.duration) + QStringLiteral(", ") + label(category(r));
    case IdRole: return r.id;
    case DurationRole: return r.duration;
    case CategoryRole: return int(category(r));
    case OverriddenRole: return isOverridden(r);
    default: return {};
    }
}

// --- CategoryFilterModel

CategoryFilterModel::CategoryFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void CategoryFilterModel::setFilterText(const QString &text)
{
    const QString trimmed = text::trimmedBlanks(text);
    if (trimmed == m_filter)
        return;
    m_filter = trimmed;
    invalidateFilter();
}

bool CategoryFilterModel::matches(const NamedTotal &row, const QString &filter)
{
    return filter.isEmpty() || row.name.contains(filter, Qt::CaseInsensitive)
        || row.id.contains(filter, Qt::CaseInsensitive);
}

bool CategoryFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const auto *model = qobject_cast<const CategoryListModel *>(sourceModel());
    return !model || matches(model->row(sourceRow), m_filter);
}

} // namespace pellmora
