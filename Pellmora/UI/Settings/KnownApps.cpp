#include "UI/Settings/KnownApps.h"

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
#include "UI/Kit/Style.h"

#include <QCollator>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QSet>

#include <algorithm>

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

QString knownAppName(const OptimizationServices &services, const QString &id)
{
    if (services.runningApps) {
        for (const RunningApp &app : services.runningApps())
            if (app.id == id && !app.name.isEmpty())
                return app.name;
    }
    if (services.installedName)
        if (std::optional<QString> name = services.installedName(id))
            return *name;
    return id;
}

QList<KnownApp> knownApps(const OptimizationServices &services)
{
    QSet<QString> ids;
    if (services.runningApps)
        for (const RunningApp &app : services.runningApps())
            if (!app.id.isEmpty())
                ids.insert(app.id);
    if (services.optimizer) {
        const orvanta::OptimizerRules &rules = services.optimizer->rules();
        for (const auto &[id, tier] : rules.tiers)
            ids.insert(QString::fromStdString(id));
        for (const orvanta::Schedule &schedule : rules.schedules)
            for (const auto &[id, tier] : schedule.tiers)
                ids.insert(QString::fromStdString(id));
    }
    QList<KnownApp> apps;
    apps.reserve(ids.size());
    for (const QString &id : ids)
        apps.append(KnownApp {id, knownAppName(services, id)});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Equal names fall back to the id so the order does not change from one drawing to the next.
    std::sort(apps.begin(), apps.end(), [&collator](const KnownApp &a, const KnownApp &b) {
        const int order = collator.compare(a.name, b.name);
        return order != 0 ? order < 0 : a.id < b.id;
    });
    return apps;
}

bool isEssentialApp(const QString &id)
{
    return Optimizer::essentials().contains(id) || id == AppIdentityResolver::ownId();
}

QComboBox *makeTierPicker(const QString &accessibleName)
{
    auto *picker = new QComboBox;
    for (orvanta::AppTier tier : orvanta::allAppTiers)
        picker->addItem(Optimizer::tierLabel(tier), int(tier));
    picker->setAccessibleName(accessibleName);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker->setMinimumWidth(int(Style::scaled(210)));
    return picker;
}

void showTier(QComboBox *picker, int tier)
{
    picker->setCurrentIndex(picker->findData(tier));
}

} // namespace pellmora
