#include "Storage/ResourceRecords.h"

namespace pellmora {

bool isSlowdownMinute(const SystemMinute &minute)
{
    return minute.lagMilliseconds >= slowdownLagMilliseconds || minute.pressure >= 4
        || minute.swapIn >= slowdownSwapInBytes;
}

} // namespace pellmora
