#pragma once

#include "Platform/DataFolder.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <memory>

class QLockFile;
class QSocketNotifier;

namespace pellmora {

// Decides the program's life: login launch, termination signals, one running copy, the install offer, the
// start of every background part and what ends the process. GUI thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr const char *serviceName = "org.pellmora.Pellmora";
    static constexpr const char *objectPath = "/org/pellmora/Pellmora";

    // The user started the program (not the autostart entry).
    static inline bool launchedByUser = false;
    // A request to quit is honoured at once.
    static inline bool allowTermination = false;
    // Uninstallation runs: the final writes are skipped.
    static inline bool isUninstalling = false;

    static AppDelegate *instance();
    AppDelegate();
    ~AppDelegate() override;

    // The first step of a start, before the desktop, the settings or the data files are touched:
    // this copy's bus name (or the hand-over to the copy that has it, which shows its dashboard),
    // then the data folder, held for the life of the process. A copy on another session bus
    // finds the folder held: it records nothing, and `holder` says who holds it.
    enum class Claim { owned, handedOver, folderHeld };
    Claim claim(QString *holder = nullptr);

    enum class Launch { running, relaunching };
    // The launch sequence after claim(), up to (not including) the model's start.
    Launch launchFinished(const QStringList &arguments);
    static bool isLoginLaunch(const QStringList &arguments);
    // The session bus only when one is already there: libdbus is never let to start one.
    static QDBusConnection sessionBusIfPresent();

    // An allowed quit (the panel's Quit, a logout): the final steps, then the event loop ends
    // with status 0. Quit chosen by the user first says when changes to the settings cannot be
    // saved.
    enum class QuitRequest { user, session };
    void quit(QuitRequest request = QuitRequest::session);
    // The final steps of a normal termination; run once.
    void willTerminate();
    // What SIGTERM, SIGINT and SIGHUP do, in order, before the process ends with status 0.
    static void terminationSteps();
    // SQLite's quick check of both databases, off the GUI thread; a damaged file is left as it
    // is and the user is told once, in the log and as a notification.
    static void checkDatabasesInBackground();
    // Writes the settings' last changes; false, with a log line, when they could not be written
    // and are lost with the process.
    static bool saveSettings();

Q_SIGNALS:
    // Another start of the program asked this one to show itself.
    void reopened();

private:
    bool claimSingleInstance();
    void installTerminationHandler();
    // Tells the user once when the settings file cannot be written.
    void watchSettingsFile();

    int m_signalPipe[2] = { -1, -1 };
    QSocketNotifier *m_signalNotifier = nullptr;
    std::unique_ptr<QLockFile> m_lock;
    DataFolder::Claim m_folder;
    bool m_terminated = false;
    bool m_askingToQuit = false; // Quit's dialog about unsaved settings is open
};

// The session-bus face of the running copy: a second start calls Activate() and quits.
class InstanceService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pellmora.Pellmora")
public:
    explicit InstanceService(AppDelegate *delegate);
public Q_SLOTS:
    Q_SCRIPTABLE void Activate();

private:
    AppDelegate *m_delegate;
};

} // namespace pellmora
