#include "Platform/AppEvents.h"

namespace pellmora {

AppEvents &AppEvents::shared()
{
    static AppEvents *instance = new AppEvents();
    return *instance;
}

} // namespace pellmora
