#include "App/PellmoraApp.h"

#include "App/AppDelegate.h"
#include "App/AppModel.h"
#include "App/Installation.h"
#include "App/StartupFailure.h"
#include "App/TrayItems.h"
#include "App/WindowHandles.h"
#include "Core/Settings.h"
#include "Platform/DataFolder.h"
#include "Platform/KWinScript.h"
#include "Platform/Settings.h"
#include "Platform/ShellReports.h"
#include "Platform/StatusNotifierItem.h"
#include "Platform/Workspace.h"
#include "Storage/Database.h"
#include "System/SystemMonitor.h"
#include "Tracking/ActivityMonitor.h"
#include "UI/Kit/Components.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace pellmora {

namespace {

// Seconds a desktop's window source has to report before Pellmora says it sees X programs only.
constexpr int waylandNoteGraceMs = 5000;

// Qt ends the process on its own when the display server goes (the compositor was killed or
// exited, or XWayland with it): its last words are one of these warnings.
bool isDisplayLossMessage(const QString &message)
{
    return message.startsWith(QLatin1String("The Wayland connection broke"))
        || message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"))
        || message.startsWith(QLatin1String("The X11 connection broke"));
}

QtMessageHandler displayLossPreviousHandler = nullptr;
std::timed_mutex displayLossMutex;
bool displayLossSaved = false;                  // under the mutex
std::atomic<bool> displayLossDone = false;      // the save has ended, whoever made it

void forwardMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (displayLossPreviousHandler)
        displayLossPreviousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

// Everything the termination steps save, once, on the GUI thread.
void saveOnDisplayLoss()
{
    std::lock_guard lock(displayLossMutex);
    if (!displayLossSaved) {
        displayLossSaved = true;
        AppDelegate::terminationSteps();
    }
    displayLossDone = true;
}

// Qt's display thread and the GUI thread may both notice; neither returns to Qt (which ends
// the process at once) before the open session is saved.
void displayLossHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    forwardMessage(type, context, message);
    if (type != QtWarningMsg || !isDisplayLossMessage(message))
        return;
    // The open session ends at the desktop's last sign of life.
    DesktopSightings::lost();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        saveOnDisplayLoss();
    } else {
        // The GUI thread saves everything when it can; it may itself be waiting on the display,
        // so after a moment the open session is saved from here.
        QMetaObject::invokeMethod(app, [] { saveOnDisplayLoss(); }, Qt::QueuedConnection);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!displayLossDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!displayLossDone && displayLossMutex.try_lock_for(std::chrono::seconds(10))) {
            if (!displayLossSaved) {
                displayLossSaved = true;
                ActivityMonitor::shared().stop();
                Database::closeShared();
            }
            displayLossDone = true;
            displayLossMutex.unlock();
        }
    }
    static std::atomic<bool> said = false;
    if (!said.exchange(true)) {
        forwardMessage(QtWarningMsg, context,
                       QStringLiteral("Pellmora: the desktop's display server went away; the open session is saved up to "
                                      "its last sign of life and Pellmora ends."));
        Settings::shared().sync();
    }
    std::fflush(nullptr);
    // Leaving as Qt would, without tearing down static objects under the worker threads.
    ::_exit(1);
}

} // namespace

PellmoraApp::PellmoraApp()
    : m_delegate(std::make_unique<AppDelegate>())
{
}

PellmoraApp::~PellmoraApp() = default;

bool PellmoraApp::claim(const QStringList &arguments)
{
    // An installed copy started by its predecessor waits until that one has gone.
    const qsizetype wait = arguments.indexOf(QString::fromLatin1(Installation::waitForPidArgument));
    if (wait >= 0 && wait + 1 < arguments.size())
        Installation::waitForExit(arguments.at(wait + 1).toLongLong(), 30000);

    QString holder;
    switch (m_delegate->claim(&holder)) {
    case AppDelegate::Claim::owned:
        return true;
    case AppDelegate::Claim::handedOver:
        return false;
    case AppDelegate::Claim::folderHeld:
        break;
    }
    // Started from a menu or at login there is no terminal: said on screen, and in the log.
    const QString folder = DataFolder::path();
    qWarning("Pellmora: %s", qUtf8Printable(StartupFailure::folderHeldText(folder, holder)));
    const auto box = StartupFailure::makeFolderHeldDialog(folder, holder);
    // Started again in this session meanwhile: the dialog comes to the front.
    QMessageBox *shown = box.get();
    connect(m_delegate.get(), &AppDelegate::reopened, shown, [shown] {
        shown->raise();
        shown->activateWindow();
    });
    box->exec();
    return false;
}

bool PellmoraApp::launch(const QStringList &arguments)
{
    AppSettings::registerDefaults();
    m_model = &AppModel::shared();
    if (m_delegate->launchFinished(arguments) != AppDelegate::Launch::running)
        return false;
    displayLossPreviousHandler = qInstallMessageHandler(displayLossHandler);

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
    // Said only once the desktop's source had its chance to report, and never where a shell's
    // reporter runs (GNOME's banner says when its extension is off). KWin's script reports at
    // once: silent by then (KWin did not run it), windows are unseen as on a desktop without a list.
    QTimer::singleShot(waylandNoteGraceMs, qApp, [] {
        const ShellReports *reports = ShellWindowSystem::active();
        if (reports && (reports->hasReports() || reports->shellName() != QLatin1String("org.kde.KWin")))
            qInfo("Pellmora: windows come from %s's reporter.", qUtf8Printable(reports->shellName()));
        else
            Tray::noteWaylandSession();
    });
    m_activity->scheduleFirstRun();
    m_model->start();
    // KWin's script reports once when it is loaded, and then only on changes: loaded before this
    // copy owned its bus name (the desktop is looked at early), that report went nowhere.
    if (ShellReports *reports = ShellWindowSystem::active();
        reports && reports->shellName() == QLatin1String("org.kde.KWin") && !reports->hasReports())
        KWinScript::load(desktopSessionBus(), *reports);
    AppDelegate::checkDatabasesInBackground();
    return true;
}

} // namespace pellmora
