#include "App/PellmoraApp.h"

#include "App/AppDelegate.h"
#include "App/AppModel.h"
#include "App/Installation.h"
#include "App/TrayItems.h"
#include "App/WindowHandles.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "Platform/StatusNotifierItem.h"
#include "System/SystemMonitor.h"
#include "UI/Kit/Components.h"

#include <QSystemTrayIcon>

namespace pellmora {

PellmoraApp::PellmoraApp()
    : m_delegate(std::make_unique<AppDelegate>())
{
    AppSettings::registerDefaults();
    m_model = &AppModel::shared();
}

PellmoraApp::~PellmoraApp() = default;

bool PellmoraApp::launch(const QStringList &arguments)
{
    // An installed copy started by its predecessor waits until that one has gone.
    const qsizetype wait = arguments.indexOf(QString::fromLatin1(Installation::waitForPidArgument));
    if (wait >= 0 && wait + 1 < arguments.size())
        Installation::waitForExit(arguments.at(wait + 1).toLongLong(), 30000);

    if (m_delegate->launchFinished(arguments) != AppDelegate::Launch::running)
        return false;

    CreditLine::setOpenSettingsAction([] { SettingsWindow::show(); });
    Settings &settings = Settings::shared();
    m_activity = std::make_unique<ActivityTrayItem>(*m_model, settings);
    m_system = std::make_unique<SystemTrayItem>(SystemMonitor::shared(), *m_model, settings);
    m_activity->show();
    m_system->updatePresence();
    // At login the panel may start after Pellmora: give it ten seconds before saying there is none.
    ActivityTrayItem *activity = m_activity.get();
    Tray::warnIfNoTray(10000, [activity] {
        return activity->notifierItem()->isRegistered() || QSystemTrayIcon::isSystemTrayAvailable();
    });
    Tray::noteWaylandSession();
    m_activity->scheduleFirstRun();
    m_model->start();
    AppDelegate::checkDatabasesInBackground();
    return true;
}

} // namespace pellmora
