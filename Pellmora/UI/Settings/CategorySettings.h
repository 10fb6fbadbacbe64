#pragma once

#include "Core/Models.h"
#include "UI/Settings/CategoryListModel.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;

namespace pellmora {

class CategoryRowDelegate;
class SegmentedControl;
class SettingsServices;

// Which category each application and website of the history counts as: a list of each with its
// total, a picker and a reset per row, a filter, and a row to add a website. Every choice goes to
// the categorizer at once, which re-colours past days too.
class CategorySettings : public QWidget {
    Q_OBJECT
public:
    static constexpr int listLimit = 500;

    explicit CategorySettings(SettingsServices &services, QWidget *parent = nullptr);

    // Reads both lists on a worker; a load that another has replaced is dropped.
    void load();
    bool isLoading() const { return m_loading; }

    CategoryKind kind() const { return m_model->kind(); }
    void setKind(CategoryKind kind);
    // Sets (or with none removes) the override of the shown list's row.
    void setCategory(std::optional<ActivityCategory> category, int sourceRow);
    // Adds the website typed in the add row with its chosen category.
    void addDomain();
    // The domain the add row's text stands for; none for blank text.
    static std::optional<QString> domainToAdd(const QString &text);

    CategoryListModel *model() const { return m_model; }
    CategoryFilterModel *filterModel() const { return m_filter; }
    QListView *list() const { return m_list; }
    QLineEdit *filterField() const { return m_filterField; }
    SegmentedControl *kindPicker() const { return m_kinds; }
    QAbstractButton *appsButton() const;
    QAbstractButton *websitesButton() const;
    QLineEdit *domainField() const { return m_domainField; }
    QComboBox *newCategoryPicker() const { return m_newCategory; }
    QPushButton *addButton() const { return m_add; }
    QWidget *addRow() const { return m_addRow; }
    // The category menu of a row (made when a picker is clicked).
    QMenu *categoryMenu(int proxyRow);

Q_SIGNALS:
    void loaded();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openPicker(const QModelIndex &proxyIndex, const QRect &rect);
    void refreshSnapshot();
    void refreshAddButton();

    SettingsServices &m_services;
    CategoryListModel *m_model;
    CategoryFilterModel *m_filter;
    CategoryRowDelegate *m_delegate;
    QListView *m_list;
    QLineEdit *m_filterField;
    SegmentedControl *m_kinds;
    QWidget *m_addRow;
    QLineEdit *m_domainField;
    QComboBox *m_newCategory;
    QPushButton *m_add;
    quint64 m_generation = 0;
    bool m_loading = false;
};

} // namespace pellmora
