#pragma once

#include <cstddef>

namespace pellmora::memory {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages, so
// that a large buffer touched for the first time costs a handful of page faults rather than one
// per 4 KiB (on a virtual machine each of those is dear). Only advice: where the system keeps no
// huge pages, or the range holds no whole one, nothing happens. True when the advice was taken.
bool adviseHugePages(const void *data, std::size_t bytes);

} // namespace pellmora::memory
