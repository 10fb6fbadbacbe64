#include "Analytics/ExportFiles.h"

#include "Storage/ResourceStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellmora {

namespace {

constexpr qsizetype bufferSize = 1 << 20;

QString errnoText(int code)
{
    return qt_error_string(code);
}

int openDirectory(int at, const QByteArray &path, bool followLink)
{
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!followLink)
        flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::openat(at, path.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

QString ExportError::description() const
{
    QString text = file.isEmpty() ? QStringLiteral("Could not create the export folder: ")
                                  : QStringLiteral("Could not write %1: ").arg(file);
    text += reason;
    if (!text.endsWith(u'.'))
        text += u'.';
    return text;
}

ExportDirectory::ExportDirectory(QString path, int fd)
    : m_path(std::move(path))
    , m_fd(fd)
{
}

ExportDirectory::~ExportDirectory()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<ExportDirectory> ExportDirectory::create(const QString &location, const QString &name,
    ExportError *error)
{
    auto fail = [&](int code, const QString &reason = {}) {
        if (error)
            *error = ExportError { QString(), reason.isEmpty() ? errnoText(code) : reason };
        return nullptr;
    };
    if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
        return fail(EINVAL);
    if (!QDir().mkpath(location)) {
        int code = ENOTDIR;
        if (!QFileInfo::exists(location)) {
            // mkpath keeps the reason to itself; ask once more for it.
            ::mkdir(QFile::encodeName(location).constData(), 0700);
            code = errno;
        }
        return fail(code);
    }
    const int parent = openDirectory(AT_FDCWD, QFile::encodeName(location), true);
    if (parent < 0)
        return fail(errno);
    const QByteArray encoded = QFile::encodeName(name);
    if (::mkdirat(parent, encoded.constData(), 0700) != 0 && errno != EEXIST) {
        const int code = errno;
        ::close(parent);
        return fail(code);
    }
    const int fd = openDirectory(parent, encoded, false);
    const int code = errno;
    ::close(parent);
    if (fd < 0) {
        if (code == ELOOP || code == ENOTDIR) {
            struct stat st {};
            if (::fstatat(AT_FDCWD, QFile::encodeName(location + u'/' + name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(st.st_mode))
                return fail(code, QStringLiteral("a symbolic link has the folder's name"));
            return fail(code, QStringLiteral("a file has the folder's name"));
        }
        return fail(code);
    }
    return std::unique_ptr<ExportDirectory>(new ExportDirectory(QDir(location).filePath(name), fd));
}

std::unique_ptr<ExportDirectory> ExportDirectory::parentOf(const QString &filePath, ExportError *error)
{
    const QFileInfo info(filePath);
    const QString folder = info.absolutePath();
    const int fd = openDirectory(AT_FDCWD, QFile::encodeName(folder), true);
    if (fd < 0) {
        if (error)
            *error = ExportError { info.fileName(), errnoText(errno) };
        return nullptr;
    }
    return std::unique_ptr<ExportDirectory>(new ExportDirectory(folder, fd));
}

QString ExportDirectory::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

QString ExportDirectory::temporaryName(const QString &name) const
{
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    return QStringLiteral(".%1.%2%3.tmp").arg(name).arg(a, 16, 16, QLatin1Char('0')).arg(b, 16, 16, QLatin1Char('0'));
}

bool ExportDirectory::checkTarget(const QString &name, QString *reason) const
{
    struct stat st {};
    if (::fstatat(m_fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        *reason = errnoText(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        *reason = QStringLiteral("a symbolic link is in its place");
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *reason = QStringLiteral("a folder is in its place");
        return false;
    }
    return true;
}

std::unique_ptr<ExportDirectory::File> ExportDirectory::open(const QString &name, ExportError *error)
{
    QString reason;
    if (!checkTarget(name, &reason)) {
        if (error)
            *error = ExportError { name, reason };
        return nullptr;
    }
    const QString temporary = temporaryName(name);
    int fd;
    do {
        fd = ::openat(m_fd, QFile::encodeName(temporary).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error)
            *error = ExportError { name, errnoText(errno) };
        return nullptr;
    }
    return std::unique_ptr<File>(new File(*this, name, temporary, fd));
}

bool ExportDirectory::writeFile(const QString &name, const QByteArray &content, ExportError *error)
{
    auto file = open(name, error);
    if (!file)
        return false;
    if (file->write(content) && file->commit())
        return true;
    if (error && file->error())
        *error = *file->error();
    return false;
}

bool ExportDirectory::copyDatabase(ResourceStore &store, const QString &name)
{
    QString reason;
    if (!checkTarget(name, &reason))
        return false;
    const QString temporary = temporaryName(name);
    const QByteArray encoded = QFile::encodeName(temporary);
    // SQLite writes by path (and refuses paths through links), so the path must still name the
    // folder this object holds; the copy goes to a fresh random name and is checked in the folder
    // before it is renamed into place.
    struct stat held {}, named {};
    if (::fstat(m_fd, &held) != 0
        || ::stat(QFile::encodeName(m_path).constData(), &named) != 0
        || held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return false;
    bool copied = store.copyDatabase(filePath(temporary));
    struct stat st {};
    if (copied && (::fstatat(m_fd, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)))
        copied = false;
    // SQLite creates its file by the umask (0644 as a rule): the copy is as private as the other files.
    if (copied && ::fchmodat(m_fd, encoded.constData(), S_IRUSR | S_IWUSR, 0) != 0)
        copied = false;
    if (copied && ::renameat(m_fd, encoded.constData(), m_fd, QFile::encodeName(name).constData()) != 0)
        copied = false;
    if (!copied) {
        ::unlinkat(m_fd, encoded.constData(), 0);
        ::unlinkat(m_fd, QFile::encodeName(temporary + QStringLiteral("-journal")).constData(), 0);
    }
    return copied;
}

// ---- File ----

ExportDirectory::File::File(ExportDirectory &folder, QString name, QString temporary, int fd)
    : m_folder(folder)
    , m_name(std::move(name))
    , m_temporary(std::move(temporary))
    , m_fd(fd)
{
    m_buffer.reserve(bufferSize);
}

ExportDirectory::File::~File()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed)
        ::unlinkat(m_folder.m_fd, QFile::encodeName(m_temporary).constData(), 0);
}

void ExportDirectory::File::fail(const QString &reason)
{
    if (!m_error)
        m_error = ExportError { m_name, reason };
}

bool ExportDirectory::File::flush()
{
    const char *p = m_buffer.constData();
    qsizetype left = m_buffer.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errnoText(errno));
            return false;
        }
        p += n;
        left -= n;
    }
    m_buffer.clear();
    return true;
}

bool ExportDirectory::File::write(const char *data, size_t size)
{
    if (m_error || m_committed)
        return false;
    m_buffer.append(data, qsizetype(size));
    if (m_buffer.size() >= bufferSize)
        return flush();
    return true;
}

bool ExportDirectory::File::commit()
{
    if (m_error || m_committed)
        return false;
    if (!flush())
        return false;
    if (::fsync(m_fd) != 0 && errno != EINVAL) {
        fail(errnoText(errno));
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        fail(errnoText(errno));
        return false;
    }
    QString reason;
    if (!m_folder.checkTarget(m_name, &reason)) {
        fail(reason);
        return false;
    }
    if (::renameat(m_folder.m_fd, QFile::encodeName(m_temporary).constData(), m_folder.m_fd,
            QFile::encodeName(m_name).constData())
        != 0) {
        fail(errnoText(errno));
        return false;
    }
    m_committed = true;
    return true;
}

} // namespace pellmora
