#include "App/WindowHandles.h"

#include "Analytics/SessionSource.h"
#include "App/AppModel.h"
#include "App/Installation.h"
#include "App/LaunchAtLogin.h"
#include "App/Permissions.h"
#include "Core/Categorizer.h"
#include "Core/ProjectDetection.h"
#include "Platform/FileManager.h"
#include "Platform/Settings.h"
#include "Platform/WindowForward.h"
#include "Storage/Database.h"
#include "UI/Settings/SettingsServices.h"
#include "UI/Settings/SettingsView.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

namespace pellmora {

namespace {

void showNote(QPointer<QMessageBox> &box, const QString &text)
{
    if (!box) {
        box = new QMessageBox(QMessageBox::Information, QStringLiteral("Pellmora"), text);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->setModal(false);
    }
    box->show();
    box->raise();
    box->activateWindow();
}

// The settings window's view of this program's services.
SettingsServices &shellServices()
{
    static SettingsServices *services = [] {
        auto *s = new SettingsServices(QCoreApplication::instance());
        AppModel &model = AppModel::shared();
        s->settings = &Settings::shared();
        s->database = &Database::shared();
        s->categorizer = &Categorizer::shared();
        s->projectRules = &ProjectRules::shared();
        s->sessions = std::make_shared<MonitorSessionSource>();
        s->launchAtLoginEnabled = [] { return LaunchAtLogin::isEnabled(); };
        s->setLaunchAtLogin = [](bool on) { return LaunchAtLogin::setEnabled(on); };
        s->accessibilityGranted = [&model] { return model.isAccessibilityGranted(); };
        s->browserPermissions = [&model] { return model.browserPermissions(); };
        s->pollStatus = [&model] { model.pollStatus(); };
        s->refreshBrowserPermissions = [&model] { model.refreshBrowserPermissions(); };
        s->requestBrowserAccess = [&model](const BrowserApp &browser) { model.requestBrowserAccess(browser); };
        s->openPrivacyPane = [](const QString &anchor) { Permissions::openPrivacyPane(anchor); };
        s->revealInFileManager = [](const QString &path) { FileManager::shared().reveal(path); };
        s->uninstall = [] { Installation::uninstall(); };
        QObject::connect(&model, &AppModel::accessibilityChanged, s, &SettingsServices::accessibilityChanged);
        QObject::connect(&model, &AppModel::browserPermissionsChanged, s, &SettingsServices::browserPermissionsChanged);
        SettingsServices::setShared(s);
        return s;
    }();
    return *services;
}

QPointer<SettingsView> &settingsWindow()
{
    static QPointer<SettingsView> window;
    return window;
}

} // namespace

void DashboardWindow::show(const std::optional<QString> &)
{
    static QPointer<QMessageBox> box;
    showNote(box, unavailableText());
}

QString DashboardWindow::unavailableText()
{
    return QCoreApplication::translate("pellmora::DashboardWindow", "The dashboard is not available yet.");
}

void SettingsWindow::show()
{
    show(shellServices());
}

void SettingsWindow::show(SettingsServices &services)
{
    QPointer<SettingsView> &window = settingsWindow();
    if (!window) {
        window = new SettingsView(services);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowFlag(Qt::Window);
    }
    window->show();
    bringWindowForward(window->windowHandle());
}

SettingsView *SettingsWindow::current()
{
    return settingsWindow();
}

} // namespace pellmora
