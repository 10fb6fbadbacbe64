// The browser session-file reader on arbitrary bytes: fed whole, then again in two pieces split
// where the input's first byte says (as a file read while the browser appends to it), the log
// must never crash, overflow or read out of bounds, and both readings must agree.
#include "Platform/SnssReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const std::size_t length = size - 1;

    pellmora::SnssLog whole;
    const std::size_t used = whole.feed(bytes, length);
    const QList<pellmora::SessionWindow> windows = whole.windows();
    for (const pellmora::SessionWindow &w : windows)
        if (w.activeTab && (*w.activeTab < 0 || *w.activeTab >= w.tabs.size()))
            __builtin_trap();

    // The same bytes in two feeds, the second starting where the first stopped.
    pellmora::SnssLog pieces;
    const std::size_t split = length ? std::size_t(data[0]) * length / 255 : 0;
    std::size_t at = pieces.feed(bytes, split);
    at += pieces.feed(bytes + at, length - at);
    if (!whole.broken() && !pieces.broken() && (at != used || pieces.windows() != windows))
        __builtin_trap();
    return 0;
}
