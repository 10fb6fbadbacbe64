#include "UI/Settings/OptimizationSettingsView.h"

#include "UI/Components.h"
#include "UI/Settings/SettingsServices.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace pellmora {

// Stands in until the optimizer's settings are built.
OptimizationSettingsView::OptimizationSettingsView(SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new EmptyActivityView(
        QCoreApplication::translate("pellmora::OptimizationSettingsView", "Optimization"),
        QCoreApplication::translate("pellmora::OptimizationSettingsView",
                                    "The optimizer's settings are not available yet."),
        QStringLiteral("bolt.circle")));
    layout->addStretch(1);
}

} // namespace pellmora
