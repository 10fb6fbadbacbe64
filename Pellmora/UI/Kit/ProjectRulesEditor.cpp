#include "UI/Kit/ProjectRulesEditor.h"
#include "UI/Kit/PushButton.h"

#include "Core/TextTools.h"
#include "Platform/AppEvents.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace pellmora {

namespace {

QString trProjectRulesEditor(const char *text)
{
    return QCoreApplication::translate("pellmora::ProjectRulesEditor", text);
}

constexpr int kRowHeight = 30;
constexpr int kPad = 10;
constexpr int kGap = 6;
constexpr int kSymbol = 13;
constexpr int kTrash = 22;

QString quoted(const QString &keyword)
{
    return QStringLiteral("\u201C") + keyword + QStringLiteral("\u201D");
}

bool uniqueIds(const QList<ProjectRule> &rules)
{
    QSet<QUuid> seen;
    for (const ProjectRule &r : rules) {
        if (seen.contains(r.id))
            return false;
        seen.insert(r.id);
    }
    return true;
}

} // namespace

// ---- ProjectRulesModel

ProjectRulesModel::ProjectRulesModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QString ProjectRulesModel::notAProjectText()
{
    return trProjectRulesEditor("not a project");
}

QString ProjectRulesModel::rowText(const ProjectRule &rule)
{
    return quoted(rule.keyword) + QStringLiteral(" \u2192 ") + (rule.project.isEmpty() ? notAProjectText() : rule.project);
}

void ProjectRulesModel::setRules(const QList<ProjectRule> &rules)
{
    if (rules == m_rules)
        return;
    if (!uniqueIds(rules) || !uniqueIds(m_rules)) {
        beginResetModel();
        m_rules = rules;
        endResetModel();
        return;
    }
    QSet<QUuid> wanted;
    for (const ProjectRule &r : rules)
        wanted.insert(r.id);
    // Rules gone from the list.
    for (int i = int(m_rules.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(m_rules[i].id)) {
            beginRemoveRows({}, i, i);
            m_rules.removeAt(i);
            endRemoveRows();
        }
    }
    // The rules that stay, in their new order and with their new texts.
    QHash<QUuid, int> oldRow;
    for (int i = 0; i < m_rules.size(); ++i)
        oldRow.insert(m_rules[i].id, i);
    QList<ProjectRule> staying;
    for (const ProjectRule &r : rules)
        if (oldRow.contains(r.id))
            staying.append(r);
    if (staying != m_rules) {
        Q_EMIT layoutAboutToBeChanged();
        QModelIndexList from, to;
        for (const QModelIndex &index : persistentIndexList()) {
            const QUuid id = m_rules.value(index.row()).id;
            for (int j = 0; j < staying.size(); ++j) {
                if (staying[j].id == id) {
                    from.append(index);
                    to.append(createIndex(j, 0));
                    break;
                }
            }
        }
        m_rules = staying;
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged();
        if (!m_rules.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rules.size()) - 1));
    }
    // New rules at their places.
    for (int i = 0; i < rules.size(); ++i) {
        if (i < m_rules.size() && m_rules[i].id == rules[i].id)
            continue;
        beginInsertRows({}, i, i);
        m_rules.insert(i, rules[i]);
        endInsertRows();
    }
}

int ProjectRulesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rules.size());
}

QVariant ProjectRulesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rules.size())
        return {};
    const ProjectRule &rule = m_rules[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return rowText(rule);
    case KeywordRole:
        return rule.keyword;
    case ProjectRole:
        return rule.project;
    case IdRole:
        return rule.id;
    default:
        return {};
    }
}

Qt::ItemFlags ProjectRulesModel::flags(const QModelIndex &index) const
{
    // Rows are dragged and dropped between rows, never onto one another.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

bool ProjectRulesModel::moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                                 const QModelIndex &destinationParent, int destinationChild)
{
    if (sourceParent.isValid() || destinationParent.isValid() || count < 1 || sourceRow < 0
        || sourceRow + count > m_rules.size() || destinationChild < 0 || destinationChild > m_rules.size() || !onMove)
        return false;
    if (destinationChild >= sourceRow && destinationChild <= sourceRow + count)
        return true; // onto itself: nothing moves
    QList<QUuid> ids;
    for (int i = sourceRow; i < sourceRow + count; ++i)
        ids.append(m_rules[i].id);
    // The first rule from the destination on that stays in place.
    std::optional<QUuid> before;
    for (int i = destinationChild; i < m_rules.size(); ++i) {
        if (!ids.contains(m_rules[i].id)) {
            before = m_rules[i].id;
            break;
        }
    }
    onMove(ids, before);
    return true;
}

// ---- ProjectRuleDelegate

ProjectRuleDelegate::ProjectRuleDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QRect ProjectRuleDelegate::trashRect(const QRect &row)
{
    return QRect(row.right() - kPad - kTrash + 1, row.center().y() - kTrash / 2, kTrash, kTrash);
}

