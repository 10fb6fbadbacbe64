#include "UI/Settings/CategorySettings.h"
#include "UI/Kit/PushButton.h"

#include "Core/Categorizer.h"
#include "Core/TextTools.h"
#include "Storage/Database.h"
#include "UI/Settings/CategoryRowDelegate.h"
#include "UI/Settings/SettingsServices.h"
#include "UI/Kit/SegmentedControl.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellmora {

namespace {

QString trCategorySettings(const char *text)
{
    return QCoreApplication::translate("pellmora::CategorySettings", text);
}

// Category labels hold "&": shown as written, never as a keyboard mnemonic.
QString menuText(ActivityCategory c)
{
    return label(c).replace(u'&', QStringLiteral("&&"));
}

} // namespace

CategorySettings::CategorySettings(SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_model(new CategoryListModel(this))
    , m_filter(new CategoryFilterModel(this))
    , m_delegate(new CategoryRowDelegate(this))
    , m_list(new QListView)
    , m_filterField(new QLineEdit)
    , m_kinds(new SegmentedControl(trCategorySettings("Show"), {trCategorySettings("Apps"), trCategorySettings("Websites")}))
    , m_addRow(new QWidget)
    , m_domainField(new QLineEdit)
    , m_newCategory(new QComboBox)
    , m_add(new PushButton(trCategorySettings("Add")))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    // The segments follow CategoryKind's order: Apps, then Websites.
    m_kinds->setSelected(int(CategoryKind::apps));
    top->addWidget(m_kinds);
    top->addStretch(1);
    m_filterField->setPlaceholderText(trCategorySettings("Filter"));
    m_filterField->setClearButtonEnabled(true);
    m_filterField->setFixedWidth(200);
    m_filterField->setAccessibleName(trCategorySettings("Filter"));
    m_filterField->addAction(Symbol::icon(QStringLiteral("magnifyingglass"), Style::secondaryLabel(palette()), 16),
                             QLineEdit::LeadingPosition);
    top->addWidget(m_filterField);
    column->addLayout(top);

    auto *intro = new TextLabel(trCategorySettings("Choose how each app and website counts. Changes apply to all your past data "
                                          "too."),
                                Style::font(TextStyle::Callout), Tone::Secondary);
    intro->setWrap(true);
    column->addWidget(intro);

    m_filter->setSourceModel(m_model);
    m_list->setModel(m_filter);
    m_list->setItemDelegate(m_delegate);
    m_list->setUniformItemSizes(true);
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAccessibleName(trCategorySettings("Apps and websites"));
    m_list->installEventFilter(this);
    column->addWidget(m_list, 1);

    auto *add = new QHBoxLayout(m_addRow);
    add->setContentsMargins(0, 0, 0, 0);
    m_domainField->setPlaceholderText(trCategorySettings("Add a website, e.g. example.com"));
    m_domainField->setAccessibleName(trCategorySettings("Website to add"));
    add->addWidget(m_domainField, 1);
    for (ActivityCategory c : allActivityCategories)
        m_newCategory->addItem(label(c), int(c));
    m_newCategory->setCurrentIndex(int(ActivityCategory::work));
    m_newCategory->setFixedWidth(150);
    m_newCategory->setAccessibleName(trCategorySettings("Category"));
    add->addWidget(m_newCategory);
    add->addWidget(m_add);
    m_addRow->setVisible(false);
    column->addWidget(m_addRow);

    connect(m_kinds, &SegmentedControl::picked, this, [this](int index) { setKind(CategoryKind(index)); });
    connect(m_filterField, &QLineEdit::textChanged, m_filter, &CategoryFilterModel::setFilterText);
    connect(m_delegate, &CategoryRowDelegate::pickerClicked, this, &CategorySettings::openPicker);
    connect(m_delegate, &CategoryRowDelegate::resetClicked, this, [this](const QModelIndex &index) {
        setCategory(std::nullopt, m_filter->mapToSource(index).row());
    });
    connect(m_domainField, &QLineEdit::textChanged, this, &CategorySettings::refreshAddButton);
    connect(m_domainField, &QLineEdit::returnPressed, this, &CategorySettings::addDomain);
    connect(m_add, &QPushButton::clicked, this, &CategorySettings::addDomain);
    refreshSnapshot();
    refreshAddButton();
}

QAbstractButton *CategorySettings::appsButton() const
{
    return m_kinds->segment(int(CategoryKind::apps));
}

QAbstractButton *CategorySettings::websitesButton() const
{
    return m_kinds->segment(int(CategoryKind::websites));
}

