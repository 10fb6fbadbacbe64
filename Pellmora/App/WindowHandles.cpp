#include "App/WindowHandles.h"

#include "Analytics/SessionSource.h"
#include "App/AppModel.h"
#include "App/Installation.h"
#include "App/LaunchAtLogin.h"
#include "Core/Permissions.h"
#include "Core/Categorizer.h"
#include "Core/ProjectDetection.h"
#include "Core/Settings.h"
#include "Platform/GnomeShellExtension.h"
#include "Platform/KWinScript.h"
#include "Platform/Settings.h"
#include "Platform/WindowForward.h"
#include "Platform/Workspace.h"
#include "Storage/Database.h"
#include "UI/Kit/Reveal.h"
#include "UI/Kit/ScreenFit.h"
#include "UI/Settings/SettingsServices.h"
#include "UI/Settings/SettingsView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace pellmora {

namespace {

// With no window list at all there is nothing to grant: the windows say so instead of asking.
AccessibilityRoute shownAccessibilityRoute()
{
    return Permissions::accessibilityRoute(Workspace::shared().availability() != Workspace::Availability::Unavailable);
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
        s->requestAccessibility = [] { requestAccessibility(); };
        s->accessibilityRoute = [] { return shownAccessibilityRoute(); };
        s->revealInFileManager = [](const QString &path) { revealInFileManager(path, QApplication::activeWindow()); };
        s->uninstall = [] { Installation::uninstall(); };
        s->programKeptOnUninstall = [] { return Installation::programKeptOnUninstall(); };
        s->shellReporters = [] {
            return SettingsServices::ShellReporters{GnomeShellExtension::isInstalled(), QFileInfo::exists(KWinScript::folder())};
        };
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

QPointer<DashboardView> &openWindow()
{
    static QPointer<DashboardView> window;
    return window;
}

TrackingStatus statusOf(const AppModel &model)
{
    TrackingStatus s;
    s.state = model.trackingState();
    s.pausedUntil = model.pausedUntil();
    s.todayTotal = model.todayTotal();
    s.saving = model.savingState();
    return s;
}

} // namespace

DashboardView::Host DashboardWindow::host(AppModel &model)
{
    DashboardView::Host h;
    h.store = &model.dashboard();
    h.pause.pause = [&model](std::optional<double> seconds) { model.pause(seconds); };
    h.pause.resume = [&model] { model.resume(); };
    h.permissions.grantAccessibility = [] { requestAccessibility(); };
    h.permissions.accessibilityRoute = [] { return shownAccessibilityRoute(); };
    // The browsers' permissions are Pellmora's own: its Permissions tab.
    h.permissions.openAutomationSettings = [] {
        Settings::shared().setValue(QString::fromLatin1(SettingsKey::settingsTab), QStringLiteral("permissions"));
        SettingsWindow::show();
    };
    h.permissions.requestBrowserAccess = [&model](const BrowserApp &b) { model.requestBrowserAccess(b); };
    h.refreshBrowserPermissions = [&model] { model.refreshBrowserPermissions(); };
    h.openSettings = [] { SettingsWindow::show(); };
    h.showActivityFile = [] { revealInFileManager(Database::shared().filePath(), DashboardWindow::window()); };
    return h;
}

DashboardView *DashboardWindow::window()
{
    return openWindow().data();
}

namespace {

void fitDashboard(DashboardView *view)
{
    scrollWhenSmall(view);
    fitToScreen(view, QSize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight));
}

} // namespace

void DashboardWindow::show(const std::optional<QString> &section)
{
    AppModel &model = AppModel::shared();
    std::optional<DashboardSection> requested;
    if (section)
        requested = dashboardSectionFromRaw(*section);
    if (!requested && model.requestedSection())
        requested = dashboardSectionFromRaw(*model.requestedSection());
    model.setRequestedSection(std::nullopt);

    QPointer<DashboardView> &window = openWindow();
    // A window closed a moment ago is deleted once its close event has unwound; until then the
    // pointer still holds it, and showing it again would be undone by that delete.
    if (window && window->isClosed())
        window = nullptr;
    if (!window) {
        window = new DashboardView(host(model));
        DashboardView *view = window.data();
        model.watchWhileShown(view); // its banners follow the status
        fitDashboard(view);
        view->restorePlace();
        const auto status = [view, &model] { view->setTrackingStatus(statusOf(model)); };
        const auto permissions = [view, &model] {
            view->setPermissions(model.isAccessibilityGranted(), model.browserPermissions());
        };
        for (auto signal : { &AppModel::trackingStateChanged, &AppModel::pausedUntilChanged, &AppModel::savingChanged })
            QObject::connect(&model, signal, view, status);
        QObject::connect(&model, &AppModel::todayReportChanged, view, status);
        for (auto signal : { &AppModel::accessibilityChanged, &AppModel::browserPermissionsChanged })
            QObject::connect(&model, signal, view, permissions);
        // A section asked for while the window is open switches to it at once.
        QObject::connect(&model, &AppModel::requestedSectionChanged, view, [view, &model] {
            if (const auto raw = model.requestedSection()) {
                if (auto s = dashboardSectionFromRaw(*raw))
                    view->setSection(*s);
                model.setRequestedSection(std::nullopt);
            }
        });
        status();
        permissions();
        view->open(requested);
    } else if (requested) {
        window->setSection(*requested);
    }
    window->bringForward();
    // The window manager may map the window a moment later; ask once more then.
    QTimer::singleShot(150, window.data(), [w = window] {
        if (w)
            w->bringForward();
    });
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
        // Its permissions follow the status (the shell's own window only).
        if (&services == &shellServices())
            AppModel::shared().watchWhileShown(window.data());
    }
    window->show();
    bringWindowForward(window->windowHandle());
}

SettingsView *SettingsWindow::current()
{
    return settingsWindow();
}

void requestAccessibility()
{
    QString error;
    if (Permissions::requestAccessibility(&error))
        return;
    qWarning("Pellmora: the GNOME Shell extension could not be installed: %s", qUtf8Printable(error));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Pellmora"),
                    QObject::tr("Pellmora's GNOME Shell extension could not be installed.") + QStringLiteral("\n\n") + error,
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace pellmora
