#pragma once

#include "UI/Performance/AppRowModel.h"
#include "UI/Performance/ShapedText.h"

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

#include <array>

namespace pellmora {

struct PerformanceServices;

// Where the cells of the header and of every row lie across a width: the application cell
// takes what the others leave; on a narrow card the fixed cells give some of their width so the
// name keeps room, but never so much that their header titles or figures are cut. Narrower
// still, the buttons show their symbols only (their words in their tooltips) before the name
// is cut. The kinds-of-core cell exists only where some application's share of fast-core time
// is known.
struct AppColumns {
    static constexpr qreal kSpacing = 12;
    static constexpr qreal kMemory = 250;
    static constexpr qreal kCores = 140;
    static constexpr qreal kCPU = 110;
    static constexpr qreal kControls = 190;
    static constexpr qreal kMinimumApp = 150;

    QRectF app, memory, cores, cpu, controls; // cores is empty without the kinds-of-core cell
    bool symbolButtons = false;               // Resume and Options show their symbols only
    // `widestName`: the list's widest application name, which the fixed cells make room for.
    static AppColumns across(const QRectF &rect, bool showsCores, const QString &widestName = {});
    // The widest of `names` in the rows' name font.
    static QString widestName(const QStringList &names);
    // The header's titles and their font. Without swap nothing is ever pushed out of RAM: the
    // memory title leaves that figure out, as the rows do.
    static QStringList titles(bool showsCores, bool showsPushedOut = true);
    static QFont titleFont();
};

// The column header of the "Apps" list.
class AppColumnsHeader : public QWidget {
    Q_OBJECT
public:
    explicit AppColumnsHeader(bool showsCores, QWidget *parent = nullptr);
    // "App", "Memory — total · in RAM · pushed out" ("Memory — total · in RAM" without swap),
    // "Running on" (with the kinds-of-core cell), "CPU (1 core = 100%)", "".
    QStringList texts() const;
    bool showsCores() const { return m_showsCores; }
    void setShowsCores(bool on);
    bool showsPushedOut() const { return m_showsPushedOut; }
    void setShowsPushedOut(bool on);
    // The list's widest name, as the rows have it.
    void setWidestName(const QString &name);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool wraps(int width) const;
    // After a change of titles or names: a new layout only when the titles move at this width.
    void retitle();
    bool m_showsCores;
    bool m_showsPushedOut = true;
    QString m_widestName;
    bool m_wrapped = false;
    bool m_askAtResize = false;
    // The latest heights at their widths (-1: none).
    mutable std::array<std::pair<int, int>, 4> m_heights {{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
    mutable int m_nextHeight = 0;
};

// Paints one application row and reports presses on its "Resume" and "Options" buttons.
class PerformanceAppRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    PerformanceAppRow(AppListModel *model, bool showsCores, QObject *parent = nullptr);

    static int rowHeight();
    bool showsCores() const { return m_showsCores; }
    void setShowsCores(bool on) { m_showsCores = on; }
    // Whether the memory cell shows the part pushed out of RAM after the part in it: not on a
    // computer without swap, where it would be 0 bytes on every row.
    bool showsPushedOut() const { return m_showsPushedOut; }
    void setShowsPushedOut(bool on) { m_showsPushedOut = on; }
    // The memory cell's right-hand figures as painted: "in RAM · pushed out", or "in RAM".
    QString memoryDetail(const AppRowView &view) const;
    // The list's widest name, which the cells make room for.
    void setWidestName(const QString &name) { m_widestName = name; }
    const QString &widestName() const { return m_widestName; }
    // Forgets the shaped texts and pictures (a font or palette change).
    void clearCaches();

    struct Buttons {
        QRectF resume;  // empty when not shown
        QRectF options; // empty when the row has no controls
    };
    Buttons buttons(const QRectF &rowRect, const AppRowView &view) const;
    // The help text at a point of a row: memory, kinds of core, the buttons.
    QString helpAt(const QRectF &rowRect, const AppRowView &view, const QPointF &point) const;

    // The pointer over the list (the view does not hand moves to its delegate): which button of
    // which row it is over, for their hover look. An invalid index: the pointer left.
    void hover(const QModelIndex &index, const QRectF &rowRect, const QPointF &at);
    // 0 none, 1 "Resume", 2 "Options".
    int hoveredButton() const { return m_hoveredButton; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

Q_SIGNALS:
    void resumeClicked(const QModelIndex &index);
    void optionsClicked(const QModelIndex &index);

private:
    // The shaped texts follow the desktop's font.
    void syncFonts() const;
    // Symbols and icons drawn once per colour and scale, then reused by every row.
    void paintSymbol(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color) const;
    void paintIcon(QPainter &painter, const QRectF &rect, const QString &appId, const QPalette &palette) const;

    AppListModel *m_model;
    mutable QHash<QString, QPixmap> m_pictures;
    // Shaped texts, one cache per font of the row.
    mutable ShapedText m_name, m_callout, m_caption, m_button;
    bool m_showsCores;
    bool m_showsPushedOut = true;
    QString m_widestName;
    QPersistentModelIndex m_hovered;
    int m_hoveredButton = 0; // 1 Resume, 2 Options
};

} // namespace pellmora
