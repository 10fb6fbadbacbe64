#include "UI/Settings/KnownApps.h"

#include "Optimizer/Optimizer.h"
#include "UI/Kit/Style.h"

#include <QCollator>
#include <QComboBox>
#include <QSet>

#include <algorithm>

namespace pellmora {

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
