#include "UI/Performance/AppControlsMenu.h"

#include "Optimizer/Optimizer.h"
#include "Platform/AppIdentity.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Performance/AppRowSupport.h"
#include "UI/Performance/PerformanceServices.h"

#include <QMenu>
#include <QPointer>

namespace pellmora {

using orvanta::AppTier;

bool AppControlsMenu::isProtected(const QString &id)
{
    return Optimizer::isEssential(id);
}

QMenu *AppControlsMenu::build(PerformanceServices &services, const QString &id, const QString &name,
                         const std::optional<RunningApp> &running, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("How ") + name + QStringLiteral(" is treated"));
    menu->setToolTipsVisible(true);
    // Actions reach the optimizer through a guarded pointer: the page may go while the menu is open.
    QPointer<Optimizer> optimizer = services.optimizer;
    // Names of applications are outside text: "&" is not a mnemonic.
    QString shownName = name;
    shownName.replace(QLatin1Char('&'), QStringLiteral("&&"));

    const orvanta::OptimizerRules rules = optimizer ? optimizer->rules() : orvanta::OptimizerRules {};
    const std::string key = id.toStdString();
    const auto usualIt = rules.tiers.find(key);
    const AppTier usual = usualIt == rules.tiers.end() ? AppTier::alwaysOn : usualIt->second;

    menu->addSection(QStringLiteral("Usually"));
    // A check mark beside the usual tier: no exclusive group, whose items the style draws as
    // radio buttons. The menu closes at a choice and is built anew from the optimizer.
    for (AppTier tier : orvanta::allAppTiers) {
        QAction *item = menu->addAction(Optimizer::tierLabel(tier));
        item->setCheckable(true);
        item->setChecked(tier == usual);
        item->setEnabled(optimizer != nullptr);
        QObject::connect(item, &QAction::triggered, menu, [optimizer, tier, id] {
            if (optimizer)
                optimizer->setTier(tier == AppTier::alwaysOn ? std::nullopt : std::optional<AppTier>(tier), id);
        });
    }

    menu->addSection(QStringLiteral("For now"));
    struct Choice {
        AppTier tier;
        double hours;
        const char *label;
    };
    static constexpr Choice choices[] = {
        {AppTier::alwaysOn, 1, "Always on for 1 hour"}, {AppTier::alwaysOn, 3, "Always on for 3 hours"},
        {AppTier::alwaysOn, 8, "Always on for 8 hours"}, {AppTier::canWait, 1, "Can wait for 1 hour"},
        {AppTier::canWait, 3, "Can wait for 3 hours"},
    };
    for (const Choice &choice : choices) {
        QAction *item = menu->addAction(QString::fromUtf8(choice.label));
        item->setEnabled(optimizer != nullptr);
        QObject::connect(item, &QAction::triggered, menu, [optimizer, choice, id, name] {
            if (optimizer)
                optimizer->setOverride(choice.tier, id, name, choice.hours);
        });
    }
    const bool hasTemporary = std::any_of(rules.overrides.begin(), rules.overrides.end(),
                                          [&](const orvanta::TierOverride &o) { return o.appID == key; });
    if (hasTemporary) {
        QAction *item = menu->addAction(QStringLiteral("Remove Temporary Rule"));
        QObject::connect(item, &QAction::triggered, menu, [optimizer, id] {
            if (optimizer)
                optimizer->removeOverride(id);
        });
    }

    if (running) {
        menu->addSeparator();
        const bool on = optimizer && optimizer->isEnabled();
        const bool isProtectedApp = isProtected(id);
        bool frontmost = false;
        if (on && !isProtectedApp) {
            const std::optional<RunningApp> front = AppRowSupport::frontmostApp(services);
            frontmost = front && front->pid == running->pid && front->id == running->id;
        }
        const RunningApp app = *running;
        QAction *freeze = menu->addAction(QStringLiteral("Freeze Now"));
        freeze->setEnabled(on && !isProtectedApp && !frontmost);
        QObject::connect(freeze, &QAction::triggered, menu, [optimizer, app] {
            if (optimizer)
                optimizer->freezeNow(app);
        });
        QAction *move = menu->addAction(QStringLiteral("Move to Efficiency Cores"));
        move->setEnabled(on && !isProtectedApp);
        if (AppRowSupport::efficiencyCores(services) == 0)
            move->setToolTip(plainToolTip(QStringLiteral("This computer has one kind of core, so ") + name
                                          + QStringLiteral(" keeps its cores and runs at background priority instead.")));
        QObject::connect(move, &QAction::triggered, menu, [optimizer, app] {
            if (optimizer)
                optimizer->moveToEfficiencyCores(app);
        });
        QAction *quit = menu->addAction(QStringLiteral("Quit ") + shownName);
        quit->setEnabled(optimizer && id != AppIdentityResolver::ownId());
        QObject::connect(quit, &QAction::triggered, menu, [optimizer, app] {
            if (optimizer)
                optimizer->quit(app);
        });
    }
    return menu;
}

} // namespace pellmora
