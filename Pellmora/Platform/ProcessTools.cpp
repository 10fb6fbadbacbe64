#include "Platform/ProcessTools.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellmora {

namespace {

// Fields of stat after the command name, which may itself hold blanks and parentheses.
QList<QByteArray> statFieldsAfterName(const QByteArray &stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 1).trimmed().split(' ');
}

std::optional<QByteArray> readStat(pid_t pid, const QString &root)
{
    if (pid <= 0)
        return std::nullopt;
    return ProcessTools::readFile(ProcessTools::procPath(root, pid, "stat"), 4096);
}

} // namespace

QByteArray ProcessTools::procPath(const QString &procRoot, pid_t pid, const char *leaf)
{
    QByteArray out = procRoot.toLocal8Bit();
    out += '/';
    out += QByteArray::number(pid);
    if (leaf && *leaf) {
        out += '/';
        out += leaf;
    }
    return out;
}

std::optional<QByteArray> ProcessTools::readFile(const QByteArray &path, qsizetype maxBytes)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray out;
    char buffer[4096];
    while (out.size() < maxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, qMin<qsizetype>(n, maxBytes - out.size()));
    }
    ::close(fd);
    return out;
}

std::optional<QString> ProcessTools::path(pid_t pid, const QString &procRoot)
{
    if (pid <= 0)
        return std::nullopt;
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink(procPath(procRoot, pid, "exe").constData(), buffer, PATH_MAX);
    if (n <= 0)
        return std::nullopt;
    QByteArray raw(buffer, n);
    static const QByteArray deleted(" (deleted)");
    if (raw.endsWith(deleted))
        raw.chop(deleted.size());
    if (raw.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(raw);
}

std::optional<quint64> ProcessTools::startTime(pid_t pid, const QString &procRoot)
{
    if (pid <= 0)
        return std::nullopt;
    // Read often (it keys every per-process cache), so parsed in place without allocations.
    // The root stays open per thread, so each read walks only "<pid>/stat".
    struct Root {
        QString path;
        int fd = -1;
        ~Root()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
    thread_local Root root;
    if (procRoot != root.path || root.fd < 0) {
        if (root.fd >= 0)
            ::close(root.fd);
        root.path = procRoot;
        root.fd = ::open(QFile::encodeName(procRoot).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root.fd < 0)
            return std::nullopt;
    }
    char path[32];
    std::snprintf(path, sizeof path, "%d/stat", int(pid));
    const int fd = ::openat(root.fd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    buffer[n] = '\0';
    const char *p = std::strrchr(buffer, ')');
    if (!p)
        return std::nullopt;
    ++p;
    // Field 22 is the 20th after the name.
    for (int field = 0; field < 20; ++field) {
        while (*p == ' ')
            ++p;
        if (!*p)
            return std::nullopt;
        if (field == 19)
            break;
        while (*p && *p != ' ')
            ++p;
    }
    if (*p < '0' || *p > '9')
        return std::nullopt;
    quint64 ticks = 0;
    while (*p >= '0' && *p <= '9')
        ticks = ticks * 10 + quint64(*p++ - '0');
    return ticks;
}

std::optional<pid_t> ProcessTools::parentPid(pid_t pid, const QString &procRoot)
{
    const auto stat = readStat(pid, procRoot);
    if (!stat)
        return std::nullopt;
    const QList<QByteArray> fields = statFieldsAfterName(*stat);
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const int parent = fields.at(1).toInt(&ok);
    return ok ? std::optional<pid_t>(parent) : std::nullopt;
}

std::optional<QString> ProcessTools::commandName(pid_t pid, const QString &procRoot)
{
    if (pid <= 0)
        return std::nullopt;
    auto comm = readFile(procPath(procRoot, pid, "comm"), 256);
    if (!comm)
        return std::nullopt;
    const QByteArray name = comm->trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(name);
}

std::optional<QDateTime> ProcessTools::launchDate(pid_t pid, const QString &procRoot)
{
    const auto ticks = startTime(pid, procRoot);
    if (!ticks)
        return std::nullopt;
    const auto stat = readFile(QFile::encodeName(procRoot) + "/stat", 1 << 16);
    if (!stat)
        return std::nullopt;
    const qsizetype at = stat->indexOf("\nbtime ");
    if (at < 0)
        return std::nullopt;
    const qsizetype end = stat->indexOf('\n', at + 1);
    bool ok = false;
    const qint64 boot = stat->mid(at + 7, end < 0 ? -1 : end - at - 7).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const long hz = ::sysconf(_SC_CLK_TCK);
    const qint64 ms = boot * 1000 + qint64(*ticks) * 1000 / (hz > 0 ? hz : 100);
    return QDateTime::fromMSecsSinceEpoch(ms);
}

std::optional<uid_t> ProcessTools::owner(pid_t pid, const QString &procRoot)
{
    if (pid <= 0)
        return std::nullopt;
    struct stat info {};
    if (::stat(procPath(procRoot, pid, nullptr).constData(), &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

bool ProcessTools::exists(pid_t pid, const QString &procRoot)
{
    return pid > 0 && ::access(procPath(procRoot, pid, nullptr).constData(), F_OK) == 0;
}

} // namespace pellmora
