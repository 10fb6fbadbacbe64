#include "UI/Settings/CategoryRowDelegate.h"

#include "Core/Fmt.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Settings/CategoryListModel.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace pellmora {

namespace {
constexpr int margin = 8;
constexpr int gap = 10;
constexpr int resetSide = 20;
constexpr int durationWidth = 64;
} // namespace

CategoryRowDelegate::CategoryRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QRect CategoryRowDelegate::resetRect(const QRect &row)
{
    return QRect(row.right() - margin - resetSide + 1, row.center().y() - resetSide / 2, resetSide, resetSide);
}

int CategoryRowDelegate::pickerWidthForFont()
{
    // Wide enough for the longest category name in the user's font, beside the dot and chevron.
    const QFontMetrics metrics(Style::font(TextStyle::Callout));
    int widest = 0;
    for (ActivityCategory category : allActivityCategories)
        widest = std::max(widest, metrics.horizontalAdvance(label(category)));
    return std::max(pickerWidth, widest + 8 + 8 + 6 + 18 + 10);
}

QRect CategoryRowDelegate::pickerRect(const QRect &row)
{
    const QRect reset = resetRect(row);
    const int width = pickerWidthForFont();
    return QRect(reset.left() - gap - width, row.center().y() - 11, width, 22);
}

QSize CategoryRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return { 400, rowHeight };
}

QPixmap CategoryRowDelegate::icon(bool website, const QString &id, const QPalette &palette, qreal dpr) const
{
    const QString key = QString::number(website) + QString::number(Style::isDark(palette)) + QString::number(dpr) + id;
    if (auto it = m_icons.constFind(key); it != m_icons.constEnd())
        return *it;
    QWidget *view = website ? static_cast<QWidget *>(new SiteIconView(id, iconSize))
                            : static_cast<QWidget *>(new AppIconView(id, iconSize));
    view->setPalette(palette);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->resize(iconSize, iconSize);
    QPixmap pixmap(QSize(iconSize, iconSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    view->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    delete view;
    m_icons.insert(key, pixmap);
    return pixmap;
}

void CategoryRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, widget);

    const QPalette &palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = selected ? palette.color(QPalette::HighlightedText) : Style::label(palette);
    const QColor secondary = selected ? palette.color(QPalette::HighlightedText) : Style::secondaryLabel(palette);
    const QRect row = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    const auto *model = index.model();
    bool isWebsite = false;
    if (const auto *proxy = qobject_cast<const QSortFilterProxyModel *>(model))
        model = proxy->sourceModel();
    if (const auto *categories = qobject_cast<const CategoryListModel *>(model))
        isWebsite = categories->kind() == CategoryKind::websites;

    const QString id = index.data(CategoryListModel::IdRole).toString();
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QRect iconRect(row.left() + margin, row.center().y() - iconSize / 2, iconSize, iconSize);
    p->drawPixmap(iconRect, icon(isWebsite, id, palette, dpr));

    const QRect picker = pickerRect(row);
    const QRect durationRect(picker.left() - gap - durationWidth, row.top(), durationWidth, row.height());
    const QRect nameRect(iconRect.right() + 1 + gap, row.top(), durationRect.left() - gap - iconRect.right() - gap,
                         row.height());
    QFont body = Style::font(TextStyle::Body);
    p->setFont(body);
    p->setPen(text);
    const QString name = index.data(Qt::DisplayRole).toString();
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(body).elidedText(name, Qt::ElideRight, nameRect.width()));

    p->setFont(Style::figures(Style::font(TextStyle::Caption)));
    p->setPen(secondary);
    p->drawText(durationRect, Qt::AlignRight | Qt::AlignVCenter,
                Fmt::duration(index.data(CategoryListModel::DurationRole).toDouble()));

    // The picker: the category's colour, its name and a chevron, on a control-like box.
    const auto category = ActivityCategory(index.data(CategoryListModel::CategoryRole).toInt());
    const QRectF box = QRectF(picker).adjusted(0.5, 0.5, -0.5, -0.5);
    p->setPen(QPen(Style::primary(palette, 0.18), 1));
    p->setBrush(Style::controlBackground(palette));
    p->drawPath(Style::roundedRect(box, 5));
    const QRectF dot(picker.left() + 8, picker.center().y() - 4, 8, 8);
    p->setPen(Qt::NoPen);
    p->setBrush(Style::categoryColor(category, palette));
    p->drawEllipse(dot);
    const QRect chevron(picker.right() - 18, picker.top() + 3, 14, picker.height() - 6);
    Symbol::paint(*p, QRectF(chevron), QStringLiteral("chevron.down"), Style::secondaryLabel(palette));
    const QRect labelRect(int(dot.right()) + 6, picker.top(), chevron.left() - int(dot.right()) - 8, picker.height());
    QFont small = Style::font(TextStyle::Callout);
    p->setFont(small);
    p->setPen(Style::label(palette));
    p->drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(small).elidedText(label(category), Qt::ElideRight, labelRect.width()));

    // The reset button keeps its place in every row; it is drawn only where there is an override.
    if (index.data(CategoryListModel::OverriddenRole).toBool())
        Symbol::paint(*p, QRectF(resetRect(row)).adjusted(2, 2, -2, -2), QStringLiteral("arrow.uturn.backward"),
                      selected ? text : Style::accent(palette));
    p->restore();
}

bool CategoryRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint pos = mouse->position().toPoint();
    if (pickerRect(option.rect).contains(pos)) {
        Q_EMIT pickerClicked(index, pickerRect(option.rect));
        return true;
    }
    if (resetRect(option.rect).contains(pos) && index.data(CategoryListModel::OverriddenRole).toBool()) {
        Q_EMIT resetClicked(index);
        return true;
    }
    return false;
}

QString CategoryRowDelegate::resetToolTip()
{
    return QCoreApplication::translate("pellmora::CategoryRowDelegate", "Reset to default");
}

bool CategoryRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (event && event->type() == QEvent::ToolTip && resetRect(option.rect).contains(event->pos())
        && index.data(CategoryListModel::OverriddenRole).toBool()) {
        QToolTip::showText(event->globalPos(), resetToolTip(), view, resetRect(option.rect));
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace pellmora
