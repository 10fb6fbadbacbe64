#include "UI/Dashboard/TimelineModel.h"

#include "Core/Fmt.h"
#include "Core/TextTools.h"

#include <QCoreApplication>

#include <algorithm>

namespace pellmora {

// ---- TimelineSearchIndex

TimelineSearchIndex::TimelineSearchIndex(const std::vector<TimelineBlock> &blocks)
{
    m_texts.reserve(blocks.size());
    m_first.reserve(blocks.size());
    size_t marks = 0;
    for (const TimelineBlock &b : blocks)
        marks += 1 + 4 * b.entries.size();
    m_marks.reserve(marks);
    QString text;
    for (const TimelineBlock &b : blocks) {
        m_first.push_back(qint32(m_marks.size()));
        // Each part is lowered on its own, as lower-casing may change a text's length.
        text = b.appName.toLower();
        m_marks.push_back(qint32(text.size()));
        for (const TimelineEntry &e : b.entries) {
            text += u' ';
            m_marks.push_back(qint32(text.size()));
            text += e.title.toLower();
            m_marks.push_back(qint32(text.size()));
            text += u' ';
            m_marks.push_back(qint32(text.size()));
            if (e.url)
                text += e.url->toLower();
            m_marks.push_back(qint32(text.size()));
        }
        text.squeeze();
        m_texts.push_back(text);
    }
}

QStringView TimelineSearchIndex::slice(size_t block, size_t mark) const
{
    const size_t at = size_t(m_first[block]) + mark;
    return QStringView(m_texts[block]).sliced(m_marks[at], m_marks[at + 1] - m_marks[at]);
}

bool TimelineSearchIndex::blockMatches(size_t block, QStringView query) const
{
    return QStringView(m_texts[block]).contains(query);
}

bool TimelineSearchIndex::appMatches(size_t block, QStringView query) const
{
    return QStringView(m_texts[block]).first(m_marks[size_t(m_first[block])]).contains(query);
}

bool TimelineSearchIndex::entryMatches(size_t block, size_t entry, QStringView query) const
{
    const size_t title = 1 + 4 * entry;
    return slice(block, title).contains(query) || slice(block, title + 2).contains(query);
}

// ---- TimelineModel

TimelineModel::TimelineModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_report(std::make_shared<ActivityReport>())
    , m_calendar(Calendar::current())
{
    rebuild(false);
}

void TimelineModel::setReport(std::shared_ptr<const ActivityReport> report, Calendar calendar)
{
    m_report = report ? std::move(report) : std::make_shared<ActivityReport>();
    m_calendar = std::move(calendar);
    m_index.reset();
    m_recent.clear();
    m_blockDays.clear();
    ++m_generation;
    rebuild(false);
}

void TimelineModel::setSearch(const QString &typed)
{
    const QString query = text::trimmedBlanks(typed).toLower();
    const bool queryChanged = query != m_query;
    const bool narrowing = queryChanged && !m_query.isEmpty() && query.contains(m_query);
    const bool textChanged = typed != m_typed;
    m_typed = typed;
    if (!queryChanged) {
        // Only the quoted text of the no-match line can differ.
        if (textChanged && m_sections.empty()) {
            for (int i = 0; i < int(m_rows.size()); ++i)
                if (m_rows[size_t(i)].kind == Kind::noMatch)
                    Q_EMIT dataChanged(index(i), index(i));
        }
        return;
    }
    m_query = query;
    m_chosen.clear();
    rebuild(narrowing);
}

void TimelineModel::setHideBrief(bool hide)
{
    if (hide == m_hideBrief)
        return;
    m_hideBrief = hide;
    rebuild(hide);
}

bool TimelineModel::hasActivity() const
{
    return m_report->total > 0 || m_report->watchingTime + m_report->listeningTime > 0;
}

QString TimelineModel::noMatchText() const
{
    return QCoreApplication::translate("pellmora::TimelineView", "Nothing matches \u201C%1\u201D.").arg(m_typed);
}

const TimelineSearchIndex &TimelineModel::searchIndex() const
{
    if (!m_index)
        m_index = std::make_unique<TimelineSearchIndex>(m_report->blocks);
    return *m_index;
}

void TimelineModel::filter(bool narrowing)
{
    const auto &blocks = m_report->blocks;
    const bool searching = !m_query.isEmpty();
    const TimelineSearchIndex *index = searching ? &searchIndex() : nullptr;
    const auto passes = [&](qint32 i) {
        if (m_hideBrief && blocks[size_t(i)].active < 60)
            return false;
        return !searching || index->blockMatches(size_t(i), m_query);
    };
    std::vector<qint32> shown;
    if (narrowing) {
        // A longer query or the toggle switched on can only drop blocks.
        shown.reserve(m_shown.size());
        for (qint32 i : m_shown)
            if (passes(i))
                shown.push_back(i);
    } else {
        shown.reserve(blocks.size());
        for (qint32 i = qint32(blocks.size()) - 1; i >= 0; --i)
            if (passes(i))
                shown.push_back(i);
    }
    m_shown = std::move(shown);
    group();
}

void TimelineModel::group()
{
    const auto &blocks = m_report->blocks;
    if (m_blockDays.size() != blocks.size()) {
        m_blockDays.clear();
        m_blockDays.reserve(blocks.size());
        for (const TimelineBlock &b : blocks)
            m_blockDays.push_back(m_calendar.startOfDay(b.start));
    }
    m_sections.clear();
    for (qint32 i : m_shown) {
        const TimelineBlock &b = blocks[size_t(i)];
        const Timestamp day = m_blockDays[size_t(i)];
        if (m_sections.empty() || m_sections.back().day != day)
            m_sections.push_back(Section{day, {}, 0});
        Section &section = m_sections.back();
        section.blocks.push_back(i);
        if (b.kind == SessionKind::focus)
            section.total += b.active;
    }
}

bool TimelineModel::isExpanded(int blockIndex) const
{
    const auto chosen = m_chosen.constFind(block(blockIndex).id);
    return chosen != m_chosen.constEnd() ? *chosen : !m_query.isEmpty();
}

std::vector<qint32> TimelineModel::entriesFor(int blockIndex) const
{
    const TimelineBlock &b = block(blockIndex);
    std::vector<qint32> out;
    out.reserve(b.entries.size());
    const bool all = m_query.isEmpty() || searchIndex().appMatches(size_t(blockIndex), m_query);
    for (qint32 e = 0; e < qint32(b.entries.size()); ++e)
        if (all || searchIndex().entryMatches(size_t(blockIndex), size_t(e), m_query))
            out.push_back(e);
    return out;
}

void TimelineModel::appendBlockRows(std::vector<Row> &rows, qint32 block) const
{
    rows.push_back(Row{Kind::block, block, 0});
    if (!isExpanded(block))
        return;
    for (qint32 e : entriesFor(block))
        rows.push_back(Row{Kind::entry, block, e});
}

void TimelineModel::buildRows()
{
    std::vector<Row> rows;
    rows.reserve(2 + m_sections.size() + m_shown.size() + (m_query.isEmpty() ? 0 : m_shown.size()));
    rows.push_back(Row{Kind::strips, 0, 0});
    if (m_sections.empty())
        rows.push_back(Row{Kind::noMatch, 0, 0});
    for (qint32 s = 0; s < qint32(m_sections.size()); ++s) {
        rows.push_back(Row{Kind::day, s, 0});
        for (qint32 b : m_sections[size_t(s)].blocks)
            appendBlockRows(rows, b);
    }
    m_rows = std::move(rows);
}

TimelineModel::Key TimelineModel::keyOf(const Row &row) const
{
    switch (row.kind) {
    case Kind::strips:
    case Kind::noMatch:
        return {row.kind, 0};
    case Kind::day:
        return {row.kind, qint64(m_sections[size_t(row.index)].day.secondsSince1970())};
    case Kind::block:
        return {row.kind, block(row.index).id};
    case Kind::entry:
        return {row.kind, block(row.index).entries[size_t(row.entry)].id};
    }
    return {row.kind, 0};
}

void TimelineModel::rebuild(bool narrowing)
{
    // Rows the view holds on to (the strips' widget, the selection, the current row) keep their
    // identity through every rebuild, so it never drops them.
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList held = persistentIndexList();
    std::vector<Key> keys;
    keys.reserve(size_t(held.size()));
    for (const QModelIndex &i : held)
        keys.push_back(keyOf(m_rows[size_t(i.row())]));
    // Rows of a query seen lately, while no block was opened or closed by hand since.
    const bool reusable = !m_hideBrief && !m_query.isEmpty() && m_chosen.isEmpty();
    const auto recent = std::find_if(m_recent.begin(), m_recent.end(), [&](const Recent &r) { return r.query == m_query; });
    if (reusable && recent != m_recent.end()) {
        m_shown = recent->shown;
        m_sections = recent->sections;
        m_rows = recent->rows;
    } else {
        filter(narrowing);
        buildRows();
        if (reusable) {
            if (m_recent.size() >= 4)
                m_recent.erase(m_recent.begin());
            m_recent.push_back(Recent{m_query, m_shown, m_sections, m_rows});
        }
    }
    QModelIndexList to;
    to.reserve(held.size());
    for (const Key &key : keys) {
        QModelIndex found;
        for (size_t r = 0; r < m_rows.size(); ++r) {
            if (m_rows[r].kind == key.kind && keyOf(m_rows[r]) == key) {
                found = createIndex(int(r), 0);
                break;
            }
        }
        to.append(found);
    }
    changePersistentIndexList(held, to);
    Q_EMIT layoutChanged();
    Q_EMIT rowsRebuilt();
}

int TimelineModel::blockRow(qint64 blockId) const
{
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].kind == Kind::block && block(m_rows[r].index).id == blockId)
            return int(r);
    return -1;
}

