#include "UI/Settings/ProjectSettings.h"

#include "UI/Components.h"
#include "UI/Settings/SettingsServices.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace pellmora {

ProjectSettings::ProjectSettings(SettingsServices &, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    // Stands in until the shared project rules editor is available.
    m_editor = new EmptyActivityView(
        QCoreApplication::translate("pellmora::ProjectSettings", "Project Rules"),
        QCoreApplication::translate("pellmora::ProjectSettings", "The project rules editor is not available yet."),
        QStringLiteral("folder"));
    layout->addWidget(m_editor);
    layout->addStretch(1);
}

} // namespace pellmora
