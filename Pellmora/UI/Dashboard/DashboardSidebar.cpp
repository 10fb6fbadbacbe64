#include "UI/Dashboard/DashboardSidebar.h"

#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QPainter>

namespace pellmora {

DashboardSectionModel::DashboardSectionModel(QObject *parent)
    : QAbstractListModel(parent)
{
    m_rows.append({ std::nullopt, DashboardSections::insightsTitle() });
    for (DashboardSection s : DashboardSections::insights)
        m_rows.append({ s, {} });
    m_rows.append({ std::nullopt, DashboardSections::computerTitle() });
    for (DashboardSection s : DashboardSections::computer)
        m_rows.append({ s, {} });
}

int DashboardSectionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DashboardSectionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.section ? sectionTitle(*row.section) : row.header;
    case SectionRole:
        return row.section ? QVariant(int(*row.section)) : QVariant();
    case IsHeaderRole:
        return !row.section.has_value();
    default:
        return {};
    }
}

Qt::ItemFlags DashboardSectionModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return m_rows[index.row()].section ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QModelIndex DashboardSectionModel::indexOf(DashboardSection section) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].section == section)
            return index(i);
    return {};
}

std::optional<DashboardSection> DashboardSectionModel::sectionAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return std::nullopt;
    return m_rows[index.row()].section;
}

// --- delegate

QColor DashboardSidebarDelegate::backdrop(const QPalette &palette)
{
    return Style::composite(Style::primary(palette, 0.035), Style::windowBackground(palette));
}

QColor DashboardSidebarDelegate::headerColor(const QPalette &palette)
{
    // The secondary text colour, deepened where the sidebar's shade would take it under 4.5:1.
    return Style::readable(Style::composite(Style::secondaryLabel(palette), backdrop(palette)), backdrop(palette));
}

QSize DashboardSidebarDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const bool header = index.data(DashboardSectionModel::IsHeaderRole).toBool();
    const QFontMetrics fm(Style::font(header ? TextStyle::Caption : TextStyle::Body));
    return { 100, header ? fm.height() + (index.row() == 0 ? 8 : 18) : std::max(28, fm.height() + 12) };
}

void DashboardSidebarDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A header has no item flags, so the view hands it the disabled colours; it is text to read,
    // drawn in the window's own colours like the rows.
    QPalette pal = option.palette;
    pal.setCurrentColorGroup(option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive);
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (index.data(DashboardSectionModel::IsHeaderRole).toBool()) {
        p->setFont(Style::font(TextStyle::Caption, QFont::DemiBold));
        p->setPen(headerColor(pal));
        p->drawText(r.adjusted(10, 0, -6, -3), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                    index.data().toString());
        p->restore();
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active);
    const QRectF pill = QRectF(r).adjusted(4, 1, -4, -1);
    if (selected) {
        // A light tint keeps the label's own colour readable on it; the kit's bar marks it.
        Style::paintSelection(*p, pill, pal, option.state & QStyle::State_Active);
    } else if (option.state & QStyle::State_MouseOver) {
        p->fillPath(Style::roundedRect(pill, 6), Style::primary(pal, 0.06));
    }
    // The row the keyboard is on: the ring every control shows, also over the selection's tint,
    // which alone hardly changes when the list takes focus.
    if (focused && (!selected || option.state & QStyle::State_KeyboardFocusChange))
        Style::paintRowFocusRing(*p, pill, 6, pal);
    const QColor text = Style::label(pal);
    const auto section = DashboardSection(index.data(DashboardSectionModel::SectionRole).toInt());
    const QRectF icon(pill.left() + 8, pill.center().y() - 8, 16, 16);
    Symbol::paint(*p, icon, sectionSymbol(section), Style::accent(pal));
    p->setFont(Style::font(TextStyle::Body, selected ? QFont::DemiBold : QFont::Normal));
    p->setPen(text);
    p->drawText(pill.adjusted(32, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, int(pill.width()) - 38));
    p->restore();
}

// --- view

DashboardSidebar::DashboardSidebar(QWidget *parent)
    : QListView(parent)
    , m_model(new DashboardSectionModel(this))
{
    setModel(m_model);
    setItemDelegate(new DashboardSidebarDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(tr("Sections"));
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (m_setting)
            return;
        if (auto s = m_model->sectionAt(current)) {
            selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
            Q_EMIT sectionChosen(*s);
        }
    });
}

std::optional<DashboardSection> DashboardSidebar::section() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? std::nullopt : m_model->sectionAt(selected.first());
}

void DashboardSidebar::setSection(std::optional<DashboardSection> section)
{
    m_setting = true;
    if (section) {
        const QModelIndex index = m_model->indexOf(*section);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearSelection();
    }
    m_setting = false;
}

QModelIndex DashboardSidebar::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    QModelIndex next = QListView::moveCursor(action, modifiers);
    // Headers are not selectable; step over them in the direction of travel.
    const bool up = action == MoveUp || action == MovePrevious || action == MovePageUp || action == MoveHome;
    while (next.isValid() && !m_model->sectionAt(next)) {
        const int row = next.row() + (up ? -1 : 1);
        if (row < 0 || row >= m_model->rowCount()) {
            next = up ? m_model->index(1) : currentIndex();
            break;
        }
        next = m_model->index(row);
    }
    return next;
}

} // namespace pellmora
