#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStringList>
#include <QTableView>

#include <functional>
#include <optional>
#include <vector>

namespace pellmora {

// One line of a log table: a name cell (an application icon or a coloured dot, the name and an
// optional smaller second line) and fixed-width value cells.
struct LogTableRow {
    QString name;
    std::optional<QString> secondLine;
    std::optional<QString> appId;   // icon drawn before the name
    std::optional<int> dot;         // colour index drawn as a dot before the name
    QStringList cells;
    bool operator==(const LogTableRow &) const = default;
};

// The rows of a read-only table whose first column takes the spare width.
class LogTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int SecondLineRole = Qt::UserRole + 1;
    static constexpr int AppIdRole = Qt::UserRole + 2;
    static constexpr int DotRole = Qt::UserRole + 3;

    explicit LogTableModel(QStringList headers, QObject *parent = nullptr);

    // Replaces the rows; nothing happens (no reset) when they are the same.
    void setRows(std::vector<LogTableRow> rows);
    // Replaces the columns and the rows at once (a column that comes and goes).
    void setTable(QStringList headers, std::vector<LogTableRow> rows);
    const std::vector<LogTableRow> &rows() const { return m_rows; }
    const QStringList &headers() const { return m_headers; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QStringList m_headers;
    std::vector<LogTableRow> m_rows;
};

// The header as plain caption text, no button look; a title wider than its column wraps onto
// a second line instead of being cut.
class PlainHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit PlainHeader(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The lines a title takes in a column of `width` (1 or 2).
    int linesFor(const QString &title, int width) const;
    // The narrowest width a title fits in on at most two lines.
    int twoLineWidth(const QString &title) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

// A table that shows all its rows (the page scrolls, not the table). Each value column is as wide
// as the widest text it holds (its title on up to two lines, its cells) in the fonts of the
// moment; the name column takes the rest, never less than about twenty characters, and the
// table scrolls sideways when it cannot have that.
class LogTableView : public QTableView {
    Q_OBJECT
public:
    // The colour of a dot index under a palette.
    using DotColor = std::function<QColor(int index, const QPalette &palette)>;

    static constexpr int kNameCharacters = 20;

    explicit LogTableView(LogTableModel *model, DotColor dotColor = {}, QWidget *parent = nullptr);

    LogTableModel *tableModel() const { return m_model; }
    // The width the value columns need, and the least the name column gets.
    int valuesWidth() const;
    int nameMinimum() const;
    int contentWidth() const;
    const DotColor &dotColor() const { return m_dotColor; }
    int rowHeightFor(bool twoLines) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();

    void fitColumns();
    void fitHeight();

    LogTableModel *m_model;
    std::vector<int> m_valueWidths;
    int m_rowsHeight = 0; // the header and every row
    DotColor m_dotColor;
};

} // namespace pellmora