void CategorySettings::setKind(CategoryKind kind)
{
    m_model->setKind(kind);
    m_kinds->setSelected(int(kind));
    m_addRow->setVisible(kind == CategoryKind::websites);
}

void CategorySettings::load()
{
    Database *database = m_services.database;
    if (!database)
        return;
    const quint64 generation = ++m_generation;
    m_loading = true;
    using Lists = std::pair<QList<NamedTotal>, QList<NamedTotal>>;
    runInBackground(
        this, [database] { return Lists(database->appTotals(listLimit), database->domainTotals(listLimit)); },
        [this, generation](Lists lists) {
            if (generation != m_generation)
                return;
            m_loading = false;
            m_model->setLists(std::move(lists.first), std::move(lists.second));
            Q_EMIT loaded();
        });
}

void CategorySettings::refreshSnapshot()
{
    if (m_services.categorizer)
        m_model->setSnapshot(m_services.categorizer->snapshot());
}

void CategorySettings::setCategory(std::optional<ActivityCategory> category, int sourceRow)
{
    if (!m_services.categorizer || sourceRow < 0 || sourceRow >= m_model->rowCount())
        return;
    const QString id = m_model->row(sourceRow).id;
    if (m_model->kind() == CategoryKind::apps)
        m_services.categorizer->setCategoryForApp(category, id);
    else
        m_services.categorizer->setCategoryForDomain(category, id);
    refreshSnapshot();
}

std::optional<QString> CategorySettings::domainToAdd(const QString &text)
{
    const QString typed = text::trimmedBlanks(text).toLower();
    if (typed.isEmpty())
        return std::nullopt;
    const QString address = typed.contains(QLatin1String("://")) ? typed : QStringLiteral("https://") + typed;
    const QString domain = URLTools::domain(address).value_or(typed);
    if (domain.isEmpty())
        return std::nullopt;
    return domain;
}

void CategorySettings::addDomain()
{
    const std::optional<QString> domain = domainToAdd(m_domainField->text());
    if (!domain || !m_services.categorizer)
        return;
    m_services.categorizer->setCategoryForDomain(ActivityCategory(m_newCategory->currentData().toInt()), *domain);
    refreshSnapshot();
    m_model->addDomainRow(*domain);
    m_domainField->clear();
}

void CategorySettings::refreshAddButton()
{
    m_add->setEnabled(!text::trimmedBlanks(m_domainField->text()).isEmpty());
}

QMenu *CategorySettings::categoryMenu(int proxyRow)
{
    const QModelIndex index = m_filter->index(proxyRow, 0);
    if (!index.isValid())
        return nullptr;
    const int sourceRow = m_filter->mapToSource(index).row();
    const NamedTotal row = m_model->row(sourceRow);
    const ActivityCategory current = m_model->category(row);
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(trCategorySettings("Category"));
    for (ActivityCategory c : allActivityCategories) {
        QAction *action = menu->addAction(menuText(c));
        // A check mark beside the current one, as the dashboard's category menu shows it (a
        // checkable action would draw a check box).
        if (c == current)
            Symbol::follow(menu, QStringLiteral("checkmark"), Style::label, 16, [action](const QIcon &icon) { action->setIcon(icon); });
        connect(action, &QAction::triggered, this, [this, c, id = row.id] {
            for (int r = 0; r < m_model->rowCount(); ++r)
                if (m_model->row(r).id == id)
                    return setCategory(c, r);
        });
    }
    menu->addSeparator();
    QAction *reset = menu->addAction(trCategorySettings("Reset to default"));
    reset->setEnabled(m_model->isOverridden(row));
    connect(reset, &QAction::triggered, this, [this, id = row.id] {
        for (int r = 0; r < m_model->rowCount(); ++r)
            if (m_model->row(r).id == id)
                return setCategory(std::nullopt, r);
    });
    return menu;
}

void CategorySettings::openPicker(const QModelIndex &proxyIndex, const QRect &rect)
{
    if (QMenu *menu = categoryMenu(proxyIndex.row()))
        menu->popup(m_list->viewport()->mapToGlobal(rect.bottomLeft()));
}

bool CategorySettings::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = m_list->currentIndex();
        if (current.isValid()) {
            const QRect rect = m_list->visualRect(current);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
                openPicker(current, CategoryRowDelegate::pickerRect(rect));
                return true;
            }
            if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
                setCategory(std::nullopt, m_filter->mapToSource(current).row());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CategorySettings::showEvent(QShowEvent *event)
{
    load();
    QWidget::showEvent(event);
}

void CategorySettings::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        m_delegate->clearIcons();
        m_list->viewport()->update();
    }
    QWidget::changeEvent(event);
}

} // namespace pellmora
