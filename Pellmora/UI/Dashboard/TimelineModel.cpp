#include "UI/Dashboard/TimelineModel.h"

#include "Core/Fmt.h"
#include "Core/TextTools.h"
#include "Platform/Memory.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

namespace pellmora {

namespace {
// Rows from which a report's rows and index are freed on a worker when it goes.
constexpr size_t kBigTimelineRows = 50000;
} // namespace

// ---- TimelineSearchIndex

namespace {

// The distinct texts met while indexing, by content. A month holds some hundred thousand texts,
// so the hash reads eight bytes at a step rather than byte by byte.
class TextIds {
public:
    explicit TextIds(size_t expected)
    {
        size_t slots = 1024;
        while (slots < expected)
            slots *= 2;
        m_slots.resize(slots);
        m_mask = slots - 1;
    }

    // The id of the text, or `fresh` stored for it now (the text must outlive this table).
    qint32 idOf(QStringView s, qint32 fresh, bool &added)
    {
        if ((m_views.size() + 1) * 2 > m_slots.size())
            grow();
        const quint64 h = hash(s);
        for (size_t i = slotOf(h);; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            if (slot.id < 0) {
                slot = Slot{h, fresh, qint32(m_views.size())};
                m_views.push_back(s);
                added = true;
                return fresh;
            }
            if (slot.hash == h && m_views[size_t(slot.view)] == s) {
                added = false;
                return slot.id;
            }
        }
    }

private:
    struct Slot {
        quint64 hash = 0;
        qint32 id = -1;
        qint32 view = 0;
    };

    static quint64 hash(QStringView s) { return text::hashBytes(s.data(), size_t(s.size()) * sizeof(QChar)); }
    size_t slotOf(quint64 h) const { return size_t(h) & m_mask; }

    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.id < 0)
                continue;
            size_t i = slotOf(slot.hash);
            while (m_slots[i].id >= 0)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<QStringView> m_views;
    size_t m_mask = 0;
};

// The texts met while indexing, by where their characters lie. A report's blocks share the few
// thousand texts of its sessions' text table, so nearly every text is found here by its address,
// without hashing or comparing its characters.
class SeenTexts {
public:
    // The id of the text at `data`, or -1.
    qint32 find(const QChar *data, qsizetype size) const
    {
        if (m_slots.empty())
            return -1;
        for (size_t i = slotOf(data);; i = (i + 1) & m_mask) {
            const Slot &slot = m_slots[i];
            if (slot.id < 0)
                return -1;
            if (slot.data == data && slot.size == size)
                return slot.id;
        }
    }

    void add(const QChar *data, qsizetype size, qint32 id)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        size_t i = slotOf(data);
        while (m_slots[i].id >= 0)
            i = (i + 1) & m_mask;
        m_slots[i] = Slot{data, size, id};
        ++m_count;
    }

private:
    struct Slot {
        const QChar *data = nullptr;
        qsizetype size = 0;
        qint32 id = -1;
    };

    size_t slotOf(const QChar *data) const
    {
        // Texts lie at least 8 bytes apart; the multiplication spreads the rest over the bits.
        return size_t((quintptr(data) >> 3) * 0x9E3779B97F4A7C15ull >> 32) & m_mask;
    }

    void grow()
    {
        std::vector<Slot> old(std::max<size_t>(1024, m_slots.size() * 2));
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.id < 0)
                continue;
            size_t i = slotOf(slot.data);
            while (m_slots[i].id >= 0)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};

} // namespace

TimelineSearchIndex::TimelineSearchIndex(const TimelineBlocks &blocks)
{
    size_t parts = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
        parts += 1 + 2 * blocks.entryCount(b);
    m_parts.reserve(parts);
    m_first.reserve(blocks.size() + 1);
    m_texts.emplace_back();
    TextIds ids(1024);
    SeenTexts seen;
    // Neighbouring blocks often hold the very same text (shared data), which then costs no hash.
    struct Last {
        const QChar *data = nullptr;
        qsizetype size = -1;
        qint32 id = 0;
    };
    const auto idOf = [&](const QString *text, Last &last) {
        if (!text || text->isEmpty())
            return qint32(0);
        const QString &s = *text;
        if (s.isEmpty())
            return qint32(0);
        if (s.constData() == last.data && s.size() == last.size)
            return last.id;
        qint32 id = seen.find(s.constData(), s.size());
        if (id < 0) {
            bool added = false;
            id = ids.idOf(s, qint32(m_texts.size()), added);
            if (added) {
                // Each text is lowered on its own, as lower-casing may change a text's length.
                m_texts.push_back(s.toLower());
            }
            seen.add(s.constData(), s.size(), id);
        }
        last = Last{s.constData(), s.size(), id};
        return id;
    };
    Last name, title, url;
    std::vector<const QString *> texts;
    for (size_t b = 0; b < blocks.size(); ++b) {
        blocks.texts(b, texts);
        m_first.push_back(qint32(m_parts.size()));
        m_parts.push_back(idOf(texts[0], name));
        for (size_t at = 1; at + 1 < texts.size(); at += 2) {
            m_parts.push_back(idOf(texts[at], title));
            m_parts.push_back(idOf(texts[at + 1], url));
        }
    }
    m_first.push_back(qint32(m_parts.size()));
}

