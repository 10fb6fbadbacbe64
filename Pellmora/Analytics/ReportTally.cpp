#include "Analytics/ReportTally.h"

#include <algorithm>

namespace pellmora::reportbuild {

std::vector<UsageItem> Tally::sorted(qint64 limit, const TextPool &pool) const
{
    std::vector<const TallyRow *> order;
    order.reserve(m_rows.size());
    for (const auto &row : m_rows)
        order.push_back(&row);
    // Only the first `limit` are kept: sort those alone. Rows lie in the order first seen, so
    // their addresses break ties as a stable sort would.
    const size_t kept = std::min(order.size(), size_t(std::max<qint64>(limit, 0)));
    std::partial_sort(order.begin(), order.begin() + qsizetype(kept), order.end(),
                      [](const TallyRow *a, const TallyRow *b) {
                          return a->duration > b->duration || (a->duration == b->duration && a < b);
                      });
    std::vector<UsageItem> out;
    out.reserve(kept);
    for (size_t i = 0; i < kept; ++i) {
        const TallyRow &row = *order[i];
        QString id = row.id2 == none ? pool.text(row.id) : pool.text(row.id) + u'|' + pool.text(row.id2);
        out.push_back(UsageItem { std::move(id), pool.text(row.title), pool.optional(row.subtitle),
                                  pool.optional(row.url), row.duration, row.count, row.lastSeen });
    }
    return out;
}

} // namespace pellmora::reportbuild
