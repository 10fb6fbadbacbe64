#pragma once

#include "UI/Dashboard/TimelineModel.h"
#include "UI/Dashboard/WidgetStamps.h"

#include <QStyledItemDelegate>

namespace pellmora {

// Paints the timeline's rows: day headers, block rows (disclosure chevron, icon, name with its
// category pill or alongside badge and entry count, headline, duration and time range) and entry
// rows (start time, site badge, title and domain, link, duration). Heights depend only on the
// row's kind, so laying out a month costs nothing but arithmetic.
class TimelineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TimelineDelegate(const TimelineModel *model, QObject *parent = nullptr);

    static int dayHeight();
    static int blockHeight();
    static int entryHeight(bool withDomain);
    static int noMatchHeight();
    // Left edge of the rows' content; entries start further in, under the block's texts.
    static int inset();
    static int entryIndent();

    // Where the disclosure chevron of a block row and the link of an entry row lie.
    static QRect chevronRect(const QRect &row);
    QRect linkRect(const QRect &row) const;

    // The texts a row shows, in reading order (for tests and screen readers).
    QStringList texts(int row) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // After a change of font or style: the pictures and heights are made again.
    void refreshLook();

private:
    void paintDay(QPainter *p, const QStyleOptionViewItem &option, const TimelineModel::Row &row) const;
    void paintBlock(QPainter *p, const QStyleOptionViewItem &option, const TimelineModel::Row &row) const;
    void paintEntry(QPainter *p, const QStyleOptionViewItem &option, const TimelineModel::Row &row) const;
    void paintNoMatch(QPainter *p, const QStyleOptionViewItem &option) const;
    QPixmap stampOf(const QString &key, const QStyleOptionViewItem &option, const std::function<QWidget *()> &make) const;

    const TimelineModel *m_model;
    mutable WidgetStamps m_stamps;
    // Row heights by kind, worked out once: a month's layout asks for every row's.
    int m_heights[5] = {};
    int m_entryWithDomain = 0;
};

} // namespace pellmora
