#include "Platform/FileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>

namespace pellmora {

namespace {

Q_LOGGING_CATEGORY(lcFiles, "pellmora.filemanager")

std::unique_ptr<FileManager> &slot()
{
    static std::unique_ptr<FileManager> manager;
    return manager;
}

} // namespace

FileManager &FileManager::shared()
{
    auto &manager = slot();
    if (!manager)
        manager = std::make_unique<FreedesktopFileManager>();
    return *manager;
}

void FileManager::setShared(std::unique_ptr<FileManager> manager)
{
    slot() = std::move(manager);
}

FreedesktopFileManager::FreedesktopFileManager()
    : FreedesktopFileManager(QDBusConnection::sessionBus(), [](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
}

FreedesktopFileManager::FreedesktopFileManager(const QDBusConnection &bus, Opener openFolder)
    : m_bus(bus)
    , m_open(std::move(openFolder))
{
}

void FreedesktopFileManager::reveal(const QString &path, Done done)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        if (done)
            done(Outcome::failed);
        return;
    }
    const bool folder = info.isDir();
    const QString absolute = info.absoluteFilePath();
    const QString parent = folder ? absolute : info.absolutePath();
    auto fallback = [open = m_open, parent, done] {
        const bool opened = open && open(QUrl::fromLocalFile(parent));
        if (done)
            done(opened ? Outcome::openedFolder : Outcome::failed);
    };
    if (!m_bus.isConnected()) {
        fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("/org/freedesktop/FileManager1"),
                                                      QStringLiteral("org.freedesktop.FileManager1"),
                                                      folder ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: a file manager being started by the bus must not freeze the window.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallback, done] {
        watcher->deleteLater();
        if (watcher->isError()) {
            qCInfo(lcFiles) << "no file manager answered:" << watcher->error().message();
            fallback();
            return;
        }
        if (done)
            done(Outcome::shown);
    });
}

} // namespace pellmora
