#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace pellmora::test {

namespace {
QString fillerOf(const QString &path)
{
    return path + QStringLiteral("/filler");
}
} // namespace

SmallDisk::SmallDisk(const QString &folder, int megabytes)
    : m_path(folder)
{
    if (!QDir().mkpath(m_path)) {
        m_error = QStringLiteral("no folder at ") + m_path;
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(megabytes) + "m,mode=0700";
    if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                options.constData())
        != 0) {
        m_error = QStringLiteral("a small file system cannot be mounted here: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    const int fd = ::open(QFile::encodeName(fillerOf(m_path)).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    while (::write(fd, block.constData(), size_t(block.size())) == block.size()) {
    }
    while (::write(fd, block.constData(), 1) == 1) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

bool SmallDisk::empty()
{
    return QFile::remove(fillerOf(m_path));
}

} // namespace pellmora::test
