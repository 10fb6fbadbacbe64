#include "App/AppDelegate.h"

#include "App/Installation.h"
#include "App/LaunchAtLogin.h"
#include "App/SettingsNotice.h"
#include "Optimizer/Optimizer.h"
#include "Platform/AppEvents.h"
#include "Platform/Settings.h"
#include "Storage/Database.h"
#include "Storage/ResourceStore.h"
#include "Storage/StoreFileWatch.h"
#include "System/ResourceRecorder.h"
#include "Tracking/ActivityMonitor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QMessageBox>
#include <QMutex>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <optional>
#include <cstdio>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace pellmora {

namespace {

AppDelegate *g_instance = nullptr;
int g_signalWrite = -1;

// Tells what is found about the data files and not told yet; with `atExit`, before it returns.
void tellNotSaved(bool atExit);

void onTerminationSignal(int)
{
    const char byte = 1;
    if (g_signalWrite >= 0)
        [[maybe_unused]] auto n = ::write(g_signalWrite, &byte, 1);
}

} // namespace

QDBusConnection AppDelegate::sessionBusIfPresent()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        return QDBusConnection(QStringLiteral("pellmora-no-session-bus"));
    return QDBusConnection::sessionBus();
}

AppDelegate *AppDelegate::instance()
{
    return g_instance;
}

AppDelegate::AppDelegate()
{
    g_instance = this;
}

AppDelegate::~AppDelegate()
{
    if (g_instance == this)
        g_instance = nullptr;
}

bool AppDelegate::isLoginLaunch(const QStringList &arguments)
{
    return arguments.contains(QString::fromLatin1(LaunchAtLogin::loginArgument));
}

AppDelegate::Claim AppDelegate::claim(QString *holder)
{
    if (!claimSingleInstance()) {
        allowTermination = true;
        return Claim::handedOver;
    }
    // Two logins, or a copy started from another session, have buses of their own: the data
    // folder decides. A copy that finds it held keeps its bus name until it ends, so a start in
    // its own session meets it rather than a third copy.
    const QString folder = DataFolder::path();
    m_folder = DataFolder::Claim::take(folder);
    switch (m_folder.state()) {
    case DataFolder::Claim::State::owned:
        break;
    case DataFolder::Claim::State::unguarded:
        qWarning("Pellmora: no lock can be held in the data folder: %s. Pellmora records without it, so a copy started "
                 "from another session would record into %s as well.",
                 qUtf8Printable(m_folder.reason()), qUtf8Printable(folder));
        break;
    case DataFolder::Claim::State::heldElsewhere:
        allowTermination = true;
        if (holder)
            *holder = m_folder.holder();
        return Claim::folderHeld;
    }
    return Claim::owned;
}

AppDelegate::Launch AppDelegate::launchFinished(const QStringList &arguments)
{
    launchedByUser = !isLoginLaunch(arguments);
    installTerminationHandler();
    if (Installation::offerMoveToApplicationsIfNeeded())
        return Launch::relaunching;
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::willTerminate);
    watchSettingsFile();
    // A session logout asks for the program's data; it ends the program like Quit.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] {
        allowTermination = true;
        quit();
    });
    return Launch::running;
}

bool AppDelegate::claimSingleInstance()
{
    QDBusConnection bus = sessionBusIfPresent();
    if (bus.isConnected() && bus.interface()) {
        const auto reply = bus.interface()->registerService(QString::fromLatin1(serviceName),
                                                            QDBusConnectionInterface::DontQueueService,
                                                            QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            auto *service = new InstanceService(this);
            bus.registerObject(QString::fromLatin1(objectPath), service, QDBusConnection::ExportScriptableSlots);
            return true;
        }
        // Another copy holds the name: ask it to show itself.
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                                           QString::fromLatin1(serviceName), QStringLiteral("Activate"));
        bus.call(call, QDBus::Block, 5000);
        return false;
    }
    // Without a session bus: a lock file in the runtime folder (or the temporary folder).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_lock = std::make_unique<QLockFile>(folder + QStringLiteral("/pellmora.lock"));
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
}