TimelineSearchIndex::Hits TimelineSearchIndex::find(const QString &query) const
{
    Hits hits;
    hits.query = query;
    hits.spaced = query.contains(u' ');
    hits.texts.resize(m_texts.size());
    hits.texts[0] = query.isEmpty();
    for (size_t i = 1; i < m_texts.size(); ++i)
        hits.texts[i] = QStringView(m_texts[i]).contains(query);
    return hits;
}

bool TimelineSearchIndex::blockMatches(size_t block, const Hits &hits) const
{
    const qint32 end = m_first[block + 1];
    for (qint32 at = m_first[block]; at < end; ++at)
        if (hits.texts[size_t(m_parts[size_t(at)])])
            return true;
    // A query without a space never spans the single spaces between the parts.
    return hits.spaced && joinedMatches(block, hits.query, hits.scratch);
}

bool TimelineSearchIndex::joinedMatches(size_t block, QStringView query, QString &scratch) const
{
    scratch.truncate(0);
    scratch += part(block, 0);
    for (size_t e = 0; e < entryCount(block); ++e) {
        scratch += u' ';
        scratch += part(block, 1 + 2 * e);
        scratch += u' ';
        scratch += part(block, 2 + 2 * e);
    }
    return scratch.contains(query);
}

bool TimelineSearchIndex::blockMatches(size_t block, QStringView query) const
{
    QString scratch;
    return joinedMatches(block, query, scratch);
}

bool TimelineSearchIndex::appMatches(size_t block, QStringView query) const
{
    return part(block, 0).contains(query);
}

bool TimelineSearchIndex::entryMatches(size_t block, size_t entry, QStringView query) const
{
    return part(block, 1 + 2 * entry).contains(query) || part(block, 2 + 2 * entry).contains(query);
}

// ---- TimelineModel

// A report's search index, made on a worker as soon as the report comes, so that the first
// keystroke after it (reports come again and again while the user works) finds it made. A search
// that comes before the worker has started makes it itself, and the worker then leaves it.
struct TimelineModel::PendingIndex {
    enum class State { queued, building, ready, taken };
    std::mutex mutex;
    std::condition_variable made;
    State state = State::queued;
    std::unique_ptr<TimelineSearchIndex> index;

    static void make(const std::shared_ptr<PendingIndex> &pending, const std::shared_ptr<const ActivityReport> &report)
    {
        {
            const std::lock_guard lock(pending->mutex);
            if (pending->state != State::queued)
                return;
            pending->state = State::building;
        }
        auto index = std::make_unique<TimelineSearchIndex>(report->blocks);
        const std::lock_guard lock(pending->mutex);
        pending->index = std::move(index);
        pending->state = State::ready;
        pending->made.notify_all();
    }
};

TimelineModel::TimelineModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_report(std::make_shared<ActivityReport>())
    , m_calendar(Calendar::current())
{
    rebuild(false);
}

void TimelineModel::setReport(std::shared_ptr<const ActivityReport> report, Calendar calendar)
{
    if (!report)
        report = std::make_shared<ActivityReport>();
    // A search index still waiting for a worker is no longer wanted.
    if (m_pendingIndex) {
        const std::lock_guard lock(m_pendingIndex->mutex);
        if (m_pendingIndex->state == PendingIndex::State::queued)
            m_pendingIndex->state = PendingIndex::State::taken;
    }
    // What a big report's rows, days and index take is freed on a worker and given back to the
    // system, as the report itself is: freed here, a month's would stay with the allocator after
    // the user left it.
    struct Old {
        std::shared_ptr<const ActivityReport> report;
        std::unique_ptr<TimelineSearchIndex> index;
        std::unique_ptr<TimelineSearchIndex::Hits> hits;
        std::vector<Recent> recent;
        std::vector<Timestamp> blockDays;
        SharedList<qint32> shown;
        SharedList<Section> sections;
        SharedList<Row> rows;
    };
    auto old = std::make_shared<Old>();
    ++m_generation;
    // The rows the view holds are found by the old report's blocks, before it goes.
    rebuild(false, [&] {
        old->report = std::exchange(m_report, std::move(report));
        old->index = std::move(m_index);
        old->hits = std::move(m_hits);
        old->recent = std::exchange(m_recent, {});
        old->blockDays = std::exchange(m_blockDays, {});
        old->shown = std::exchange(m_shown, {});
        old->sections = std::exchange(m_sections, {});
        old->rows = std::exchange(m_rows, {});
        m_calendar = std::move(calendar);
        m_pendingIndex.reset();
        // A timeline not made yet is made on the worker too.
        if (!m_report->blocks.isMade() || !m_report->blocks.empty()) {
            m_pendingIndex = std::make_shared<PendingIndex>();
            QThreadPool::globalInstance()->start(
                [pending = m_pendingIndex, report = m_report] { PendingIndex::make(pending, report); });
        }
    });
    if (old->rows.size() >= kBigTimelineRows) {
        QThreadPool::globalInstance()->start([old = std::move(old)]() mutable {
            old.reset();
            memory::releaseFreed();
        });
    }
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
    if (!m_index && m_pendingIndex) {
        const std::shared_ptr<PendingIndex> pending = std::exchange(m_pendingIndex, nullptr);
        std::unique_lock lock(pending->mutex);
        if (pending->state == PendingIndex::State::queued) {
            pending->state = PendingIndex::State::taken;
        } else {
            pending->made.wait(lock, [&] { return pending->state == PendingIndex::State::ready; });
            m_index = std::move(pending->index);
        }
    }
    if (!m_index)
        m_index = std::make_unique<TimelineSearchIndex>(m_report->blocks);
    return *m_index;
}

