#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace pellmora {

// Paints a row of the Categories tab (icon, name, total, category picker, reset button) and turns
// clicks on the picker and the reset button into signals. No widget per row.
class CategoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 34;
    static constexpr int pickerWidth = 150;
    static constexpr int iconSize = 20;

    explicit CategoryRowDelegate(QObject *parent = nullptr);

    // Where the picker and the reset button lie in a row's rectangle.
    static QRect pickerRect(const QRect &row);
    static QRect resetRect(const QRect &row);
    // The picker's width: at least `pickerWidth`, more where the font needs it.
    static int pickerWidthForFont();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // Over the reset button: "Reset to default"; elsewhere the row's own tooltip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    static QString resetToolTip();

    // Icons follow the palette: drop the cached ones.
    void clearIcons() { m_icons.clear(); }

Q_SIGNALS:
    void pickerClicked(const QModelIndex &index, const QRect &pickerRect);
    void resetClicked(const QModelIndex &index);

private:
    QPixmap icon(bool website, const QString &id, const QPalette &palette, qreal dpr) const;

    mutable QHash<QString, QPixmap> m_icons;
};

} // namespace pellmora
