// The timeline blocks of a build: runs of one application's sessions, built from the classified
// lists alone so that they can be made beside the tallies.
#include "Analytics/ReportBuilding.h"

namespace pellmora::reportbuild {

namespace {

// Appends the blocks of list[from, to), in order of start, each settled; `from` starts a block.
void addBlocks(std::vector<TimelineBlock> &out, const std::vector<ClassifiedSession> &list,
               const std::vector<SessionTexts> &texts, size_t from, size_t to, double gap, bool byKind,
               bool (*joins)(const ClassifiedSession &, quint32, quint32, SessionKind, Timestamp, double, bool))
{
    const size_t first = out.size();
    quint32 bundle = 0;
    for (size_t i = from; i < to; ++i) {
        const ClassifiedSession &s = list[i];
        if (out.size() > first && joins(s, texts[i].bundle, bundle, out.back().kind, out.back().end, gap, byKind)) {
            out.back().append(s, gap);
            continue;
        }
        // A block is complete once the next one starts: settle it while its texts are at hand.
        if (out.size() > first)
            out.back().finalize();
        out.push_back(TimelineBlock::first(s));
        if (byKind)
            out.back().kind = s.kind;
        bundle = texts[i].bundle;
    }
    if (out.size() > first)
        out.back().finalize();
}

} // namespace

std::vector<TimelineBlock> Builder::blocks() const
{
    // Blocks are the bulk of a report, and making them mostly waits for fresh memory: a big
    // period splits the focus list where a block starts, and its later part and the alongside
    // blocks are made on another thread. Lists are sized once, both kinds in the focus list.
    const size_t total = m_focus.size() + m_alongside.size();
    const BlockCount focusBlocks = countBlocks(m_focus, m_focusTexts, focusGap, false,
                                               total >= parallelFrom ? total / 2 : size_t(-1));
    const size_t split = focusBlocks.split > 0 ? focusBlocks.split : m_focus.size();
    const size_t alongsideCount = countBlocks(m_alongside, m_alongsideTexts, alongsideGap, true).count;
    std::vector<TimelineBlock> out;
    std::vector<TimelineBlock> later;
    std::vector<TimelineBlock> alongside;
    Beside laterMade(
        [&] {
            reserveLarge(later, focusBlocks.split > 0 ? focusBlocks.count - focusBlocks.blocksBefore : 0);
            addBlocks(later, m_focus, m_focusTexts, split, m_focus.size(), focusGap, false, &Builder::joins);
            reserveLarge(alongside, alongsideCount);
            addBlocks(alongside, m_alongside, m_alongsideTexts, 0, m_alongside.size(), alongsideGap, true,
                      &Builder::joins);
        },
        total >= parallelFrom);
    reserveLarge(out, focusBlocks.count + alongsideCount);
    addBlocks(out, m_focus, m_focusTexts, 0, split, focusGap, false, &Builder::joins);
    laterMade.finish();
    out.insert(out.end(), std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()));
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
