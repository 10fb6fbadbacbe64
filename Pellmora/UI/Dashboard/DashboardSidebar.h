#pragma once

#include "UI/Dashboard/DashboardSection.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <optional>

namespace pellmora {

// The sidebar's rows: the "Insights" header and its six sections, then the "Computer" header and
// its two. Headers cannot be selected.
class DashboardSectionModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SectionRole = Qt::UserRole + 1, IsHeaderRole };

    explicit DashboardSectionModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QModelIndex indexOf(DashboardSection section) const;
    std::optional<DashboardSection> sectionAt(const QModelIndex &index) const;

private:
    struct Row {
        std::optional<DashboardSection> section;
        QString header;
    };
    QList<Row> m_rows;
};

class DashboardSidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The sidebar's shade and the group headers' text on it.
    static QColor backdrop(const QPalette &palette);
    static QColor headerColor(const QPalette &palette);
};

// The list of sections; arrows move between sections and skip the headers.
class DashboardSidebar : public QListView {
    Q_OBJECT
public:
    explicit DashboardSidebar(QWidget *parent = nullptr);

    std::optional<DashboardSection> section() const;
    void setSection(std::optional<DashboardSection> section);
    DashboardSectionModel *sectionModel() const { return m_model; }

Q_SIGNALS:
    void sectionChosen(DashboardSection section);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    DashboardSectionModel *m_model;
    bool m_setting = false;
};

} // namespace pellmora
