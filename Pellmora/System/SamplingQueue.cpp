#include "System/SamplingQueue.h"

namespace pellmora {

std::shared_ptr<SerialQueue> sharedSamplingQueue()
{
    static const std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("Pellmora.resources");
    return queue;
}

std::chrono::steady_clock::duration untilNextWholeSecond(std::chrono::steady_clock::duration phase)
{
    using namespace std::chrono;
    const steady_clock::duration now = steady_clock::now().time_since_epoch();
    return seconds(1) - now % seconds(1) + phase;
}

} // namespace pellmora
