#pragma once

#include "Platform/SerialQueue.h"

#include <chrono>
#include <memory>

namespace pellmora {

// The queue the computer's periodic readings share, "Pellmora.resources": the resource log's
// sampler and its stall probe, and the system monitor's readings while its panel is closed, all
// tick on it a quarter second after the whole second (the probe first), so readings due in the
// same second cost its thread one wake-up, not one each on threads of their own.
std::shared_ptr<SerialQueue> sharedSamplingQueue();

// The quarter second: the window thread's whole-second timers have fired by then.
constexpr std::chrono::milliseconds samplingPhase {250};

// How long from now until the next whole second of the monotonic clock plus `phase`: when
// periodic work starts so that it falls on the same wake-ups as the rest.
std::chrono::steady_clock::duration untilNextWholeSecond(std::chrono::steady_clock::duration phase = samplingPhase);

} // namespace pellmora
