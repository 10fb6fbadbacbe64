#pragma once

#include "Optimizer/OptimizationServices.h"

#include <QList>
#include <QString>

class QComboBox;

namespace pellmora {

// An application the tab can offer: its id and its name when the list was made.
struct KnownApp {
    QString id;
    QString name;
    bool operator==(const KnownApp &) const = default;
};

// The applications the Optimization tab offers: running regular applications and every one named
// by a usual tier or a schedule, sorted by name. Built afresh at each use.
QList<KnownApp> knownApps(const OptimizationServices &services);
// The running application's name, else the installed entry's, else the id itself.
QString knownAppName(const OptimizationServices &services, const QString &id);

// The one picker of an application's tier (each app's usual tier, a schedule's tier), its
// items carrying the tiers' raw numbers; and showing a tier in it.
QComboBox *makeTierPicker(const QString &accessibleName);
void showTier(QComboBox *picker, int tier);

} // namespace pellmora
