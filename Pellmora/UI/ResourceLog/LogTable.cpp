#include "UI/ResourceLog/LogTable.h"

#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pellmora {

namespace {

constexpr int kCellGap = 10;   // between cells
constexpr int kRowPadding = 6; // above and below a row's content
constexpr int kCellIcon = 18;
constexpr int kDot = 9;

QFont cellFont()
{
    return Style::figures(Style::font(TextStyle::Callout));
}

QFont secondLineFont()
{
    return Style::font(TextStyle::Caption);
}

class LogTableDelegate : public QStyledItemDelegate {
public:
    explicit LogTableDelegate(LogTableView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    // Where the name of a first-column cell is drawn, after its icon or dot.
    QRect nameRect(const QRect &cell, const QModelIndex &index) const
    {
        const QRect r = cell.adjusted(0, kRowPadding, 0, -kRowPadding);
        int x = r.left();
        if (index.data(LogTableModel::AppIdRole).isValid())
            x += kCellIcon + 8;
        else if (index.data(LogTableModel::DotRole).isValid())
            x += kDot + 8;
        return QRect(x, r.top(), r.right() - x - kCellGap, r.height());
    }

    static QFont nameFontOf(const QModelIndex &index)
    {
        QFont font = cellFont();
        if (index.data(LogTableModel::DotRole).isValid())
            font.setWeight(QFont::Medium);
        return font;
    }

    // A name or second line too long for its column is cut; what was cut shows whole as a tip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        if (index.column() == 0) {
            const int width = nameRect(option.rect, index).width();
            const QString name = index.data(Qt::DisplayRole).toString();
            const QVariant second = index.data(LogTableModel::SecondLineRole);
            QStringList cut;
            if (QFontMetrics(nameFontOf(index)).horizontalAdvance(name) > width)
                cut << name;
            if (second.isValid() && QFontMetrics(secondLineFont()).horizontalAdvance(second.toString()) > width)
                cut << second.toString();
            if (!cut.isEmpty()) {
                QToolTip::showText(event->globalPos(), cut.join(u'\n'), view);
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QPalette &pal = m_view->palette();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The divider above every row: the first one parts the header from the rows.
        painter->fillRect(QRectF(option.rect.left(), option.rect.top(), option.rect.width(), 1), Style::primary(pal, 0.12));
        const QRect r = option.rect.adjusted(0, kRowPadding, 0, -kRowPadding);
        if (index.column() == 0) {
            int x = r.left();
            const QVariant app = index.data(LogTableModel::AppIdRole);
            const QVariant dot = index.data(LogTableModel::DotRole);
            if (app.isValid()) {
                const QRect iconRect(x, r.center().y() - kCellIcon / 2, kCellIcon, kCellIcon);
                if (auto icon = IconCache::shared().icon(app.toString()))
                    icon->paint(painter, iconRect);
                else
                    Symbol::paint(*painter, iconRect, QStringLiteral("app.dashed"), Style::secondaryLabel(pal));
                x += kCellIcon + 8;
            } else if (dot.isValid()) {
                const QColor c = m_view->dotColor() ? m_view->dotColor()(dot.toInt(), pal) : Style::accent(pal);
                painter->setPen(Qt::NoPen);
                painter->setBrush(c);
                painter->drawEllipse(QRectF(x, r.center().y() - kDot / 2.0, kDot, kDot));
                x += kDot + 8;
            }
            const QRect textRect = nameRect(option.rect, index);
            const QString name = index.data(Qt::DisplayRole).toString();
            const QVariant second = index.data(LogTableModel::SecondLineRole);
            const QFont nameFont = nameFontOf(index);
            const QFontMetrics fm(nameFont);
            painter->setFont(nameFont);
            painter->setPen(Style::label(pal));
            if (second.isValid()) {
                const QFont small = secondLineFont();
                const QFontMetrics sm(small);
                const int total = fm.height() + 1 + sm.height();
                const int top = r.center().y() - total / 2;
                painter->drawText(QRect(textRect.left(), top, textRect.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                  fm.elidedText(name, Qt::ElideRight, textRect.width()));
                painter->setFont(small);
                painter->setPen(Style::secondaryLabel(pal));
                painter->drawText(QRect(textRect.left(), top + fm.height() + 1, textRect.width(), sm.height()),
                                  Qt::AlignLeft | Qt::AlignVCenter,
                                  sm.elidedText(second.toString(), Qt::ElideRight, textRect.width()));
            } else {
                painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                                  fm.elidedText(name, Qt::ElideRight, textRect.width()));
            }
        } else {
            const QFont font = cellFont();
            const QFontMetrics fm(font);
            painter->setFont(font);
            painter->setPen(Style::label(pal));
            const QRect cell = r.adjusted(kCellGap, 0, 0, 0);
            const QStringList lines = index.data().toString().split(u'\n');
            if (lines.size() == 2) {
                // A pair of columns: the first's figure over the second's, as their titles are.
                const int top = r.center().y() - (2 * fm.height() + 1) / 2;
                const QRect first(cell.left(), top, cell.width(), fm.height());
                painter->drawText(first, Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(lines[0], Qt::ElideRight, cell.width()));
                painter->setPen(Style::secondaryLabel(pal));
                painter->drawText(first.translated(0, fm.height() + 1), Qt::AlignRight | Qt::AlignVCenter,
                                  fm.elidedText(lines[1], Qt::ElideRight, cell.width()));
            } else {
                painter->drawText(cell, Qt::AlignRight | Qt::AlignVCenter,
                                  fm.elidedText(index.data().toString(), Qt::ElideRight, cell.width()));
            }
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return {m_view->columnWidth(index.column()),
                m_view->rowHeightFor(index.sibling(index.row(), 0).data(LogTableModel::SecondLineRole).isValid())};
    }

private:
    LogTableView *m_view;
};

} // namespace

LogTableModel::LogTableModel(QStringList headers, QObject *parent)
    : QAbstractTableModel(parent)
    , m_headers(std::move(headers))
{
}

void LogTableModel::setRows(std::vector<LogTableRow> rows)
{
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void LogTableModel::setTable(QStringList headers, std::vector<LogTableRow> rows)
{
    if (headers == m_headers && rows == m_rows)
        return;
    beginResetModel();
    m_headers = std::move(headers);
    m_rows = std::move(rows);
    endResetModel();
}

int LogTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LogTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCountIn(m_folded);
}

void LogTableModel::setPairs(std::vector<int> firstColumns)
{
    if (firstColumns == m_pairs)
        return;
    beginResetModel();
    m_pairs = std::move(firstColumns);
    endResetModel();
}

void LogTableModel::setFoldedPairs(int count)
{
    count = std::clamp(count, 0, pairCount());
    if (count == m_folded)
        return;
    beginResetModel();
    m_folded = count;
    endResetModel();
}

std::vector<std::vector<int>> LogTableModel::shownColumns(int folded) const
{
    std::vector<std::vector<int>> out;
    const int count = int(m_headers.size());
    const auto firsts = m_pairs.begin() + std::clamp(folded, 0, pairCount());
    for (int c = 0; c < count; ++c) {
        const bool pair = c > 0 && c + 1 < count && std::find(m_pairs.begin(), firsts, c) != firsts;
        out.push_back(pair ? std::vector<int> {c, c + 1} : std::vector<int> {c});
        if (pair)
            ++c;
    }
    return out;
}

int LogTableModel::columnCountIn(int folded) const
{
    return int(shownColumns(folded).size());
}

QString LogTableModel::headerIn(int folded, int column) const
{
    const auto shown = shownColumns(folded);
    if (column < 0 || column >= int(shown.size()))
        return {};
    QStringList titles;
    for (int c : shown[size_t(column)])
        titles << m_headers.value(c);
    return titles.join(u'\n');
}

QString LogTableModel::cellIn(int folded, int row, int column) const
{
    const auto shown = shownColumns(folded);
    if (row < 0 || row >= int(m_rows.size()) || column < 1 || column >= int(shown.size()))
        return {};
    QStringList cells;
    for (int c : shown[size_t(column)])
        cells << m_rows[size_t(row)].cells.value(c - 1);
    return cells.join(u'\n');
}

QVariant LogTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const LogTableRow &row = m_rows[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return column == 0 ? row.name : cellIn(m_folded, index.row(), column);
    case Qt::AccessibleTextRole: {
        if (column == 0)
            return row.secondLine ? row.name + QStringLiteral(", ") + *row.secondLine : row.name;
        const QStringList titles = headerIn(m_folded, column).split(u'\n');
        const QStringList cells = cellIn(m_folded, index.row(), column).split(u'\n');
        QStringList spoken;
        for (qsizetype i = 0; i < titles.size() && i < cells.size(); ++i)
            spoken << titles[i] + QStringLiteral(": ") + cells[i];
        return spoken.join(QStringLiteral(", "));
    }
    case Qt::TextAlignmentRole:
        return column == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignRight | Qt::AlignVCenter);
    case SecondLineRole:
        return column == 0 && row.secondLine ? QVariant(*row.secondLine) : QVariant();
    case AppIdRole:
        return column == 0 && row.appId ? QVariant(*row.appId) : QVariant();
    case DotRole:
        return column == 0 && row.dot ? QVariant(*row.dot) : QVariant();
    default:
        return {};
    }
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return headerIn(m_folded, section);
    if (role == Qt::AccessibleTextRole)
        return headerIn(m_folded, section).replace(u'\n', QStringLiteral(", "));
    if (role == Qt::TextAlignmentRole)
        return section == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags LogTableModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

PlainHeader::PlainHeader(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setFont(Style::font(TextStyle::Caption, QFont::DemiBold));
}

int PlainHeader::twoLineWidth(const QString &title) const
{
    const QFontMetricsF fm(font());
    if (title.contains(u'\n')) {
        qreal widest = 0;
        for (const QString &line : title.split(u'\n'))
            widest = std::max(widest, fm.horizontalAdvance(line));
        return int(std::ceil(widest)) + 2;
    }
    qreal best = fm.horizontalAdvance(title);
    // The break that makes the longer line shortest.
    for (qsizetype at = title.indexOf(u' '); at > 0; at = title.indexOf(u' ', at + 1))
        best = std::min(best, std::max(fm.horizontalAdvance(title.left(at)), fm.horizontalAdvance(title.mid(at + 1))));
    // A line exactly as wide as its column may still wrap once more when drawn: two pixels spare.
    return int(std::ceil(best)) + 2;
}

int PlainHeader::linesFor(const QString &title, int width) const
{
    if (title.contains(u'\n'))
        return 2;
    return std::ceil(QFontMetricsF(font()).horizontalAdvance(title)) + 2 <= width ? 1 : 2;
}

QSize PlainHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    int lines = 1;
    if (model()) {
        for (int c = 0; c < model()->columnCount(); ++c) {
            const int text = sectionSize(c) - (c == 0 ? 0 : kCellGap);
            lines = std::max(lines, linesFor(model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), text));
        }
    }
    s.setHeight(QFontMetrics(font()).lineSpacing() * lines + kRowPadding);
    return s;
}

void PlainHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!model())
        return;
    painter->save();
    painter->setFont(font());
    painter->setPen(Style::secondaryLabel(palette()));
    const QRect text = rect.adjusted(logicalIndex == 0 ? 0 : kCellGap, 0, 0, -kRowPadding);
    const QString title = model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    // Titles sit on the row below them: a one-line title beside a two-line one shares its baseline.
    painter->drawText(text, (logicalIndex == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignBottom | Qt::TextWordWrap,
                      title);
    painter->restore();
}

LogTableView::LogTableView(LogTableModel *model, DotColor dotColor, QWidget *parent)
    : QTableView(parent)
    , m_model(model)
    , m_dotColor(std::move(dotColor))
{
    if (!model->parent())
        model->setParent(this);
    setHorizontalHeader(new PlainHeader(this));
    setModel(model);
    setItemDelegate(new LogTableDelegate(this));
    verticalHeader()->hide();
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    setFocusPolicy(Qt::TabFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTableView { background: transparent; } QHeaderView { background: transparent; }"));
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(10);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    connect(model, &QAbstractItemModel::modelReset, this, &LogTableView::relayout);
    relayout();
}

int LogTableView::rowHeightFor(bool twoLines) const
{
    const int one = QFontMetrics(cellFont()).height();
    const int second = QFontMetrics(secondLineFont()).height();
    const int text = m_model->foldedPairs() > 0 ? one + 1 + std::max(one, second) : twoLines ? one + 1 + second : one;
    return std::max(text, kCellIcon) + 2 * kRowPadding + 1;
}

std::vector<int> LogTableView::valueWidthsIn(int folded) const
{
    const auto *header = static_cast<const PlainHeader *>(horizontalHeader());
    const QFontMetricsF fm(cellFont());
    const int columns = m_model->columnCountIn(folded);
    std::vector<int> widths(size_t(std::max(0, columns - 1)), 0);
    for (int c = 1; c < columns; ++c) {
        qreal cells = fm.horizontalAdvance(QStringLiteral("0000"));
        for (int r = 0; r < int(m_model->rows().size()); ++r)
            for (const QString &line : m_model->cellIn(folded, r, c).split(u'\n'))
                cells = std::max(cells, fm.horizontalAdvance(line));
        // Two pixels spare, so a text exactly as wide as its cell is never cut when drawn.
        const int w = std::max(header->twoLineWidth(m_model->headerIn(folded, c)), int(std::ceil(cells)) + 2);
        widths[size_t(c - 1)] = w + kCellGap;
    }
    return widths;
}

void LogTableView::fitColumns()
{
    m_valueWidths = valueWidthsIn(m_model->foldedPairs());
}

bool LogTableView::foldToWidth()
{
    int fold = 0;
    for (; fold < m_model->pairCount(); ++fold) {
        const std::vector<int> widths = valueWidthsIn(fold);
        if (nameMinimum() + std::accumulate(widths.begin(), widths.end(), 0) <= width())
            break;
    }
    if (fold == m_model->foldedPairs())
        return false;
    m_model->setFoldedPairs(fold); // the reset lays the table out again
    return true;
}

int LogTableView::valuesWidth() const
{
    int sum = 0;
    for (int w : m_valueWidths)
        sum += w;
    return sum;
}

int LogTableView::nameMinimum() const
{
    // About twenty characters of a name after its icon.
    const QFontMetrics fm(cellFont());
    return kCellIcon + 8 + fm.horizontalAdvance(QString(kNameCharacters, u'x')) + kCellGap;
}

int LogTableView::nameLeast() const
{
    if (m_model->pairCount() == 0 || m_model->foldedPairs() < m_model->pairCount())
        return nameMinimum();
    const QFontMetrics fm(cellFont());
    return kCellIcon + 8 + fm.horizontalAdvance(QString(kFewestNameCharacters, u'x')) + kCellGap;
}

int LogTableView::contentWidth() const
{
    return std::max(nameLeast() + valuesWidth(), viewport()->width());
}

void LogTableView::relayout()
{
    if (foldToWidth())
        return;
    fitColumns();
    const int columns = m_model->columnCount();
    setColumnWidth(0, contentWidth() - valuesWidth());
    for (int c = 1; c < columns; ++c)
        setColumnWidth(c, m_valueWidths[size_t(c - 1)]);
    horizontalHeader()->setFixedHeight(horizontalHeader()->sizeHint().height());
    int height = horizontalHeader()->height();
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const int h = rowHeightFor(m_model->data(m_model->index(r, 0), LogTableModel::SecondLineRole).isValid());
        setRowHeight(r, h);
        height += h;
    }
    m_rowsHeight = height;
    fitHeight();
    updateGeometry();
}

void LogTableView::fitHeight()
{
    // Room for the sideways scroll bar only when the columns are wider than the table.
    const bool scrolls = nameLeast() + valuesWidth() > width();
    setFixedHeight(m_rowsHeight + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0) + 2);
}

QSize LogTableView::sizeHint() const
{
    return {nameLeast() + valuesWidth(), height()};
}

QSize LogTableView::minimumSizeHint() const
{
    return {100, height()};
}

void LogTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width() && foldToWidth())
        return;
    const int nameWidth = contentWidth() - valuesWidth();
    if (columnWidth(0) != nameWidth) {
        setColumnWidth(0, nameWidth);
        horizontalHeader()->setFixedHeight(horizontalHeader()->sizeHint().height());
        int height = horizontalHeader()->height();
        for (int r = 0; r < m_model->rowCount(); ++r)
            height += rowHeight(r);
        m_rowsHeight = height;
    }
    if (event->size().width() != event->oldSize().width())
        fitHeight();
}

void LogTableView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        relayout();
}

} // namespace pellmora
