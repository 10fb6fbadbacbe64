// The timeline blocks of a build: runs of one application's sessions, built from the classified
// lists alone so that they can be made beside the tallies.
#include "Analytics/ReportBuilding.h"

#include <memory>

namespace pellmora::reportbuild {

namespace {

using BlockRecord = SessionList::Record;

// Whether a session continues an entry (the same title and address, exactly, starting less than
// `gap` after it): pool ids of exactly equal texts compare alike through key(), and a null text
// equals an empty one as QString's == has it.
bool reportBlocksContinues(const BlockRecord &s, quint32 title, quint32 url, double end, double gap)
{
    return TextPool::key(s.title) == TextPool::key(title) && TextPool::key(s.url) == TextPool::key(url)
        && (s.start - end) < gap;
}

std::optional<QString> reportBlocksOptional(const std::vector<QString> &texts, quint32 id)
{
    return id == none ? std::nullopt : std::optional<QString>(texts[id]);
}

// The block of list[from, to), as TimelineBlock::first() of the first session and append() of
// each later one would make it, its entries counted first so that they are made in one piece.
TimelineBlock reportBlocksBlock(const std::vector<BlockRecord> &list, const std::vector<QString> &texts, size_t from,
                                size_t to, double gap)
{
    size_t entries = 1;
    {
        quint32 title = list[from].title;
        quint32 url = list[from].url;
        double end = list[from].end;
        for (size_t i = from + 1; i < to; ++i) {
            const BlockRecord &s = list[i];
            if (reportBlocksContinues(s, title, url, end, gap)) {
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
    const BlockRecord &first = list[from];
    const double d = first.end - first.start;
    TimelineBlock block { .id = first.id,
                          .bundleID = texts[first.bundleID],
                          .appName = texts[first.appName],
                          .start = Timestamp::fromSecondsSince1970(first.start),
                          .end = Timestamp::fromSecondsSince1970(first.end),
                          .active = d,
                          .entries = {},
                          .categoryTimes = {},
                          .kind = SessionKind::focus,
                          .category = ActivityCategory::other,
                          .headline = {} };
    block.entries.reserve(entries);
    block.entries.push_back(TimelineEntry { first.id, block.start, block.end, d, texts[first.title],
                                            reportBlocksOptional(texts, first.url),
                                            reportBlocksOptional(texts, first.domain) });
    block.categoryTimes[first.category] = d;
    quint32 title = first.title;
    quint32 url = first.url;
    for (size_t i = from + 1; i < to; ++i) {
        const BlockRecord &s = list[i];
        const double sd = s.end - s.start;
        const Timestamp end = Timestamp::fromSecondsSince1970(s.end);
        if (end > block.end)
            block.end = end;
        block.active += sd;
        block.categoryTimes[s.category] += sd;
        TimelineEntry &last = block.entries.back();
        if (reportBlocksContinues(s, title, url, last.end.secondsSince1970(), gap)) {
            if (end > last.end)
                last.end = end;
            last.active += sd;
            continue;
        }
        block.entries.push_back(TimelineEntry { s.id, Timestamp::fromSecondsSince1970(s.start), end, sd,
                                                texts[s.title], reportBlocksOptional(texts, s.url),
                                                reportBlocksOptional(texts, s.domain) });
        title = s.title;
        url = s.url;
    }
    return block;
}

// Appends the blocks of list[from, to), in order of start, each settled; `from` starts a block.
void addBlocks(std::vector<TimelineBlock> &out, const std::vector<BlockRecord> &list,
               const std::vector<QString> &texts, size_t from, size_t to, double gap, bool byKind,
               bool (*joins)(const BlockRecord &, quint32, SessionKind, double, double, bool))
{
    size_t start = from;
    while (start < to) {
        // The block's kind is its first session's; its end the furthest any of its sessions reach.
        const SessionKind kind = byKind ? list[start].kind : SessionKind::focus;
        const quint32 bundle = list[start].bundleID;
        double end = list[start].end;
        size_t next = start + 1;
        while (next < to && joins(list[next], bundle, kind, end, gap, byKind)) {
            if (list[next].end > end)
                end = list[next].end;
            ++next;
        }
        out.push_back(reportBlocksBlock(list, texts, start, next, gap));
        if (byKind)
            out.back().kind = list[start].kind;
        out.back().finalize();
        start = next;
    }
}

} // namespace

std::vector<TimelineBlock> Builder::blocks(const std::vector<QString> &texts) const
{
    // Blocks are the bulk of a report, and making them mostly waits for fresh memory: a big
    // period cuts the focus list where blocks start, and makes the later pieces and the alongside
    // blocks on other threads. Lists are sized once, both kinds in the focus list.
    const bool parallel = m_focus.size() + m_alongside.size() >= parallelFrom;
    const BlockCount focusBlocks = countBlocks(m_focus, focusGap, false, parallel ? timelinePieces : 1);
    const size_t alongsideCount = countBlocks(m_alongside, alongsideGap, true).count;
    const auto &splits = focusBlocks.splits;
    const auto pieceEnd = [&](size_t piece) {
        return piece + 1 < splits.size() ? splits[piece + 1] : std::pair<size_t, size_t>(m_focus.size(), focusBlocks.count);
    };
    std::vector<TimelineBlock> alongside;
    std::vector<std::vector<TimelineBlock>> later(splits.size());
    std::vector<std::unique_ptr<Beside>> made;
    made.push_back(std::make_unique<Beside>(
        [&] {
            reserveLarge(alongside, alongsideCount);
            addBlocks(alongside, m_alongside, texts, 0, m_alongside.size(), alongsideGap, true,
                      &Builder::joins);
        },
        parallel));
    for (size_t piece = 1; piece < splits.size(); ++piece)
        made.push_back(std::make_unique<Beside>(
            [&, piece] {
                reserveLarge(later[piece], pieceEnd(piece).second - splits[piece].second);
                addBlocks(later[piece], m_focus, texts, splits[piece].first, pieceEnd(piece).first, focusGap,
                          false, &Builder::joins);
            },
            true));
    std::vector<TimelineBlock> out;
    reserveLarge(out, focusBlocks.count + alongsideCount);
    addBlocks(out, m_focus, texts, 0, pieceEnd(0).first, focusGap, false, &Builder::joins);
    for (size_t piece = 1; piece < splits.size(); ++piece) {
        made[piece]->finish();
        out.insert(out.end(), std::make_move_iterator(later[piece].begin()), std::make_move_iterator(later[piece].end()));
        std::vector<TimelineBlock>().swap(later[piece]);
    }
    made.front()->finish();
    // Both lists are in order of start. Merge from the back into the focus list's spare room,
    // so a focus block stays ahead of an alongside block with the same start, as a stable sort
    // of the two would keep it.
    const size_t focusCount = out.size();
    out.resize(focusCount + alongside.size());
    size_t from = focusCount, along = alongside.size(), to = out.size();
    while (along > 0) {
        if (from > 0 && out[from - 1].start > alongside[along - 1].start)
            out[--to] = std::move(out[--from]);
        else
            out[--to] = std::move(alongside[--along]);
    }
    return out;
}

} // namespace pellmora::reportbuild
