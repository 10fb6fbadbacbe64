#include "UI/Settings/SettingsServices.h"

namespace pellmora {

namespace {
QPointer<SettingsServices> &sharedServices()
{
    static QPointer<SettingsServices> services;
    return services;
}
} // namespace

SettingsServices::SettingsServices(QObject *parent)
    : QObject(parent)
{
}

SettingsServices::~SettingsServices() = default;

SettingsServices *SettingsServices::shared()
{
    return sharedServices();
}

void SettingsServices::setShared(SettingsServices *services)
{
    sharedServices() = services;
}

} // namespace pellmora
