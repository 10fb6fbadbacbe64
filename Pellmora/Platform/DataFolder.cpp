#include "Platform/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pellmora {

namespace {
// lstat, so a dangling link still counts as something in the way.
bool somethingAt(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray thisHost()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QByteArray(name);
}

// What a holder wrote of itself: "<pid> <host>". A process of this computer is named only while
// it runs (the file may still name a crashed copy for a moment after another took the lock).
QString describeHolder(int fd)
{
    char text[320];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return {};
    const QList<QByteArray> words = QByteArray(text, n).simplified().split(' ');
    bool ok = false;
    const qint64 pid = words.value(0).toLongLong(&ok);
    if (!ok || pid <= 0 || pid > 0x3fffffff)
        return {};
    QByteArray host = words.value(1).left(64);
    for (char &c : host)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    if (host.isEmpty() || host == thisHost()) {
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return {};
        return QStringLiteral("process %1").arg(pid);
    }
    return QStringLiteral("process %1 on %2").arg(pid).arg(QString::fromLatin1(host));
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

// ---- One recorder per folder

DataFolder::Claim DataFolder::Claim::take(const QString &folder)
{
    Claim claim;
    QString folderError;
    // A folder that cannot be made or written is the databases' to report, and nothing is
    // written in a read-only one; a copy holding it is still found through the lock file there.
    const bool usable = ensureExists(folder, &folderError);
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(lockFileName)));
    // Never through a link, and never waiting on something that is not a plain file.
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    bool writable = usable;
    int fd = usable ? ::open(path.constData(), O_RDWR | O_CREAT | flags, 0600) : -1;
    if (fd < 0 && (!usable || errno == EROFS || errno == EACCES || errno == EPERM)) {
        writable = false;
        fd = ::open(path.constData(), O_RDONLY | flags);
    }
    if (fd < 0) {
        claim.m_reason = folderError.isEmpty()
            ? QStringLiteral("%1 cannot be opened (%2)").arg(QFile::decodeName(path), errorText(errno))
            : folderError;
        return claim;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        claim.m_reason = QStringLiteral("%1 is not a plain file").arg(QFile::decodeName(path));
        return claim;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            claim.m_state = State::heldElsewhere;
            claim.m_holder = describeHolder(fd);
        } else {
            // A network home mounted without its lock service, or a file system that keeps none.
            claim.m_reason = QStringLiteral("%1 cannot be locked (%2)").arg(QFile::decodeName(path), errorText(error));
        }
        ::close(fd);
        return claim;
    }
    claim.m_fd = fd;
    claim.m_state = State::owned;
    // Who holds it, for a copy that finds it held; the lock, not the text, is what counts.
    if (writable) {
        const QByteArray self = QByteArray::number(qint64(::getpid())) + ' ' + thisHost() + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, self.constData(), size_t(self.size()), 0) != self.size())
            qWarning("Pellmora: couldn't write %s: %s", path.constData(), std::strerror(errno));
    }
    return claim;
}

DataFolder::Claim::~Claim()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

DataFolder::Claim::Claim(Claim &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_state(other.m_state)
    , m_holder(std::move(other.m_holder))
    , m_reason(std::move(other.m_reason))
{
}

DataFolder::Claim &DataFolder::Claim::operator=(Claim &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_state = other.m_state;
        m_holder = std::move(other.m_holder);
        m_reason = std::move(other.m_reason);
    }
    return *this;
}

} // namespace pellmora
