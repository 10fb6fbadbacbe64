// The timeline blocks of a report: runs of one application's sessions, made from the report's
// compact session lists when the timeline is first read.
#include "Analytics/ReportBuilding.h"

#include <algorithm>

namespace pellmora {

namespace {

using BlockRecord = SessionList::Record;
constexpr double reportBlocksFocusGap = 10;
constexpr double reportBlocksAlongsideGap = 30;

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

// The block of list[from, to), as TimelineBlock::first() of the first session and append() of
// each later one would make it, its entries counted first so that they are made in one piece.
TimelineBlock reportBlocksBlock(const SessionList &list, size_t from, size_t to, double gap)
{
    size_t entries = 1;
    {
        quint32 title = list.record(from).title;
        quint32 url = list.record(from).url;
        double end = list.record(from).end;
        for (size_t i = from + 1; i < to; ++i) {
            const BlockRecord &s = list.record(i);
            if (reportBlocksContinues(list, s, title, url, end, gap)) {
                if (s.end > end)
                    end = s.end;
                continue;
            }
            ++entries;
            title = s.title;
            url = s.url;
            end = s.end;
        }
    }
    const BlockRecord &first = list.record(from);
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
                          .kind = SessionKind::focus };
    block.entries.reserve(entries);
    block.entries.push_back(TimelineEntry { first.id, block.start, block.end, d, list.text(first.title),
                                            reportBlocksOptional(list, first.url),
                                            reportBlocksOptional(list, first.domain) });
    block.categoryTimes[first.category] = d;
    quint32 title = first.title;
    quint32 url = first.url;
    for (size_t i = from + 1; i < to; ++i) {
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
    return block;
}

// Calls block(from, to) for each block of the list in order: the sessions [from, to) that make
// it. Only the last block is ever extended.
template <class F>
void reportBlocksEach(const SessionList &list, double gap, bool byKind, F block)
{
    size_t start = 0;
    while (start < list.size()) {
        // The block's kind is its first session's; its end the furthest any of its sessions reach.
        const BlockRecord &first = list.record(start);
        const SessionKind kind = byKind ? first.kind : SessionKind::focus;
        double end = first.end;
        size_t next = start + 1;
        while (next < list.size() && reportBlocksJoins(list, list.record(next), first.bundleID, kind, end, gap, byKind)) {
            if (list.record(next).end > end)
                end = list.record(next).end;
            ++next;
        }
        block(start, next);
        start = next;
    }
}

// The sessions [from, to) of one block.
struct BlockRange {
    size_t from;
    size_t to;
};

std::vector<BlockRange> reportBlocksRanges(const SessionList &list, double gap, bool byKind)
{
    std::vector<BlockRange> out;
    reportBlocksEach(list, gap, byKind, [&out](size_t from, size_t to) { out.push_back(BlockRange { from, to }); });
    return out;
}

// The block of one range, settled.
TimelineBlock reportBlocksSettled(const SessionList &list, BlockRange range, double gap, bool byKind)
{
    TimelineBlock block = reportBlocksBlock(list, range.from, range.to, gap);
    if (byKind)
        block.kind = list.record(range.from).kind;
    block.finalize();
    return block;
}

} // namespace

namespace ReportBuilder {

std::vector<TimelineBlock> timeline(const SessionList &focus, const SessionList &alongside)
{
    // The blocks are made in order of start, both kinds merged as they are made, a focus block
    // staying ahead of an alongside block with the same start: sorting made blocks would move
    // each and, for a big period, take a second list's worth of memory for a while.
    const std::vector<BlockRange> focusRanges = reportBlocksRanges(focus, reportBlocksFocusGap, false);
    const std::vector<BlockRange> alongsideRanges = reportBlocksRanges(alongside, reportBlocksAlongsideGap, true);
    std::vector<TimelineBlock> out;
    // Sized once, which a big period's blocks fill for the first time.
    reportbuild::reserveLarge(out, focusRanges.size() + alongsideRanges.size());
    size_t f = 0;
    size_t a = 0;
    while (f < focusRanges.size() || a < alongsideRanges.size()) {
        const bool takesAlongside = f == focusRanges.size()
                                    || (a < alongsideRanges.size()
                                        && alongside.record(alongsideRanges[a].from).start
                                               < focus.record(focusRanges[f].from).start);
        if (takesAlongside)
            out.push_back(reportBlocksSettled(alongside, alongsideRanges[a++], reportBlocksAlongsideGap, true));
        else
            out.push_back(reportBlocksSettled(focus, focusRanges[f++], reportBlocksFocusGap, false));
    }
    return out;
}

} // namespace ReportBuilder

} // namespace pellmora
