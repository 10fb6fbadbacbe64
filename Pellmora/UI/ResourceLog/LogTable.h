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
    // Every column's title, each its own (as when not folded).
    const QStringList &headers() const { return m_headers; }

    // Value columns that may share one column where the table is too narrow for each to have its
    // own: each given column with the next, the pair's title and cells on two lines; the pairs
    // fold in the order given. Columns are those of the headers, the name column 0.
    void setPairs(std::vector<int> firstColumns);
    int pairCount() const { return int(m_pairs.size()); }
    // How many of the pairs, first first, share a column.
    int foldedPairs() const { return m_folded; }
    void setFoldedPairs(int count);
    // The columns, their titles and cells with `folded` pairs folded ("\n" between a pair's two).
    int columnCountIn(int folded) const;
    QString headerIn(int folded, int column) const;
    QString cellIn(int folded, int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // The headers' columns behind a shown column: one, or a pair.
    std::vector<std::vector<int>> shownColumns(int folded) const;

    QStringList m_headers;
    std::vector<LogTableRow> m_rows;
    std::vector<int> m_pairs;
    int m_folded = 0;
};

// The header as plain caption text, no button look; a title wider than its column wraps onto
// a second line instead of being cut.
class PlainHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit PlainHeader(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The lines a title takes in a column of `width` (1 or 2; a title with a line break 2).
    int linesFor(const QString &title, int width) const;
    // The narrowest width a title fits in on at most two lines (its own two, with a line break).
    int twoLineWidth(const QString &title) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

// A table that shows all its rows (the page scrolls, not the table). Each value column is as wide
// as the widest text it holds (its title on up to two lines, its cells) in the fonts of the
// moment; the name column takes the rest, never less than about twenty characters. Where that
// leaves too little room the model's pairs of columns share one column, two lines a cell; then
// the name gives way down to about twelve characters; only then does the table scroll sideways.
class LogTableView : public QTableView {
    Q_OBJECT
public:
    // The colour of a dot index under a palette.
    using DotColor = std::function<QColor(int index, const QPalette &palette)>;

    static constexpr int kNameCharacters = 20;
    // What a name keeps where all the pairs share columns and the table is still too narrow.
    static constexpr int kFewestNameCharacters = 12;

    explicit LogTableView(LogTableModel *model, DotColor dotColor = {}, QWidget *parent = nullptr);

    LogTableModel *tableModel() const { return m_model; }
    // The width the value columns need, and the least the name column gets.
    int valuesWidth() const;
    int nameMinimum() const;
    // The least the name column gets as the table is folded now: nameMinimum(), or about twelve
    // characters once every pair shares a column (a longer name is cut, whole in its tooltip).
    int nameLeast() const;
    int contentWidth() const;
    const DotColor &dotColor() const { return m_dotColor; }
    // A row's height with a name of one line or two (a pair's cells always take two).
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
    std::vector<int> valueWidthsIn(int folded) const;
    // Folds as few of the model's pairs as the table's width allows; true when that changed the
    // model (which lays the table out anew).
    bool foldToWidth();

    LogTableModel *m_model;
    std::vector<int> m_valueWidths;
    int m_rowsHeight = 0; // the header and every row
    DotColor m_dotColor;
};

} // namespace pellmora