QSize ProjectRuleDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {300, qRound(Style::scaled(kRowHeight))};
}

void ProjectRuleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &pal = option.palette;
    const QColor primary = selected ? pal.color(QPalette::HighlightedText) : Style::label(pal);
    QColor secondary = selected ? pal.color(QPalette::HighlightedText) : Style::secondaryLabel(pal);
    if (selected)
        secondary.setAlphaF(0.85f);

    const QString keyword = index.data(ProjectRulesModel::KeywordRole).toString();
    const QString project = index.data(ProjectRulesModel::ProjectRole).toString();
    const QRect row = option.rect;
    const QRect trash = trashRect(row);
    const int right = trash.left() - kGap;
    int x = row.left() + kPad;
    const int symbol = qRound(Style::scaled(kSymbol));

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QFont keywordFont = Style::font(TextStyle::Body, QFont::Medium);
    QFont projectFont = Style::font(TextStyle::Body);
    QFont ignoredFont = projectFont;
    ignoredFont.setItalic(true);

    // The keyword takes what it needs, up to a little under half of the room.
    const int room = std::max(0, right - x - symbol - 2 * kGap);
    const QFontMetrics km(keywordFont);
    const QString keywordText = km.elidedText(quoted(keyword), Qt::ElideMiddle, std::max(room * 45 / 100, room - 160));
    const int keywordWidth = km.horizontalAdvance(keywordText);
    painter->setFont(keywordFont);
    painter->setPen(primary);
    painter->drawText(QRect(x, row.top(), keywordWidth + 1, row.height()), Qt::AlignVCenter | Qt::AlignLeft, keywordText);
    x += keywordWidth + kGap;

    Symbol::paint(*painter, QRectF(x, row.center().y() - symbol / 2.0 + 0.5, symbol, symbol), QStringLiteral("arrow.right"),
                  secondary);
    x += symbol + kGap;

    if (project.isEmpty()) {
        painter->setFont(ignoredFont);
        painter->setPen(secondary);
        const QString text = QFontMetrics(ignoredFont).elidedText(ProjectRulesModel::notAProjectText(), Qt::ElideRight,
                                                                   std::max(0, right - x));
        painter->drawText(QRect(x, row.top(), std::max(0, right - x), row.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    } else {
        const QColor folder = selected ? primary : Style::color(SystemColor::Blue, pal);
        Symbol::paint(*painter, QRectF(x, row.center().y() - symbol / 2.0 + 0.5, symbol, symbol), QStringLiteral("folder.fill"),
                      folder);
        x += symbol + 4;
        painter->setFont(projectFont);
        painter->setPen(primary);
        const QString text = QFontMetrics(projectFont).elidedText(project, Qt::ElideRight, std::max(0, right - x));
        painter->drawText(QRect(x, row.top(), std::max(0, right - x), row.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }

    // The trash turns red while the pointer is over its row.
    const bool hot = option.state & QStyle::State_MouseOver;
    const QColor trashColor = hot && !selected ? Style::color(SystemColor::Red, pal) : secondary;
    const int glyph = qRound(Style::scaled(14));
    Symbol::paint(*painter, QRectF(trash.center().x() - glyph / 2.0 + 0.5, trash.center().y() - glyph / 2.0 + 0.5, glyph, glyph),
                  QStringLiteral("trash"), trashColor);
    painter->restore();
}

bool ProjectRuleDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && trashRect(option.rect).contains(mouse->position().toPoint()) && onDelete) {
            onDelete(index.data(ProjectRulesModel::IdRole).toUuid());
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        // A press on the trash neither selects the row nor starts a drag.
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (trashRect(option.rect).contains(mouse->position().toPoint()))
            return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- ProjectRulesEditor

ProjectRulesEditor::ProjectRulesEditor(QWidget *parent)
    : ProjectRulesEditor(ProjectRules::shared(), parent)
{
}

ProjectRulesEditor::ProjectRulesEditor(ProjectRules &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    build();
    m_model->setRules(m_store.rules());
    // Every stored change (this editor's, another editor's, an import) shows at once.
    connect(&AppEvents::shared(), &AppEvents::activityDataDidChange, this, &ProjectRulesEditor::refresh);
    updateState();
}

QString ProjectRulesEditor::titleText()
{
    return trProjectRulesEditor("Project Rules");
}

QString ProjectRulesEditor::explanationText()
{
    return trProjectRulesEditor("Projects are detected automatically from code editors and terminals. Add a rule to put any "
                     "activity whose window title, URL or detected project contains a keyword into a project — or leave "
                     "the project empty to ignore a false detection. Rules apply to past data too; the first matching "
                     "rule wins.");
}

QString ProjectRulesEditor::emptyText()
{
    return trProjectRulesEditor("No rules yet. Example: keyword \u201Cacme\u201D \u2192 project \u201CAcme Website\u201D.");
}

void ProjectRulesEditor::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *title = new TextLabel(titleText(), Style::font(TextStyle::Headline));
    layout->addWidget(title);
    auto *explanation = new TextLabel(explanationText(), Style::font(TextStyle::Callout), Tone::Secondary);
    explanation->setWrap(true);
    layout->addWidget(explanation);

    m_model = new ProjectRulesModel(this);
    m_model->onMove = [this](const QList<QUuid> &ids, const std::optional<QUuid> &before) {
        m_store.move(ids, before);
        refresh();
    };
    auto *delegate = new ProjectRuleDelegate(this);
    delegate->onDelete = [this](const QUuid &id) { removeRule(id); };

    m_list = new QListView;
    m_list->setModel(m_model);
    m_list->setItemDelegate(delegate);
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(true);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(true);
    m_list->setAccessibleName(trProjectRulesEditor("Project rules"));
    m_list->setAccessibleDescription(trProjectRulesEditor("Drag a rule, or press Alt+Up or Alt+Down, to change the order. "
                                               "Press Delete to remove the selected rule."));
    m_list->installEventFilter(this);
    m_list->setMinimumHeight(120);
    layout->addWidget(m_list, 1);

    m_empty = new TextLabel(emptyText(), Style::font(TextStyle::Body), Tone::Secondary, m_list->viewport());
    m_empty->setWrap(true);
    m_list->viewport()->installEventFilter(this);

    auto *fields = new QHBoxLayout;
    fields->setSpacing(8);
    m_keyword = new QLineEdit;
    m_keyword->setPlaceholderText(trProjectRulesEditor("If title / URL contains\u2026"));
    m_keyword->setAccessibleName(trProjectRulesEditor("Keyword"));
    m_keyword->setClearButtonEnabled(false);
    m_keyword->installEventFilter(this);
    m_project = new QLineEdit;
    m_project->setPlaceholderText(trProjectRulesEditor("Project name (empty = ignore)"));
    m_project->setAccessibleName(trProjectRulesEditor("Project name"));
    m_project->installEventFilter(this);
    m_add = new PushButton(trProjectRulesEditor("Add Rule"));
    m_add->setAutoDefault(false);
    m_add->setDefault(false);
    connect(m_add, &QPushButton::clicked, this, &ProjectRulesEditor::add);
    connect(m_keyword, &QLineEdit::textChanged, this, &ProjectRulesEditor::updateState);
    fields->addWidget(m_keyword, 1);
    fields->addWidget(m_project, 1);
    fields->addWidget(m_add);
    layout->addLayout(fields);
}

void ProjectRulesEditor::refresh()
{
    m_model->setRules(m_store.rules());
    updateState();
}

void ProjectRulesEditor::updateState()
{
    m_add->setEnabled(!text::trimmedBlanks(m_keyword->text()).isEmpty());
    const bool empty = m_model->rowCount() == 0;
    m_empty->setVisible(empty);
    if (empty) {
        const int width = std::max(40, m_list->viewport()->width() - 2 * kPad);
        m_empty->setGeometry(kPad, 8, width, m_empty->heightForWidth(width));
    }
}

void ProjectRulesEditor::add()
{
    const QString keyword = text::trimmedBlanks(m_keyword->text());
    if (keyword.isEmpty())
        return;
    const QString project = text::trimmedBlanks(m_project->text());
    m_store.append(ProjectRule::create(keyword, project));
    refresh();
    m_keyword->clear();
    m_project->clear();
}

void ProjectRulesEditor::removeRule(const QUuid &id)
{
    m_store.remove(id);
    refresh();
}

void ProjectRulesEditor::moveRule(const QUuid &id, int offset)
{
    const QList<ProjectRule> &shown = m_model->rules();
    int row = -1;
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i].id == id)
            row = i;
    const int target = row + offset;
    if (row < 0 || offset == 0 || target < 0 || target >= shown.size())
        return;
    // Up: before the rule above. Down: before the rule after the one below (or to the end).
    std::optional<QUuid> before;
    if (offset < 0)
        before = shown[target].id;
    else if (target + 1 < shown.size())
        before = shown[target + 1].id;
    m_store.move({id}, before);
    refresh();
}

bool ProjectRulesEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == m_project && isReturn) {
            add();
            return true; // not the surrounding sheet's default button
        }
        if (watched == m_keyword && isReturn)
            return true;
        if (watched == m_list) {
            const QModelIndex current = m_list->currentIndex();
            const QUuid id = current.data(ProjectRulesModel::IdRole).toUuid();
            if (current.isValid() && (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace)) {
                removeRule(id);
                return true;
            }
            if (current.isValid() && (key->modifiers() & Qt::AltModifier)
                && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
                moveRule(id, key->key() == Qt::Key_Up ? -1 : 1);
                return true;
            }
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        updateState();
    return QWidget::eventFilter(watched, event);
}

} // namespace pellmora
