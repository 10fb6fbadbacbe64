// The timeline blocks of a build: runs of one application's sessions, built from the classified
// lists alone so that they can be made beside the tallies.
#include "Analytics/ReportBuilding.h"

#include <memory>

namespace pellmora::reportbuild {

namespace {

// The session a record holds, its texts from `texts`.
ClassifiedSession reportBlocksSession(const SessionList::Record &r, const std::vector<QString> &texts)
{
    const auto optional = [&texts](quint32 n) { return n == none ? std::nullopt : std::optional<QString>(texts[n]); };
    return ClassifiedSession { r.id,
                               Timestamp::fromSecondsSince1970(r.start),
                               Timestamp::fromSecondsSince1970(r.end),
                               texts[r.bundleID],
                               texts[r.appName],
                               texts[r.title],
                               optional(r.url),
                               optional(r.domain),
                               std::nullopt, // blocks show no projects
                               r.category,
                               r.kind };
}

// Appends the blocks of list[from, to), in order of start, each settled; `from` starts a block.
void addBlocks(std::vector<TimelineBlock> &out, const std::vector<SessionList::Record> &list,
               const std::vector<QString> &texts, size_t from, size_t to, double gap, bool byKind,
               bool (*joins)(const SessionList::Record &, quint32, SessionKind, double, double, bool))
{
    const size_t first = out.size();
    quint32 bundle = 0;
    for (size_t i = from; i < to; ++i) {
        const SessionList::Record &s = list[i];
        if (out.size() > first
            && joins(s, bundle, out.back().kind, out.back().end.secondsSince1970(), gap, byKind)) {
            out.back().append(reportBlocksSession(s, texts), gap);
            continue;
        }
        // A block is complete once the next one starts: settle it while its texts are at hand.
        if (out.size() > first)
            out.back().finalize();
        out.push_back(TimelineBlock::first(reportBlocksSession(s, texts)));
        if (byKind)
            out.back().kind = s.kind;
        bundle = s.bundleID;
    }
    if (out.size() > first)
        out.back().finalize();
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