void TimelineModel::setExpanded(int blockIndex, bool expanded)
{
    if (blockIndex < 0 || size_t(blockIndex) >= m_report->blocks.size())
        return;
    const bool was = isExpanded(blockIndex);
    m_chosen.insert(block(blockIndex).id, expanded);
    if (was == expanded)
        return;
    const int row = blockRow(block(blockIndex).id);
    if (row < 0)
        return;
    if (expanded) {
        const std::vector<qint32> entries = entriesFor(blockIndex);
        if (!entries.empty()) {
            beginInsertRows({}, row + 1, row + int(entries.size()));
            std::vector<Row> added;
            added.reserve(entries.size());
            for (qint32 e : entries)
                added.push_back(Row{Kind::entry, blockIndex, e});
            m_rows.insert(m_rows.begin() + row + 1, added.begin(), added.end());
            endInsertRows();
        }
    } else {
        int end = row + 1;
        while (end < int(m_rows.size()) && m_rows[size_t(end)].kind == Kind::entry && m_rows[size_t(end)].index == blockIndex)
            ++end;
        if (end > row + 1) {
            beginRemoveRows({}, row + 1, end - 1);
            m_rows.erase(m_rows.begin() + row + 1, m_rows.begin() + end);
            endRemoveRows();
        }
    }
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, {ExpandedRole});
}

