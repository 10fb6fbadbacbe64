#pragma once

// The report builder's running totals: usage rows by key and what each application, site and
// project gathers while sessions are walked.

#include "Analytics/Report.h"
#include "Analytics/ReportTexts.h"
#include "Platform/Memory.h"

#include <algorithm>
#include <vector>

namespace pellmora::reportbuild {

// One row of a tally, its texts as pool ids; made into a UsageItem only if it is listed. The id
// is `id`, or `id` and `id2` joined by "|".
struct TallyRow {
    double duration = 0;
    qint64 count = 0;
    Timestamp lastSeen;
    quint32 id = 0;
    quint32 id2 = none;
    quint32 title = 0;
    quint32 subtitle = none;
    quint32 url = none;
};

// Texts change only when they differ, so an equal text keeps the form (null or empty) it had.
inline void assign(quint32 &target, quint32 value)
{
    if (TextPool::key(target) != TextPool::key(value))
        target = value;
}

inline void assignOptional(quint32 &target, quint32 value)
{
    if (target != none && value != none)
        assign(target, value);
    else if ((target == none) != (value == none))
        target = value;
}

// Usage rows by key, in the order first seen so that equal durations rank steadily.
class Tally {
public:
    // Adds d to the row at `position` (from an IdMap), or starts it with made's texts. When the
    // session ended no earlier than the row was last seen, refresh() updates its texts.
    template <class Make, class Refresh>
    void add(quint32 position, bool added, double d, Timestamp end, bool countIt, Make make, Refresh refresh)
    {
        if (added) {
            TallyRow row = make();
            row.duration = d;
            row.count = 1;
            row.lastSeen = end;
            if (m_rows.size() == m_rows.capacity()) {
                // Doubled as push_back would, a big list in huge pages.
                m_rows.reserve(std::max<size_t>(16, m_rows.capacity() * 2));
                memory::adviseHugePages(m_rows.data(), m_rows.capacity() * sizeof(TallyRow));
            }
            m_rows.push_back(row);
            return;
        }
        TallyRow &row = m_rows[position];
        row.duration += d;
        if (countIt)
            row.count += 1;
        if (!(end < row.lastSeen)) {
            row.lastSeen = end;
            refresh(row);
        }
    }

    quint32 next() const { return quint32(m_rows.size()); }

    // The longest `limit` rows, longest first; equal ones in the order first seen.
    std::vector<UsageItem> sorted(qint64 limit, const TextPool &pool) const;

private:
    std::vector<TallyRow> m_rows;
};

struct AppAccumulator {
    quint32 bundleID = 0;
    quint32 name = 0;
    ActivityCategory category = ActivityCategory::other;
    bool bundleHasBar = false; // "|" in the id, which alongside keys join with
    double duration = 0;
    double alongside = 0;
    qint64 visits = 0;
    Tally titles;
    Tally alongsideTitles; // (kind's raw value, address or title)
};

struct DomainAccumulator {
    quint32 domain = 0;
    ActivityCategory category = ActivityCategory::other;
    double duration = 0;
    double alongside = 0;
    qint64 visits = 0;
    Tally pages;
};

struct ProjectAccumulator {
    quint32 name = 0;
    double duration = 0;
    Tally apps;
    Tally items;
    Timestamp firstSeen;
    Timestamp lastSeen;
};

template <class T, class Key>
void stableSortDescending(std::vector<T> &list, Key key)
{
    // Keys and positions are sorted, and each item moved once: items are big. Equal keys keep
    // their order, as in a stable sort.
    using K = decltype(key(list.front()));
    std::vector<std::pair<K, size_t>> order;
    order.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        order.emplace_back(key(list[i]), i);
    const auto before = [](const std::pair<K, size_t> &a, const std::pair<K, size_t> &b) {
        return a.first > b.first || (!(b.first > a.first) && a.second < b.second);
    };
    if (std::is_sorted(order.begin(), order.end(), before))
        return;
    std::sort(order.begin(), order.end(), before);
    std::vector<T> sorted;
    sorted.reserve(list.size());
    for (const auto &[k, i] : order)
        sorted.push_back(std::move(list[i]));
    list = std::move(sorted);
}

// Walks [start, end) through the calendar's periods of `unit`, calling add(periodStart, seconds).
template <class Add>
void splitByPeriod(Timestamp start, Timestamp end, CalendarUnit unit, const Calendar &calendar, Add add)
{
    Timestamp cursor = start;
    while (cursor < end) {
        const auto period = calendar.dateInterval(unit, cursor);
        if (!period || !(period->end > cursor))
            return;
        const Timestamp pieceEnd = end < period->end ? end : period->end;
        add(period->start, pieceEnd - cursor);
        cursor = pieceEnd;
    }
}

} // namespace pellmora::reportbuild
