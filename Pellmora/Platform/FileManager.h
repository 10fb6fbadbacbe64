#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace pellmora {

// Shows a file selected in its folder, or a folder itself, in the desktop's file manager.
class FileManager {
public:
    // How a reveal went: a file manager was asked over D-Bus, the folder was opened by the
    // desktop's default handler instead (whatever program that is: on a desktop without a file
    // manager often a web browser), or nothing could show it (or the path does not exist).
    enum class Outcome { shown, openedFolder, failed };
    using Done = std::function<void(Outcome)>;

    virtual ~FileManager() = default;
    // Returns at once; `done`, when given, runs on the calling thread once the outcome is known.
    virtual void reveal(const QString &path, Done done = {}) = 0;

    // The one the windows use: the freedesktop file manager unless a test set another.
    static FileManager &shared();
    // Replaces the shared one (tests); nullptr restores the desktop's.
    static void setShared(std::unique_ptr<FileManager> manager);
};

// org.freedesktop.FileManager1 on the session bus: ShowItems for a file, ShowFolders for a folder.
// When no file manager answers (no bus, no such service, an error or no answer in time), the
// folder (a file's parent folder) is opened through `openFolder`, the desktop's default handler.
class FreedesktopFileManager final : public FileManager {
public:
    static constexpr int callTimeoutMs = 10000;
    using Opener = std::function<bool(const QUrl &folder)>;

    FreedesktopFileManager();
    FreedesktopFileManager(const QDBusConnection &bus, Opener openFolder);
    void reveal(const QString &path, Done done = {}) override;

private:
    QDBusConnection m_bus;
    Opener m_open;
};

// Records what it was asked and answers with `outcome`.
class FakeFileManager final : public FileManager {
public:
    QStringList revealed;
    Outcome outcome = Outcome::shown;
    void reveal(const QString &path, Done done = {}) override
    {
        revealed << path;
        if (done)
            done(outcome);
    }
};

} // namespace pellmora
