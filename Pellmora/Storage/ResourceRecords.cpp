#include "Storage/ResourceRecords.h"

namespace pellmora {

orvanta::MinuteHealth health(const SystemMinute &minute)
{
    orvanta::MinuteHealth out;
    out.pressure = minute.pressure;
    out.swapInBytes = minute.swapIn;
    out.swapOutBytes = minute.swapOut;
    out.lagMilliseconds = minute.lagMilliseconds;
    return out;
}

} // namespace pellmora
