#include "Platform/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace pellmora {

namespace {
// lstat, so a dangling link still counts as something in the way.
bool somethingAt(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
} // namespace

QString DataFolder::path()
{
    static const QString folder = resolve(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    return folder;
}

QString DataFolder::resolve(const QString &base)
{
    const QString newFolder = QDir(base).filePath(QStringLiteral("Pellmora"));
    const QString oldFolder = QDir(base).filePath(QStringLiteral("Quillmoor"));
    if (!somethingAt(newFolder) && somethingAt(oldFolder)) {
        if (std::rename(QFile::encodeName(oldFolder).constData(), QFile::encodeName(newFolder).constData()) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            qWarning("Pellmora: couldn't move the old data folder: %s", qUtf8Printable(reason));
        }
    }
    return newFolder;
}

bool DataFolder::ensureExists(const QString &folder, QString *error)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            if (error)
                *error = QStringLiteral("“%1” is not a folder.").arg(folder);
            return false;
        }
        // A folder its owner may not write in (set so by the user) or on a read-only mount is
        // left as it is: nothing is written there, whoever runs the program (root too).
        struct statvfs fs;
        const bool readOnlyMount = ::statvfs(native.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
        if ((st.st_mode & S_IWUSR) == 0 || readOnlyMount) {
            if (error)
                *error = QStringLiteral("The data folder “%1” is read-only, so Pellmora can’t save anything in it.").arg(folder);
            return false;
        }
        // Usable even when it cannot be made private; say so rather than stop.
        if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
            qWarning("Pellmora: couldn't make %s private: %s", qUtf8Printable(folder), std::strerror(errno));
        return true;
    }
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !QDir().mkpath(parent)) {
        if (error)
            *error = QStringLiteral("Could not create the folder “%1”.").arg(parent);
        return false;
    }
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("Could not create the folder “%1”: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The umask may have taken bits away, never added any; make the mode exact anyway.
    ::chmod(native.constData(), 0700);
    return true;
}

} // namespace pellmora
