#include "UI/Settings/ProjectSettings.h"

#include "UI/Kit/ProjectRulesEditor.h"
#include "UI/Settings/SettingsServices.h"

#include <QVBoxLayout>

namespace pellmora {

ProjectSettings::ProjectSettings(SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_editor(services.projectRules ? new ProjectRulesEditor(*services.projectRules) : new ProjectRulesEditor)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(m_editor);
}

} // namespace pellmora
