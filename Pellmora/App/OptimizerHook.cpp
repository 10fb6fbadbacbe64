#include "App/OptimizerHook.h"

namespace pellmora {

void OptimizerHook::start()
{
}

void OptimizerHook::releaseAll()
{
}

} // namespace pellmora
