#include "Optimizer/OptimizationServices.h"

#include "Core/Settings.h"
#include "Optimizer/Optimizer.h"
#include "Optimizer/OptimizerAlerts.h"
#include "Platform/AppIdentity.h"
#include "Platform/DataFolder.h"
#include "Platform/FileManager.h"
#include "Platform/Settings.h"
#include "Storage/ResourceStore.h"
#include "System/KernelStats.h"
#include "System/ResourceRecorder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>

namespace pellmora {

OptimizationServices OptimizationServices::live()
{
    OptimizationServices s;
    s.optimizer = &Optimizer::shared();
    s.settings = &Settings::shared();
    s.runningApps = [] { return Workspace::shared().runningApplications(); };
    s.installedName = [](const QString &id) -> std::optional<QString> {
        const AppIdentity identity = AppIdentityResolver::shared().forId(id);
        if (identity.desktopEntryPath.isEmpty() || identity.name.isEmpty())
            return std::nullopt;
        return identity.name;
    };
    s.efficiencyCores = [] { return KernelStats::efficiencyCores(); };
    s.requestNotifications = [] { OptimizerAlerts::shared().requestPermission(); };
    s.notificationServer = [] {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        if (!bus)
            return false;
        const QString name = QStringLiteral("org.freedesktop.Notifications");
        if (bus->isServiceRegistered(name).value())
            return true;
        const QDBusReply<QStringList> activatable = bus->call(QStringLiteral("ListActivatableNames"));
        return activatable.isValid() && activatable.value().contains(name);
    };
    s.logPath = [] { return QDir(DataFolder::path()).filePath(QStringLiteral("resources.sqlite")); };
    s.logSize = [] { return ResourceStore::fileSize(); };
    s.deleteLog = [] {
        ResourceStore *store = ResourceStore::shared();
        if (!store)
            return false;
        store->deleteAll();
        return true;
    };
    s.rescheduleRecorder = [] {
        ResourceRecorder &recorder = ResourceRecorder::shared();
        if (recorder.isStarted())
            recorder.schedule();
    };
    s.reveal = [](const QString &path) { FileManager::shared().reveal(path); };
    return s;
}

} // namespace pellmora
