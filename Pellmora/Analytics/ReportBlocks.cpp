// The timeline blocks of a report: runs of one application's sessions in the report's compact
// session lists, worked out when the timeline is first read; a block is made whole when it is
// read.
#include "Analytics/ReportBuilding.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace pellmora {

namespace {

using BlockRecord = SessionList::Record;
using Run = TimelineBlocks::Run;
constexpr double reportBlocksFocusGap = 10;
constexpr double reportBlocksAlongsideGap = 30;

double reportBlocksGap(const Run &run)
{
    return run.alongside ? reportBlocksAlongsideGap : reportBlocksFocusGap;
}

// Whether a session continues a block of application `bundle` reaching until `end`: the same
// application (and kind, for alongside blocks), starting less than `gap` after it; an overlap
// joins.
bool reportBlocksJoins(const SessionList &list, const BlockRecord &s, quint32 bundle, SessionKind kind, double end,
                       double gap, bool byKind)
{
    return (!byKind || kind == s.kind) && (s.start - end) < gap && list.sameText(bundle, s.bundleID);
}

// Whether a session continues an entry: exactly the same title and address, starting less than
// `gap` after it.
bool reportBlocksContinues(const SessionList &list, const BlockRecord &s, quint32 title, quint32 url, double end,
                           double gap)
{
    return (s.start - end) < gap && list.sameText(title, s.title) && list.sameText(url, s.url);
}

std::optional<QString> reportBlocksOptional(const SessionList &list, quint32 id)
{
    return id == SessionList::absent ? std::nullopt : std::optional<QString>(list.text(id));
}

// Calls entry(i) for the first session of each entry of the run, in order.
template <class F>
void reportBlocksEachEntry(const SessionList &list, const Run &run, F entry)
{
    const double gap = reportBlocksGap(run);
    quint32 title = list.record(run.from).title;
    quint32 url = list.record(run.from).url;
    double end = list.record(run.from).end;
    entry(size_t(run.from));
    for (size_t i = size_t(run.from) + 1; i < run.to; ++i) {
        const BlockRecord &s = list.record(i);
        if (reportBlocksContinues(list, s, title, url, end, gap)) {
            if (s.end > end)
                end = s.end;
            continue;
        }
        entry(i);
        title = s.title;
        url = s.url;
        end = s.end;
    }
}

// The block of a run, as TimelineBlock::first() of its first session, append() of each later one
// and finalize() would make it, its entries counted first so that they are made in one piece.
TimelineBlock reportBlocksBlock(const SessionList &list, const Run &run)
{
    const double gap = reportBlocksGap(run);
    const BlockRecord &first = list.record(run.from);
    const double d = first.end - first.start;
    TimelineBlock block { .id = first.id,
                          .bundleID = list.text(first.bundleID),
                          .appName = list.text(first.appName),
                          .start = Timestamp::fromSecondsSince1970(first.start),
                          .end = Timestamp::fromSecondsSince1970(first.end),
                          .active = d,
                          .entries = {},
                          .headline = {},
                          .categoryTimes = {},
                          .category = ActivityCategory::other,
                          .kind = run.kind };
    block.entries.reserve(run.entries);
    block.entries.push_back(TimelineEntry { first.id, block.start, block.end, d, list.text(first.title),
                                            reportBlocksOptional(list, first.url),
                                            reportBlocksOptional(list, first.domain) });
    block.categoryTimes[first.category] = d;
    quint32 title = first.title;
    quint32 url = first.url;
    for (size_t i = size_t(run.from) + 1; i < run.to; ++i) {
        const BlockRecord &s = list.record(i);
        const double sd = s.end - s.start;
        const Timestamp end = Timestamp::fromSecondsSince1970(s.end);
        if (end > block.end)
            block.end = end;
        block.active += sd;
        block.categoryTimes[s.category] += sd;
        TimelineEntry &last = block.entries.back();
        if (reportBlocksContinues(list, s, title, url, last.end.secondsSince1970(), gap)) {
            if (end > last.end)
                last.end = end;
            last.active += sd;
            continue;
        }
        block.entries.push_back(TimelineEntry { s.id, Timestamp::fromSecondsSince1970(s.start), end, sd,
                                                list.text(s.title), reportBlocksOptional(list, s.url),
                                                reportBlocksOptional(list, s.domain) });
        title = s.title;
        url = s.url;
    }
    block.finalize();
    return block;
}

// The runs of one list in order: each session that does not join the run before starts one.
class RunWalker {
public:
    RunWalker(const SessionList &list, bool alongside) : m_list(list), m_alongside(alongside) {}

    bool done() const { return m_next >= m_list.size(); }
    double nextStart() const { return m_list.record(m_next).start; }

    Run take()
    {
        const double gap = m_alongside ? reportBlocksAlongsideGap : reportBlocksFocusGap;
        const BlockRecord &first = m_list.record(m_next);
        // An alongside block's kind is its first session's; its end the furthest any of its
        // sessions reach.
        Run run { .from = quint32(m_next),
                  .to = 0,
                  .entries = 0,
                  .category = ActivityCategory::other,
                  .kind = m_alongside ? first.kind : SessionKind::focus,
                  .alongside = m_alongside,
                  .end = first.end,
                  .active = first.end - first.start };
        CategoryTimes times;
        times[first.category] = run.active;
        size_t i = m_next + 1;
        while (i < m_list.size()
               && reportBlocksJoins(m_list, m_list.record(i), first.bundleID, run.kind, run.end, gap, m_alongside)) {
            const BlockRecord &s = m_list.record(i);
            if (s.end > run.end)
                run.end = s.end;
            run.active += s.end - s.start;
            times[s.category] += s.end - s.start;
            ++i;
        }
        run.to = quint32(i);
        m_next = i;
        // The category with the most time, the first in order on a tie, as a made block settles it.
        double most = 0;
        bool found = false;
        for (const auto &[c, seconds] : times) {
            if (!found || seconds > most) {
                run.category = c;
                most = seconds;
                found = true;
            }
        }
        reportBlocksEachEntry(m_list, run, [&run](size_t) { ++run.entries; });
        return run;
    }

private:
    const SessionList &m_list;
    bool m_alongside;
    size_t m_next = 0;
};

} // namespace

