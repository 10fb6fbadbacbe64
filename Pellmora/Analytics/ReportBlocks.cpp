// The timeline blocks of a build: runs of one application's sessions, built from the classified
// lists alone so that they can be made beside the tallies.
#include "Analytics/ReportBuilding.h"

namespace pellmora::reportbuild {

namespace {

// Appends the blocks of one list, in order of start, each settled.
void addBlocks(std::vector<TimelineBlock> &out, const std::vector<ClassifiedSession> &list,
               const std::vector<SessionTexts> &texts, double gap, bool byKind, bool (*joins)(const ClassifiedSession &,
               quint32, quint32, SessionKind, Timestamp, double, bool))
{
    const size_t first = out.size();
    quint32 bundle = 0;
    for (size_t i = 0; i < list.size(); ++i) {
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
    // Blocks are the bulk of a report: size their lists once, both kinds in the focus list.
    const size_t alongsideCount = countBlocks(m_alongside, m_alongsideTexts, alongsideGap, true);
    std::vector<TimelineBlock> out;
    reserveLarge(out, countBlocks(m_focus, m_focusTexts, focusGap, false) + alongsideCount);
    addBlocks(out, m_focus, m_focusTexts, focusGap, false, &Builder::joins);
    std::vector<TimelineBlock> alongside;
    reserveLarge(alongside, alongsideCount);
    addBlocks(alongside, m_alongside, m_alongsideTexts, alongsideGap, true, &Builder::joins);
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
