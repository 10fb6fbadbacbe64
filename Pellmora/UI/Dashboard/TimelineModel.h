#pragma once

#include "Analytics/Report.h"

#include <QAbstractListModel>
#include <QHash>

#include <functional>
#include <memory>
#include <vector>

namespace pellmora {

// The texts a timeline search looks in, lower-cased once per report: for each block its
// application name and each entry's title and address. A month repeats the same few thousand
// texts over a hundred thousand blocks, so each distinct text is kept (and lowered) once and a
// query searches those alone; blocks then only look up which of their texts hold it.
class TimelineSearchIndex {
public:
    TimelineSearchIndex() = default;
    explicit TimelineSearchIndex(const TimelineBlocks &blocks);

    // Which distinct texts hold one (lower-cased) query.
    struct Hits {
        QString query;
        std::vector<quint8> texts;
        // A query with a space can also match across the joined parts of a block.
        bool spaced = false;
        // Room to join a block's parts in, kept between blocks.
        mutable QString scratch;
    };
    Hits find(const QString &query) const;

    size_t size() const { return m_first.empty() ? 0 : m_first.size() - 1; }
    // The block's whole search text (name, then each entry's title and address, joined by single
    // spaces) contains the query.
    bool blockMatches(size_t block, const Hits &hits) const;
    bool appMatches(size_t block, const Hits &hits) const { return hits.texts[size_t(m_parts[size_t(m_first[block])])]; }
    // The entry's title or address contains the query.
    bool entryMatches(size_t block, size_t entry, const Hits &hits) const
    {
        const size_t at = size_t(m_first[block]) + 1 + 2 * entry;
        return hits.texts[size_t(m_parts[at])] || hits.texts[size_t(m_parts[at + 1])];
    }
    size_t entryCount(size_t block) const { return size_t(m_first[block + 1] - m_first[block] - 1) / 2; }

    // The same questions for a single query, searching the texts directly.
    bool blockMatches(size_t block, QStringView query) const;
    bool appMatches(size_t block, QStringView query) const;
    bool entryMatches(size_t block, size_t entry, QStringView query) const;

private:
    QStringView part(size_t block, size_t mark) const { return m_texts[size_t(m_parts[size_t(m_first[block]) + mark])]; }
    bool joinedMatches(size_t block, QStringView query, QString &scratch) const;

    // Distinct lowered texts; id 0 is the empty text (an absent address).
    std::vector<QString> m_texts;
    // Per block, from m_first[block]: the name's text id, then each entry's title and address.
    std::vector<qint32> m_parts;
    std::vector<qint32> m_first; // one past the last block too
};

// A list that copies share until one of them is changed: a month's rows are kept for the empty
// query too, so that clearing the search costs no new rows, and a copy of each would take as
// much again.
template <class T>
class SharedList {
public:
    SharedList() = default;
    SharedList(std::vector<T> list) : m_list(std::make_shared<std::vector<T>>(std::move(list))) {} // NOLINT

    size_t size() const { return m_list ? m_list->size() : 0; }
    bool empty() const { return size() == 0; }
    const T &operator[](size_t i) const { return (*m_list)[i]; }
    const T *begin() const { return m_list ? m_list->data() : nullptr; }
    const T *end() const { return begin() + size(); }
    // The list to change, made this one's own first.
    std::vector<T> &edit()
    {
        if (!m_list)
            m_list = std::make_shared<std::vector<T>>();
        else if (m_list.use_count() > 1)
            m_list = std::make_shared<std::vector<T>>(*m_list);
        return *m_list;
    }

private:
    std::shared_ptr<std::vector<T>> m_list;
};

// The timeline as one flat list: the day strips, the no-match line, then per day a header and
// its blocks, latest first, each open block followed by its entries. Rows are plain indices into
// the report, so a month of blocks costs a few bytes a row; an open block's entry rows are made
// only when it is open. Which blocks the user opened or closed by hand is kept here, keyed by
// block id, so scrolling and refreshes never undo it; a new query starts every block afresh
// (open while searching, closed otherwise).
class TimelineModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind : quint8 { strips, noMatch, day, block, entry };
    struct Row {
        Kind kind;
        qint32 index; // day: the section; block and entry: the block in the report
        qint32 entry; // entry: the entry within its block
    };
    struct Section {
        Timestamp day;
        std::vector<qint32> blocks; // shown blocks, latest first
        double total = 0;           // focus seconds of the shown blocks
    };
    enum Role { KindRole = Qt::UserRole + 1, ExpandedRole, BlockIdRole };