struct TimelineBlocks::State {
    explicit State(bool whole) : whole(whole) {}

    std::once_flag once;
    std::atomic<bool> made { false };
    // A report's: its lists and their runs. Else a list given whole.
    SessionList focus;
    SessionList alongside;
    std::vector<Run> runs;
    bool whole;
    std::vector<TimelineBlock> blocks;

    const SessionList &listOf(const Run &run) const { return run.alongside ? alongside : focus; }
    const BlockRecord &firstOf(size_t i) const { return listOf(runs[i]).record(runs[i].from); }

    void workOut()
    {
        // In order of start, both kinds merged, a focus block staying ahead of an alongside block
        // with the same start. At most one run a session: the room past the runs is never
        // touched, so it costs no memory.
        reportbuild::reserveLarge(runs, focus.size() + alongside.size());
        RunWalker f(focus, false);
        RunWalker a(alongside, true);
        while (!f.done() || !a.done()) {
            const bool takesAlongside = f.done() || (!a.done() && a.nextStart() < f.nextStart());
            runs.push_back(takesAlongside ? a.take() : f.take());
        }
    }
};

TimelineBlocks::TimelineBlocks(std::vector<TimelineBlock> blocks)
{
    *this = std::move(blocks);
}

TimelineBlocks &TimelineBlocks::operator=(std::vector<TimelineBlock> blocks)
{
    m_state = std::make_shared<State>(true);
    m_state->blocks = std::move(blocks);
    std::call_once(m_state->once, [] {});
    m_state->made.store(true, std::memory_order_release);
    return *this;
}

TimelineBlocks TimelineBlocks::of(SessionList focus, SessionList alongside)
{
    TimelineBlocks out;
    out.m_state = std::make_shared<State>(false);
    out.m_state->focus = std::move(focus);
    out.m_state->alongside = std::move(alongside);
    return out;
}

const TimelineBlocks::State &TimelineBlocks::state() const
{
    static const State none(true);
    if (!m_state)
        return none;
    if (!m_state->made.load(std::memory_order_acquire)) {
        std::call_once(m_state->once, [state = m_state.get()] {
            state->workOut();
            state->made.store(true, std::memory_order_release);
        });
    }
    return *m_state;
}

bool TimelineBlocks::isMade() const
{
    return !m_state || m_state->made.load(std::memory_order_acquire);
}

size_t TimelineBlocks::size() const
{
    const State &s = state();
    return s.whole ? s.blocks.size() : s.runs.size();
}

TimelineBlock TimelineBlocks::operator[](size_t i) const
{
    const State &s = state();
    return s.whole ? s.blocks[i] : reportBlocksBlock(s.listOf(s.runs[i]), s.runs[i]);
}

qint64 TimelineBlocks::id(size_t i) const
{
    const State &s = state();
    return s.whole ? s.blocks[i].id : s.firstOf(i).id;
}

Timestamp TimelineBlocks::start(size_t i) const
{
    const State &s = state();
    return s.whole ? s.blocks[i].start : Timestamp::fromSecondsSince1970(s.firstOf(i).start);
}

Timestamp TimelineBlocks::end(size_t i) const
{
    const State &s = state();
    return s.whole ? s.blocks[i].end : Timestamp::fromSecondsSince1970(s.runs[i].end);
}

double TimelineBlocks::active(size_t i) const
{
    const State &s = state();
    return s.whole ? s.blocks[i].active : s.runs[i].active;
}

SessionKind TimelineBlocks::kind(size_t i) const
{
    const State &s = state();
    return s.whole ? s.blocks[i].kind : s.runs[i].kind;
}

ActivityCategory TimelineBlocks::category(size_t i) const
{
    const State &s = state();
    return s.whole ? s.blocks[i].category : s.runs[i].category;
}

size_t TimelineBlocks::entryCount(size_t i) const
{
    const State &s = state();
    return s.whole ? s.blocks[i].entries.size() : s.runs[i].entries;
}

void TimelineBlocks::texts(size_t i, std::vector<const QString *> &out) const
{
    out.clear();
    const State &s = state();
    if (s.whole) {
        const TimelineBlock &b = s.blocks[i];
        out.push_back(&b.appName);
        for (const TimelineEntry &e : b.entries) {
            out.push_back(&e.title);
            out.push_back(e.url ? &*e.url : nullptr);
        }
        return;
    }
    const Run &run = s.runs[i];
    const SessionList &list = s.listOf(run);
    out.push_back(&list.appName(run.from));
    reportBlocksEachEntry(list, run, [&](size_t e) {
        out.push_back(&list.title(e));
        out.push_back(list.url(e));
    });
}

bool operator==(const TimelineBlocks &a, const TimelineBlocks &b)
{
    return a.shares(b) || equalByPosition(a, b);
}

namespace ReportBuilder {

std::vector<TimelineBlock> timeline(const SessionList &focus, const SessionList &alongside)
{
    const TimelineBlocks blocks = TimelineBlocks::of(focus, alongside);
    return std::vector<TimelineBlock>(blocks.begin(), blocks.end());
}

} // namespace ReportBuilder

} // namespace pellmora