void TimelineModel::refreshStripsRow()
{
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(0));
}

int TimelineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

Qt::ItemFlags TimelineModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Kind kind = m_rows[size_t(index.row())].kind;
    const Qt::ItemFlags base = Qt::ItemNeverHasChildren;
    if (kind == Kind::block || kind == Kind::entry)
        return base | Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return base | Qt::ItemIsEnabled;
}

QVariant TimelineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case KindRole:
        return int(row.kind);
    case ExpandedRole:
        return row.kind == Kind::block ? QVariant(isExpanded(row.index)) : QVariant();
    case BlockIdRole:
        return row.kind == Kind::block || row.kind == Kind::entry ? QVariant(block(row.index).id) : QVariant();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        break;
    default:
        return {};
    }
    // What a screen reader says of the row.
    switch (row.kind) {
    case Kind::strips:
        return QCoreApplication::translate("pellmora::TimelineView", "Activity by day");
    case Kind::noMatch:
        return noMatchText();
    case Kind::day: {
        const Section &s = m_sections[size_t(row.index)];
        return Fmt::relativeDay(m_calendar.local(s.day)) + QStringLiteral(", ") + Fmt::duration(s.total);
    }
    case Kind::block: {
        const TimelineBlock &b = block(row.index);
        return b.appName + QStringLiteral(", ") + Fmt::duration(b.active) + QStringLiteral(", ")
               + Fmt::timeRange(m_calendar.local(b.start), m_calendar.local(b.end)) + QStringLiteral(", ") + b.headline;
    }
    case Kind::entry: {
        const TimelineEntry &e = block(row.index).entries[size_t(row.entry)];
        return (e.title.isEmpty() ? QCoreApplication::translate("pellmora::TimelineView", "Untitled window") : e.title)
               + QStringLiteral(", ") + Fmt::duration(e.active);
    }
    }
    return {};
}

} // namespace pellmora