    explicit TimelineModel(QObject *parent = nullptr);

    // A new report keeps the search, the toggle and the hand-made choices; every rebuild keeps
    // the identities of the rows a view holds (selection, current row).
    void setReport(std::shared_ptr<const ActivityReport> report, Calendar calendar = Calendar::current());
    const ActivityReport &report() const { return *m_report; }
    // Counts the reports given, so a view can tell a new one from the one it has.
    quint64 reportGeneration() const { return m_generation; }
    const Calendar &calendar() const { return m_calendar; }
    // A day's header: "Today", "Yesterday" or the date, of the day as this calendar counts it.
    QString dayTitle(Timestamp day) const;

    // The search as typed; the query is the typed text trimmed of spaces (not line breaks) and
    // lower-cased. A different query resets every block's expansion to follow it.
    void setSearch(const QString &typed);
    QString search() const { return m_typed; }
    QString query() const { return m_query; }
    void setHideBrief(bool hide);
    bool hidesBrief() const { return m_hideBrief; }

    // The report has anything to show (focus or alongside time); else the page shows its empty state.
    bool hasActivity() const;
    const SharedList<Section> &sections() const { return m_sections; }
    // "Nothing matches “…”."
    QString noMatchText() const;

    const Row &rowAt(int row) const { return m_rows[size_t(row)]; }
    // The block made whole: for the few rows shown or asked about.
    TimelineBlock block(int index) const { return m_report->blocks[size_t(index)]; }
    TimelineEntry entry(int blockIndex, int entry) const { return block(blockIndex).entries[size_t(entry)]; }
    qint64 blockId(int index) const { return m_report->blocks.id(size_t(index)); }
    int blockRow(qint64 blockId) const;
    bool isExpanded(int blockIndex) const;
    // The user opens or closes a block.
    void setExpanded(int blockIndex, bool expanded);
    void toggle(int blockIndex) { setExpanded(blockIndex, !isExpanded(blockIndex)); }
    // The entries an open block lists: all of them without a query or when the application name
    // matches, else those whose title or address matches.
    std::vector<qint32> entriesFor(int blockIndex) const;

    // The strips' row changed its height: the view measures it again.
    void refreshStripsRow();

    QModelIndex index(int row, int column = 0, const QModelIndex &parent = {}) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // After every rebuild of the rows (a report, the search, the toggle).
    void rowsRebuilt();

private:
    struct Key {
        Kind kind;
        qint64 id; // day start, block id or entry id
        friend bool operator==(const Key &, const Key &) = default;
    };
    Key keyOf(const Row &row) const;
    void filter(bool narrowing);
    // The shown blocks into days.
    void group();
    void buildRows();
    // `change` runs once the rows the view holds are noted, before the rows are made anew.
    void rebuild(bool narrowing, const std::function<void()> &change = {});
    const TimelineSearchIndex &searchIndex() const;
    const TimelineSearchIndex::Hits &searchHits() const;
    // Null without a query.
    const TimelineSearchIndex::Hits *currentHits() const;
    template<typename Fn>
    void forEachListedEntry(qint32 blockIndex, const TimelineSearchIndex::Hits *hits, Fn &&fn) const;

    std::shared_ptr<const ActivityReport> m_report;
    Calendar m_calendar;
    QString m_typed;
    QString m_query;
    bool m_hideBrief = false;
    QHash<qint64, bool> m_chosen;
    SharedList<qint32> m_shown; // blocks that pass the filters, latest first
    // The rows of recent queries, so taking letters back costs no new search.
    struct Recent {
        QString query;
        SharedList<qint32> shown;
        SharedList<Section> sections;
        SharedList<Row> rows;
    };
    std::vector<Recent> m_recent;
    // The start of each block's day, worked out once per report.
    std::vector<Timestamp> m_blockDays;
    SharedList<Section> m_sections;
    SharedList<Row> m_rows;
    mutable std::unique_ptr<TimelineSearchIndex> m_index;
    struct PendingIndex;
    mutable std::shared_ptr<PendingIndex> m_pendingIndex;
    mutable std::unique_ptr<TimelineSearchIndex::Hits> m_hits;
    quint64 m_generation = 0;
};

} // namespace pellmora
