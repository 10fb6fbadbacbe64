#include "UI/Dashboard/UsageList.h"

#include "Core/Fmt.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QPainter>
#include <QScrollBar>

namespace pellmora {

UsageListModel::UsageListModel(Icon icon, QObject *parent)
    : QAbstractListModel(parent)
    , m_icon(icon)
{
}

void UsageListModel::setRows(std::vector<UsageListRow> rows)
{
    const bool sameIds = rows.size() == m_rows.size()
                         && std::equal(rows.begin(), rows.end(), m_rows.begin(),
                                       [](const UsageListRow &a, const UsageListRow &b) { return a.id == b.id; });
    if (sameIds) {
        if (rows == m_rows)
            return;
        m_rows = std::move(rows);
        if (!m_rows.empty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int UsageListModel::rowOf(const QString &id) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return int(i);
    return -1;
}

int UsageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant UsageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const UsageListRow &row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole:
        return QStringLiteral("%1, %2").arg(row.title, Fmt::duration(row.total()));
    case Qt::ToolTipRole:
        return plainToolTip(row.title);
    case IdRole:
        return row.id;
    case DurationTextRole:
        return Fmt::duration(row.total());
    case FractionRole:
        return row.fraction;
    case CategoryRole:
        return int(row.category);
    case SplitTextRole: {
        const auto split = Fmt::split(row.focused, row.alongside);
        return split ? QVariant(*split) : QVariant();
    }
    default:
        return {};
    }
}

// --- delegate

UsageListDelegate::UsageListDelegate(UsageListModel::Icon icon, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_icon(icon)
    , m_iconSize(icon == UsageListModel::Icon::app ? 28 : 26)
{
}

QSize UsageListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const QFontMetrics body(Style::font(TextStyle::Body));
    const QFontMetrics caption(Style::font(TextStyle::Caption2));
    int h = body.height() + 4 + UsageBar::kHeight;
    if (index.data(UsageListModel::SplitTextRole).isValid())
        h += 4 + caption.height();
    return { 200, std::max(h, m_iconSize) + 8 + 8 };
}

void UsageListDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QPalette &pal = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF cell = QRectF(option.rect).adjusted(6, 1, -6, -1);
    if (selected) {
        Style::paintSelection(*p, cell, pal, active);
    } else if (option.state & QStyle::State_MouseOver) {
        p->fillPath(Style::roundedRect(cell, 6), Style::primary(pal, 0.05));
    }
    // The row the keyboard is on: the ring every control shows, which reads on the band too.
    if ((option.state & QStyle::State_HasFocus) && active) {
        if (option.state & QStyle::State_KeyboardFocusChange) {
            Style::paintRowFocusRing(*p, cell, 6, pal);
        } else {
            p->setPen(QPen(Style::accent(pal), 1.2));
            p->drawPath(Style::roundedRect(cell.adjusted(0.6, 0.6, -0.6, -0.6), 6));
        }
    }

    const QRectF inner = cell.adjusted(8, 4, -8, -4);
    const QRectF icon(inner.left(), inner.center().y() - m_iconSize / 2.0, m_iconSize, m_iconSize);
    const QString id = index.data(UsageListModel::IdRole).toString();
    if (m_icon == UsageListModel::Icon::app) {
        AppIconView::paint(*p, icon, id, pal, p->device() ? p->device()->devicePixelRatioF() : 1.0);
    } else if (m_icon == UsageListModel::Icon::site) {
        SiteIconView::paint(*p, icon, id, pal);
    } else {
        const qreal glyph = Style::scaled(18);
        Symbol::paint(*p, QRectF(icon.center().x() - glyph / 2, icon.center().y() - glyph / 2, glyph, glyph),
                      QStringLiteral("folder.fill"), Style::color(SystemColor::Blue, pal));
    }

    const QFont body = Style::font(TextStyle::Body);
    const QFont figures = Style::figures(body);
    const QFont caption = Style::font(TextStyle::Caption2);
    const QFontMetrics bodyMetrics(body);
    const QFontMetrics figureMetrics(figures);
    const QString duration = index.data(UsageListModel::DurationTextRole).toString();
    const QVariant split = index.data(UsageListModel::SplitTextRole);
    const double left = icon.right() + 10;
    const double width = inner.right() - left;
    int contentHeight = bodyMetrics.height() + 4 + UsageBar::kHeight;
    if (split.isValid())
        contentHeight += 4 + QFontMetrics(caption).height();
    double y = inner.center().y() - contentHeight / 2.0;

    const int durationWidth = figureMetrics.horizontalAdvance(duration);
    p->setFont(figures);
    p->setPen(Style::secondaryLabel(pal));
    p->drawText(QRectF(inner.right() - durationWidth, y, durationWidth, bodyMetrics.height()),
                Qt::AlignRight | Qt::AlignVCenter, duration);
    p->setFont(body);
    p->setPen(Style::label(pal));
    const int titleWidth = std::max(0, int(width) - durationWidth - 8);
    p->drawText(QRectF(left, y, titleWidth, bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                bodyMetrics.elidedText(index.data().toString(), Qt::ElideRight, titleWidth));
    y += bodyMetrics.height() + 4;

    // The bar, drawn as UsageBar draws it.
    const QRectF track(left, y, width, UsageBar::kHeight);
    p->fillPath(Style::capsule(track), Style::primary(pal, 0.08));
    const double filled = UsageBar::filledWidth(index.data(UsageListModel::FractionRole).toDouble(), width);
    const QColor tint = m_icon == UsageListModel::Icon::project
                            ? Style::color(SystemColor::Blue, pal)
                            : Style::categoryColor(ActivityCategory(index.data(UsageListModel::CategoryRole).toInt()), pal);
    p->fillPath(Style::capsule(QRectF(left, y, filled, UsageBar::kHeight)), tint);
    y += UsageBar::kHeight + 4;

    if (split.isValid()) {
        p->setFont(caption);
        p->setPen(Style::secondaryLabel(pal));
        const QFontMetrics cm(caption);
        p->drawText(QRectF(left, y, width, cm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    cm.elidedText(split.toString(), Qt::ElideRight, int(width)));
    }
    p->restore();
}

// --- view

UsageListView::UsageListView(UsageListModel::Icon icon, QWidget *parent)
    : QListView(parent)
    , m_model(new UsageListModel(icon, this))
{
    setModel(m_model);
    setItemDelegate(new UsageListDelegate(icon, this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (m_restoring || !current.isValid())
            return;
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
        const QString id = current.data(UsageListModel::IdRole).toString();
        if (m_selected != id) {
            m_selected = id;
            Q_EMIT selectedIdChanged(m_selected);
        }
    });
}

void UsageListView::setRows(std::vector<UsageListRow> rows)
{
    const int scroll = verticalScrollBar()->value();
    m_restoring = true;
    m_model->setRows(std::move(rows));
    restoreSelection();
    verticalScrollBar()->setValue(scroll);
    m_restoring = false;
}

void UsageListView::restoreSelection()
{
    const int row = m_selected ? m_model->rowOf(*m_selected) : -1;
    if (row < 0) {
        selectionModel()->clear();
        return;
    }
    const QModelIndex index = m_model->index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void UsageListView::selectId(const std::optional<QString> &id)
{
    if (id == m_selected)
        return;
    m_selected = id;
    m_restoring = true;
    restoreSelection();
    if (const int row = id ? m_model->rowOf(*id) : -1; row >= 0)
        scrollTo(m_model->index(row));
    m_restoring = false;
    Q_EMIT selectedIdChanged(m_selected);
}

} // namespace pellmora
