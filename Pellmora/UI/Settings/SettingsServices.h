#pragma once

#include "Core/Permissions.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pellmora {

class Categorizer;
class Database;
class ProjectRules;
class SessionSource;
class Settings;

// What the settings window asks of the rest of the program. The application shell fills it with
// the real services; tests and the gallery fill it with their own. An empty function does nothing
// (or answers false / an empty list).
class SettingsServices : public QObject {
    Q_OBJECT
public:
    explicit SettingsServices(QObject *parent = nullptr);
    ~SettingsServices() override;

    Settings *settings = nullptr;
    Database *database = nullptr;
    Categorizer *categorizer = nullptr;
    ProjectRules *projectRules = nullptr;
    // Stored sessions plus the capture loop's open ones; called on workers.
    std::shared_ptr<SessionSource> sessions;

    // The autostart entry.
    std::function<bool()> launchAtLoginEnabled;
    // False when the change failed (it is logged by the service).
    std::function<bool(bool)> setLaunchAtLogin;

    // The application model's permission flags and requests.
    std::function<bool()> accessibilityGranted;
    std::function<QList<BrowserPermission>()> browserPermissions;
    std::function<void()> pollStatus;
    std::function<void()> refreshBrowserPermissions;
    std::function<void(const BrowserApp &)> requestBrowserAccess;
    std::function<void()> requestAccessibility;
    // What the Accessibility row offers: nothing, or GNOME's extension (to install, or installed).
    std::function<AccessibilityRoute()> accessibilityRoute;
    std::function<void(const QString &anchor)> openPrivacyPane;

    // Opens the file manager with the file selected.
    std::function<void(const QString &path)> revealInFileManager;
    // Removes the program and its data, then ends the process.
    std::function<void()> uninstall;
    // The program file uninstalling leaves in place (one it did not install: a package's, one in
    // /opt or a build tree); none when it goes too.
    std::function<std::optional<QString>()> programKeptOnUninstall;
    // Pellmora's reporters in the desktop shell, which uninstalling removes where installed.
    struct ShellReporters {
        bool gnomeExtension = false;
        bool kwinScript = false;
    };
    std::function<ShellReporters()> shellReporters;

    // The services of this program (set by the application shell).
    static SettingsServices *shared();
    static void setShared(SettingsServices *services);

Q_SIGNALS:
    // Emitted by whoever owns the permission state when it changed.
    void accessibilityChanged();
    void browserPermissionsChanged();
};

// Runs `work` on a worker of the global thread pool and hands its result to `done` on the GUI
// thread, unless `receiver` has been deleted by then.
template <class Work, class Done>
void runInBackground(QObject *receiver, Work work, Done done)
{
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace pellmora