const TimelineSearchIndex::Hits &TimelineModel::searchHits() const
{
    if (!m_hits || m_hits->query != m_query)
        m_hits = std::make_unique<TimelineSearchIndex::Hits>(searchIndex().find(m_query));
    return *m_hits;
}

void TimelineModel::filter(bool narrowing)
{
    const auto &blocks = m_report->blocks;
    const bool searching = !m_query.isEmpty();
    const TimelineSearchIndex *index = searching ? &searchIndex() : nullptr;
    const TimelineSearchIndex::Hits *hits = searching ? &searchHits() : nullptr;
    const auto passes = [&](qint32 i) {
        if (m_hideBrief && blocks.active(size_t(i)) < 60)
            return false;
        return !searching || index->blockMatches(size_t(i), *hits);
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
        for (size_t b = 0; b < blocks.size(); ++b)
            m_blockDays.push_back(m_calendar.startOfDay(blocks.start(b)));
    }
    std::vector<Section> sections;
    for (qint32 i : m_shown) {
        const Timestamp day = m_blockDays[size_t(i)];
        if (sections.empty() || sections.back().day != day)
            sections.push_back(Section{day, {}, 0});
        Section &section = sections.back();
        section.blocks.push_back(i);
        if (blocks.kind(size_t(i)) == SessionKind::focus)
            section.total += blocks.active(size_t(i));
    }
    m_sections = std::move(sections);
}

bool TimelineModel::isExpanded(int blockIndex) const
{
    if (m_chosen.isEmpty())
        return !m_query.isEmpty();
    const auto chosen = m_chosen.constFind(blockId(blockIndex));
    return chosen != m_chosen.constEnd() ? *chosen : !m_query.isEmpty();
}

template<typename Fn>
void TimelineModel::forEachListedEntry(qint32 blockIndex, const TimelineSearchIndex::Hits *hits, Fn &&fn) const
{
    const qint32 count = qint32(m_report->blocks.entryCount(size_t(blockIndex)));
    const bool all = !hits || m_index->appMatches(size_t(blockIndex), *hits);
    for (qint32 e = 0; e < count; ++e)
        if (all || m_index->entryMatches(size_t(blockIndex), size_t(e), *hits))
            fn(e);
}

const TimelineSearchIndex::Hits *TimelineModel::currentHits() const
{
    return m_query.isEmpty() ? nullptr : &searchHits();
}

std::vector<qint32> TimelineModel::entriesFor(int blockIndex) const
{
    std::vector<qint32> out;
    forEachListedEntry(blockIndex, currentHits(), [&](qint32 e) { out.push_back(e); });
    return out;
}

void TimelineModel::buildRows()
{
    std::vector<Row> rows;
    rows.reserve(2 + m_sections.size() + m_shown.size() + (m_query.isEmpty() ? 0 : m_shown.size()));
    rows.push_back(Row{Kind::strips, 0, 0});
    if (m_sections.empty())
        rows.push_back(Row{Kind::noMatch, 0, 0});
    const TimelineSearchIndex::Hits *hits = currentHits();
    for (qint32 s = 0; s < qint32(m_sections.size()); ++s) {
        rows.push_back(Row{Kind::day, s, 0});
        for (qint32 b : m_sections[size_t(s)].blocks) {
            rows.push_back(Row{Kind::block, b, 0});
            if (isExpanded(b))
                forEachListedEntry(b, hits, [&](qint32 e) { rows.push_back(Row{Kind::entry, b, e}); });
        }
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
        return {row.kind, blockId(row.index)};
    case Kind::entry:
        return {row.kind, block(row.index).entries[size_t(row.entry)].id};
    }
    return {row.kind, 0};
}