void AppDelegate::installTerminationHandler()
{
    if (m_signalNotifier)
        return;
    if (::pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Pellmora: cannot watch for termination signals");
        return;
    }
    g_signalWrite = m_signalPipe[1];
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Ctrl-C and a closed terminal end the program as `kill` does, so the open session and any
    // frozen application are not lost. A signal ignored from the start (nohup) stays ignored.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction previous {};
        if (signal != SIGTERM && ::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
    m_signalNotifier = new QSocketNotifier(m_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (::read(m_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        m_terminated = true;
        terminationSteps();
        std::fflush(nullptr);
        ::_exit(0);
    });
}

void AppDelegate::terminationSteps()
{
    ActivityMonitor::shared().stop();
    Optimizer::shared().releaseAll();
    ResourceRecorder::shared().writePendingSeconds();
    // Closing leaves every row in the main files, which a user may copy.
    ResourceStore::closeShared();
    Database::closeShared();
    // What closing found or did (a file damaged at its last checkpoint, where a deleted file's
    // copy went, what could not be written) is told before the process ends.
    tellNotSaved(true);
    saveSettings();
}

bool AppDelegate::saveSettings()
{
    Settings &settings = Settings::shared();
    if (settings.sync())
        return true;
    const int lost = settings.unsavedChanges();
    qWarning("Pellmora: %d %s to the settings could not be written to %s (%s) and %s lost", lost,
             lost == 1 ? "change" : "changes", qUtf8Printable(settings.filePath()), qUtf8Printable(settings.writeFailure()),
             lost == 1 ? "is" : "are");
    return false;
}

namespace {

// How long a notification sent as the program ends waits for the server's answer: a desktop
// without one holds up the exit no longer.
constexpr int notifyAtExitTimeoutMs = 2000;

// With `atExit`, waits for the server's answer: a call still queued when the program ends is
// never sent.
void notify(const QString &summary, const QString &body, bool atExit = false)
{
    QDBusConnection bus = AppDelegate::sessionBusIfPresent();
    if (!bus.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify << QStringLiteral("Pellmora") << uint(0) << QString() << summary << body << QStringList() << QVariantMap()
           << int(-1);
    if (atExit)
        bus.call(notify, QDBus::Block, notifyAtExitTimeoutMs);
    else
        bus.asyncCall(notify);
}

// Why what Pellmora records does not reach a file, or what became of a file taken from its place:
// each is told once per file and run. The file events are StoreFileEvent's kinds.
enum class NotSaved { damaged, cannotBeWritten, fileEvent };

// Files found damaged or failing and not told yet: a database's queue adds them, the GUI thread
// tells them, all the user is told of why recording is not saved going the same way.
struct Notice {
    NotSaved why = NotSaved::damaged;
    StoreFileEvent event; // the file, and for a file event what happened
    QString reason;
    // Told once per file and run: kind and file.
    QPair<int, QString> key() const
    {
        return { why == NotSaved::fileEvent ? 16 + int(event.kind) : int(why), event.file };
    }
};

struct NotSavedNotices {
    QMutex mutex;
    QList<Notice> waiting;
    QSet<QPair<int, QString>> told;
};

NotSavedNotices &notSavedNotices()
{
    static NotSavedNotices notices;
    return notices;
}

// The summary and body of a file event's notification; none for what needs no word.
std::optional<std::pair<QString, QString>> fileEventWords(const StoreFileEvent &event)
{
    using Kind = StoreFileEvent::Kind;
    const QString &file = event.file;
    switch (event.kind) {
    case Kind::deleted:
        return std::pair { QStringLiteral("A Pellmora database was deleted"),
                           QStringLiteral("%1 was deleted while Pellmora runs. Pellmora goes on recording into its "
                                          "own copy and writes it back there when it quits; quit Pellmora before "
                                          "you delete its files.")
                               .arg(file) };
    case Kind::replaced:
        return std::pair { QStringLiteral("A Pellmora database was replaced"),
                           QStringLiteral("Another file was put in place of %1 while Pellmora runs. Pellmora leaves "
                                          "that file as it is, goes on recording into its own copy and, when it "
                                          "quits, writes that copy beside it under a name that says so.")
                               .arg(file) };
    case Kind::pathTaken:
        return std::pair { QStringLiteral("A file was put in place of a deleted Pellmora database"),
                           QStringLiteral("%1 was deleted earlier, and now another file is there. Pellmora leaves "
                                          "that file as it is and, when it quits, writes its own copy beside it "
                                          "under a name that says so.")
                               .arg(file) };
    case Kind::moved:
        return std::pair { QStringLiteral("A Pellmora database was moved"),
                           QStringLiteral("%1 was moved to another name or folder while Pellmora runs. Pellmora "
                                          "leaves it there, whole, and saves nothing more of what it records until "
                                          "it is started again, which makes a new file.")
                               .arg(file) };
    case Kind::noRoom:
        return std::pair { QStringLiteral("Pellmora can’t write back a deleted database"),
                           QStringLiteral("%1 was deleted, and there is no room to write Pellmora’s copy of it back "
                                          "(%2). Free space before you quit Pellmora, or everything it holds, the "
                                          "history and what was recorded since, is lost.")
                               .arg(file, event.detail) };
    case Kind::roomAgain:
        return std::nullopt;
    case Kind::writtenBack:
        if (event.place == file)
            return std::nullopt; // where it was promised
        return std::pair { QStringLiteral("Pellmora kept a database under another name"),
                           QStringLiteral("%1 could not go back to its place. Everything it held is in %2.")
                               .arg(file, event.place) };
    case Kind::lost:
        return std::pair { QStringLiteral("Pellmora couldn’t save a database"),
                           QStringLiteral("%1 could not be written back anywhere (%2). What it held is lost.")
                               .arg(file, event.detail) };
    case Kind::unsavedLost:
        return std::pair { QStringLiteral("Pellmora couldn’t save everything it recorded"),
                           QStringLiteral("%1 could not be written before Pellmora ended: %2 lost.")
                               .arg(file, event.detail) };
    }
    return std::nullopt;
}

void tellNotSaved(bool atExit)
{
    QList<Notice> telling;
    {
        NotSavedNotices &notices = notSavedNotices();
        QMutexLocker lock(&notices.mutex);
        for (const Notice &notice : std::as_const(notices.waiting))
            if (!notices.told.contains(notice.key())) {
                notices.told.insert(notice.key());
                telling.append(notice);
            }
        notices.waiting.clear();
    }
    for (const Notice &notice : std::as_const(telling)) {
        const QString &file = notice.event.file;
        if (notice.why == NotSaved::fileEvent) {
            if (const auto words = fileEventWords(notice.event))
                notify(words->first, words->second, atExit);
        } else if (notice.why == NotSaved::damaged) {
            notify(QStringLiteral("A Pellmora database is damaged"),
                   QStringLiteral("%1 is damaged. Pellmora leaves it as it is and writes nothing more to it; "
                                  "keep a copy before you repair or remove it.")
                       .arg(file),
                   atExit);
        } else {
            notify(QStringLiteral("Pellmora can’t save what it records"),
                   QStringLiteral("%1 cannot be written (%2). What is recorded meanwhile is kept for a day and "
                                  "written once it can be.")
                       .arg(file, notice.reason),
                   atExit);
        }
    }
}

// Runs on a database's queue: tells the user on the GUI thread. What is found while the files
// close as the program ends is told before it ends, as the event loop no longer runs.
void reportNotice(Notice notice)
{
    {
        NotSavedNotices &notices = notSavedNotices();
        QMutexLocker lock(&notices.mutex);
        notices.waiting.append(std::move(notice));
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { tellNotSaved(false); });
}

void reportNotSaved(NotSaved why, const QString &file, const QString &reason)
{
    reportNotice({ why, { StoreFileEvent::Kind::deleted, file, {}, {} }, reason });
}

void reportFileEvent(const StoreFileEvent &event)
{
    reportNotice({ NotSaved::fileEvent, event, {} });
}

std::function<void(bool, const QString &)> reportDamage(const QString &file)
{
    return [file](bool passed, const QString &finding) {
        if (!passed)
            reportNotSaved(NotSaved::damaged, file, finding);
    };
}

} // namespace

void AppDelegate::checkDatabasesInBackground()
{
    Database &activity = Database::shared();
    // Damage found later, by any read or write or the look at the files after each write, is
    // told as the check tells it; writes that fail for another reason (a full disk) the same way.
    const QString activityFile = activity.filePath();
    activity.setDamageHandler([activityFile](const QString &finding) {
        reportNotSaved(NotSaved::damaged, activityFile, finding);
    });
    activity.setFailureHandler([activityFile](const QString &reason) {
        reportNotSaved(NotSaved::cannotBeWritten, activityFile, reason);
    });
    activity.setFileEventHandler(reportFileEvent);
    activity.checkInBackground(reportDamage(activityFile));
    if (ResourceStore *store = ResourceStore::shared()) {
        const QString storeFile = store->path();
        store->setDamageHandler([storeFile](const QString &finding) {
            reportNotSaved(NotSaved::damaged, storeFile, finding);
        });
        store->setFailureHandler([storeFile](const QString &reason) {
            reportNotSaved(NotSaved::cannotBeWritten, storeFile, reason);
        });
        store->setFileEventHandler(reportFileEvent);
        store->checkInBackground(reportDamage(storeFile));
    }
}

void AppDelegate::watchSettingsFile()
{
    // Said once per run: the changes keep applying, and the log tells each time it changes.
    const auto tell = [](const QString &failure) {
        static bool told = false;
        if (failure.isEmpty() || std::exchange(told, true))
            return;
        notify(SettingsNotice::summary(), SettingsNotice::body(Settings::shared().filePath(), failure));
    };
    connect(&Settings::shared(), &Settings::writableChanged, this, tell);
    // A write at start (the settings' migration) may have failed before anyone listened.
    tell(Settings::shared().writeFailure());
}

void AppDelegate::quit(QuitRequest request)
{
    if (!allowTermination)
        return;
    // The user who chose Quit is told first what it loses; the file is tried once more before.
    if (request == QuitRequest::user && !isUninstalling && !m_terminated && !Settings::shared().sync()) {
        if (std::exchange(m_askingToQuit, true))
            return; // the dialog is open: it quits when closed
        const auto box = SettingsNotice::makeQuitDialog(Settings::shared().filePath(), Settings::shared().writeFailure());
        box->exec();
    }
    willTerminate();
    QCoreApplication::exit(0);
}

void AppDelegate::willTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    Optimizer::shared().releaseAll();
    if (isUninstalling)
        return;
    ResourceRecorder::shared().writePendingSeconds();
    if (ResourceStore *store = ResourceStore::shared())
        store->flush();
    ActivityMonitor::shared().stop();
    // Closing leaves every row in the main files, which a user may copy.
    ResourceStore::closeShared();
    Database::closeShared();
    // What closing found or did is told before the process ends, whatever ended it.
    tellNotSaved(true);
    saveSettings();
}

InstanceService::InstanceService(AppDelegate *delegate)
    : QObject(delegate)
    , m_delegate(delegate)
{
}

void InstanceService::Activate()
{
    Q_EMIT m_delegate->reopened();
    AppEvents::shared().postOpenDashboard();
}

} // namespace pellmora