void TimelineModel::rebuild(bool narrowing, const std::function<void()> &change)
{
    // Rows the view holds on to (the strips' widget, the selection, the current row) keep their
    // identity through every rebuild, so it never drops them.
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList held = persistentIndexList();
    std::vector<Key> keys;
    keys.reserve(size_t(held.size()));
    for (const QModelIndex &i : held)
        keys.push_back(keyOf(m_rows[size_t(i.row())]));
    if (change)
        change();
    // Rows of a query seen lately (or of none, what clearing the search returns to), while no
    // block was opened or closed by hand since.
    const bool reusable = !m_hideBrief && m_chosen.isEmpty();
    const auto recent = std::find_if(m_recent.begin(), m_recent.end(), [&](const Recent &r) { return r.query == m_query; });
    if (reusable && recent != m_recent.end()) {
        m_shown = recent->shown;
        m_sections = recent->sections;
        m_rows = recent->rows;
    } else {
        filter(narrowing);
        buildRows();
        if (reusable) {
            if (m_recent.size() >= 5) {
                // The unfiltered rows stay; the oldest query goes.
                const auto oldest = std::find_if(m_recent.begin(), m_recent.end(), [](const Recent &r) { return !r.query.isEmpty(); });
                m_recent.erase(oldest);
            }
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
        if (m_rows[r].kind == Kind::block && this->blockId(m_rows[r].index) == blockId)
            return int(r);
    return -1;
}

void TimelineModel::setExpanded(int blockIndex, bool expanded)
{
    if (blockIndex < 0 || size_t(blockIndex) >= m_report->blocks.size())
        return;
    const bool was = isExpanded(blockIndex);
    m_chosen.insert(blockId(blockIndex), expanded);
    if (was == expanded)
        return;
    const int row = blockRow(blockId(blockIndex));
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
            std::vector<Row> &rows = m_rows.edit();
            rows.insert(rows.begin() + row + 1, added.begin(), added.end());
            endInsertRows();
        }
    } else {
        int end = row + 1;
        while (end < int(m_rows.size()) && m_rows[size_t(end)].kind == Kind::entry && m_rows[size_t(end)].index == blockIndex)
            ++end;
        if (end > row + 1) {
            beginRemoveRows({}, row + 1, end - 1);
            std::vector<Row> &rows = m_rows.edit();
            rows.erase(rows.begin() + row + 1, rows.begin() + end);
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

QModelIndex TimelineModel::index(int row, int column, const QModelIndex &parent) const
{
    // A view lays out a month by asking for every row's index: no virtual calls to check it.
    if (row < 0 || size_t(row) >= m_rows.size() || column != 0 || parent.isValid())
        return {};
    return createIndex(row, column);
}

int TimelineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

Qt::ItemFlags TimelineModel::flags(const QModelIndex &index) const
{
    // Asked twice for every row whenever the view lays the list out.
    static constexpr Qt::ItemFlags plain = Qt::ItemNeverHasChildren | Qt::ItemIsEnabled;
    static constexpr Qt::ItemFlags byKind[] = {plain, plain, plain, plain | Qt::ItemIsSelectable, plain | Qt::ItemIsSelectable};
    static_assert(int(Kind::block) == 3 && int(Kind::entry) == 4);
    return index.isValid() ? byKind[int(m_rows[size_t(index.row())].kind)] : Qt::NoItemFlags;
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
        return row.kind == Kind::block || row.kind == Kind::entry ? QVariant(blockId(row.index)) : QVariant();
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
        return dayTitle(s.day) + QStringLiteral(", ") + Fmt::duration(s.total);
    }
    case Kind::block: {
        const TimelineBlock b = block(row.index);
        return b.appName + QStringLiteral(", ") + Fmt::duration(b.active) + QStringLiteral(", ")
               + Fmt::timeRange(m_calendar.local(b.start), m_calendar.local(b.end)) + QStringLiteral(", ") + b.headline;
    }
    case Kind::entry: {
        const TimelineEntry e = entry(row.index, row.entry);
        return (e.title.isEmpty() ? QCoreApplication::translate("pellmora::TimelineView", "Untitled window") : e.title)
               + QStringLiteral(", ") + Fmt::duration(e.active);
    }
    }
    return {};
}

QString TimelineModel::dayTitle(Timestamp day) const
{
    // The formatter reads the date in the system's zone: hand it the calendar's date at noon
    // there, so a calendar in another zone keeps its own day.
    return Fmt::relativeDay(QDateTime(m_calendar.local(day).date(), QTime(12, 0), QTimeZone::systemTimeZone()));
}

} // namespace pellmora
