#include "Optimizer/SafetyNet.h"

#include "Optimizer/ProcessControl.h"
#include "Platform/CpuTopology.h"
#include "Platform/DataFolder.h"
#include "Platform/ProcessTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pellmora {

namespace {

const QString prefix = QStringLiteral("optimizer-held-");

std::optional<QDateTime> readBootTime()
{
    const auto text = ProcessTools::readFile(QByteArrayLiteral("/proc/stat"));
    if (!text)
        return std::nullopt;
    for (const QByteArray &line : text->split('\n')) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qint64 seconds = line.mid(6).trimmed().toLongLong(&ok);
            if (ok)
                return QDateTime::fromSecsSinceEpoch(seconds);
        }
    }
    return std::nullopt;
}

QByteArray commandOf(pid_t pid)
{
    return ProcessTools::readFile(ProcessTools::procPath(ProcessTools::defaultProcRoot(), pid, "comm"))
        .value_or(QByteArray())
        .trimmed();
}

bool systemdUserRuns()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/systemd/private"));
}

QString cpuList(const std::vector<int> &cpus)
{
    QStringList parts;
    for (int cpu : cpus)
        parts << QString::number(cpu);
    return parts.join(QLatin1Char(','));
}

} // namespace

const char *SafetyNet::watcherScript()
{
    // Only a pid above 1 whose start time (field 22 of stat) still matches the record is
    // touched; the program counts as gone once its pid shows another start time or a zombie.
    // `st` puts the start time in $v and fails for a process that is gone; it reads with the
    // shell's own `read` (a command name with a line break in it takes a `cat`), so a look at the
    // program every two seconds costs one process, the `sleep`.
    return R"sh(PATH=/usr/bin:/bin
st() {
  v=; p=$1
  IFS= read -r s 2>/dev/null < "/proc/$p/stat" || return 1
  set -- ${s##*)}
  if [ $# -lt 20 ]; then s=$(cat "/proc/$p/stat" 2>/dev/null) || return 1; set -- ${s##*)}; fi
  [ $# -ge 20 ] || return 1
  case $1 in Z|X) return 1;; esac
  shift 19; v=$1
}
while [ -n "$3" ] && st "$1" && [ "$v" = "$3" ]; do sleep 2; done
[ -f "$2" ] || exit 0
while read -r kind pid start rest; do
  [ -z "$rest" ] || continue
  case $pid in ''|0*|*[!0-9]*) continue ;; esac
  case $start in ''|*[!0-9]*) continue ;; esac
  [ ${#pid} -le 9 ] && [ "$pid" -gt 1 ] || continue
  st "$pid" && [ "$v" = "$start" ] || continue
  case $kind in
    stop) kill -CONT "$pid" ;;
    slow) for t in /proc/"$pid"/task/*; do
        t=${t##*/}
        case $t in ''|*[!0-9]*) continue ;; esac
        case $(chrt -p "$t") in *SCHED_BATCH*) chrt -o -p 0 "$t" ;; esac
        case $(ionice -p "$t") in idle*) ionice -c 0 -p "$t" ;; esac
        [ -z "$4" ] || taskset -p -c "$4" "$t" >/dev/null
      done ;;
  esac
done < "$2" 2>/dev/null
rm -f "$2"
)sh";
}

SafetyNet &SafetyNet::shared()
{
    static SafetyNet net;
    return net;
}

SafetyNet::SafetyNet() : SafetyNet(Options {}) {}

SafetyNet::SafetyNet(Options options) : m_options(std::move(options))
{
    if (m_options.folder.isEmpty())
        m_options.folder = DataFolder::path();
    if (m_options.ownerPid <= 0)
        m_options.ownerPid = ::getpid();
    if (m_options.ownerStart == 0)
        m_options.ownerStart = ProcessTools::startTime(m_options.ownerPid).value_or(0);
    if (!m_options.bootTime)
        m_options.bootTime = readBootTime();
}

QString SafetyNet::fileName() const
{
    return prefix + QString::number(m_options.ownerPid) + QStringLiteral(".txt");
}

QString SafetyNet::filePath() const
{
    return QDir(m_options.folder).filePath(fileName());
}

SafetyNet::~SafetyNet()
{
    // The watcher outlives the program on purpose; only our look-out for it goes.
    stopLookout();
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

void SafetyNet::writeRecord()
{
    QByteArray text;
    for (const ProcessKey &key : m_frozen)
        text += "stop " + QByteArray::number(key.pid) + ' ' + QByteArray::number(quint64(key.start)) + '\n';
    for (const ProcessKey &key : m_slowed)
        text += "slow " + QByteArray::number(key.pid) + ' ' + QByteArray::number(quint64(key.start)) + '\n';
    const QString path = filePath();
    if (text.isEmpty()) {
        QFile::remove(path);
        m_written.clear();
        return;
    }
    // Each pass ends with a record: one that says what the file already says is not written.
    if (text == m_written && QFileInfo(path).size() == text.size())
        return;
    // Written whole under another name and renamed over the record, so a watcher reads the old
    // record or the new one. Not synced to the disk: a record names processes of this boot only,
    // and every process sees a rename at once.
    DataFolder::ensureExists(m_options.folder);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray next = target + ".new";
    const int fd = ::open(next.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    const bool whole = ::close(fd) == 0 && done == text.size();
    if (whole && ::rename(next.constData(), target.constData()) == 0) {
        m_written = text;
        return;
    }
    ::unlink(next.constData());
}

void SafetyNet::record(const std::vector<ProcessKey> &frozen, const std::vector<ProcessKey> &slowed)
{
    std::lock_guard lock(m_mutex);
    m_frozen = frozen;
    m_slowed = slowed;
    writeRecord();
}

void SafetyNet::recordAhead(const std::vector<ProcessKey> &stopping, const std::vector<ProcessKey> &slowing)
{
    const auto add = [](std::vector<ProcessKey> &to, const std::vector<ProcessKey> &keys) {
        bool added = false;
        for (const ProcessKey &key : keys) {
            if (std::find(to.begin(), to.end(), key) == to.end()) {
                to.push_back(key);
                added = true;
            }
        }
        return added;
    };
    std::lock_guard lock(m_mutex);
    const bool stops = add(m_frozen, stopping);
    const bool slows = add(m_slowed, slowing);
    if (stops || slows)
        writeRecord();
}

QStringList SafetyNet::watcherArguments() const
{
    const std::vector<int> efficiency = ProcessControl::efficiencyCpus();
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromUtf8(watcherScript()), QStringLiteral("sh"),
            QString::number(m_options.ownerPid), filePath(), QString::number(quint64(m_options.ownerStart)),
            efficiency.empty() ? QString() : cpuList(CpuTopology::read().cpus)};
}

void SafetyNet::startWatcher()
{
    if (m_watcher > 0)
        return;
    QStringList args = watcherArguments();
    bool restartedSoon = false;
    {
        std::lock_guard lock(m_mutex);
        m_arguments = args;
        restartedSoon = !m_watcherEnds.empty();
    }
    // A watcher that ended soon after its start may have died with its scope: the next one runs
    // without.
    const QString systemdRun = QStandardPaths::findExecutable(QStringLiteral("systemd-run"));
    if (m_options.useSystemdScope && !restartedSoon && systemdUserRuns() && !systemdRun.isEmpty())
        args = QStringList {systemdRun, QStringLiteral("--user"), QStringLiteral("--scope"), QStringLiteral("--quiet"),
                            QStringLiteral("--collect"), QStringLiteral("--unit=pellmora-watcher-%1").arg(m_options.ownerPid)}
            + args;
    QString error;
    const pid_t watcher = launchWatcher(args, &error);
    if (watcher <= 0) {
        qWarning("Pellmora: couldn't start the optimizer's safety net: %s", qPrintable(error));
        return;
    }
    m_watcher = watcher;
    // Outside an event loop (a command-line run) nobody could act on its end.
    if (!QCoreApplication::instance())
        return;
    stopLookout(); // one that gave up has ended
    if (m_stopFd < 0)
        m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!m_context)
        m_context = std::make_unique<QObject>();
    if (m_stopFd >= 0)
        m_lookout = std::thread([this, watcher] { lookOut(watcher); });
}

pid_t SafetyNet::launchWatcher(const QStringList &args, QString *error)
{
    std::vector<QByteArray> storage;
    storage.reserve(size_t(args.size()));
    for (const QString &arg : args)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Its own session and process group: a signal to the program's group never reaches it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    const int spawnError = ::posix_spawn(&child, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawnError != 0) {
        *error = QString::fromLocal8Bit(std::strerror(spawnError));
        return 0;
    }
    return child;
}

void SafetyNet::stopLookout()
{
    if (!m_lookout.joinable())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
    m_lookout.join();
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_stopFd, &value, sizeof value);
}

bool SafetyNet::ownerEnded() const
{
    return m_options.ownerPid != ::getpid() && ProcessTools::startTime(m_options.ownerPid) != m_options.ownerStart;
}

namespace {

// Waits until the watcher ends (true) or `stopFd` is written (false). The watcher is our child:
// with a pidfd it is left to reap, without one it is reaped here.
bool waitForEnd(pid_t watcher, int stopFd)
{
    const int fd = int(::syscall(SYS_pidfd_open, watcher, 0));
    if (fd < 0 && errno == ESRCH)
        return true; // already reaped by someone else
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
    for (;;) {
        // A kernel without pidfds: a look every 100 ms.
        const int rc = ::poll(fds, fd >= 0 ? 2 : 1, fd >= 0 ? -1 : 100);
        if (rc > 0 && fds[0].revents) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        if (fd >= 0 && rc > 0 && fds[1].revents) {
            ::close(fd);
            return true;
        }
        if (fd < 0) {
            int status = 0;
            const pid_t reaped = ::waitpid(watcher, &status, WNOHANG);
            if (reaped == watcher || (reaped < 0 && errno == ECHILD))
                return true;
        }
    }
}

} // namespace

void SafetyNet::lookOut(pid_t watcher)
{
    for (;;) {
        if (!waitForEnd(watcher, m_stopFd))
            return;
        if (ownerEnded()) {
            // The program it watched ended (a stand-in owner): it did its work and is left to
            // whoever waits for it.
            m_watcher = 0;
            return;
        }
        int status = 0;
        ::waitpid(watcher, &status, WNOHANG); // our child: reaped, no zombie stays

        const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
        QString reason;
        QStringList args;
        {
            std::lock_guard lock(m_mutex);
            m_watcherEnds.push_back(now);
            const qint64 windowStart = now - qint64(watcherRestartWindowSeconds) * 1000;
            m_watcherEnds.erase(std::remove_if(m_watcherEnds.begin(), m_watcherEnds.end(),
                                               [&](qint64 at) { return at < windowStart; }),
                                m_watcherEnds.end());
            if (int(m_watcherEnds.size()) > maxWatcherRestarts)
                reason = QStringLiteral("it ended %1 times within a minute").arg(m_watcherEnds.size());
            else
                args = m_arguments;
        }
        if (reason.isEmpty()) {
            // Started before anything else: the new watcher reads the record only once the program
            // is gone, which is then written again from what is held, in case it went with the old
            // one (a write that may wait for the disk).
            const pid_t next = launchWatcher(args, &reason);
            if (next > 0) {
                m_watcher = next;
                {
                    std::lock_guard lock(m_mutex);
                    m_written.clear();
                    writeRecord();
                }
                qWarning("Pellmora: the optimizer's safety net (process %d) ended; a new one was started", int(watcher));
                watcher = next;
                continue;
            }
        }
        qWarning("Pellmora: couldn't start the optimizer's safety net: %s", qPrintable(reason));
        // The GUI thread learns it, and from then on there is no watcher.
        QMetaObject::invokeMethod(m_context.get(), [this, reason] {
            m_watcher = 0;
            if (onUnprotected)
                onUnprotected(reason);
        }, Qt::QueuedConnection);
        return;
    }
}

namespace {

bool allDigits(QByteArrayView field)
{
    return !field.isEmpty() && std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::vector<SafetyNet::Line> SafetyNet::parse(const QByteArray &text)
{
    // Exactly the lines the watcher acts on: its `read -r kind pid start rest` loop sees only
    // lines ended by a newline and splits them at blanks and tabs; it takes a pid of at most
    // nine digits without a leading zero, and compares the start time with /proc as text, so a
    // start with a leading zero never matches.
    std::vector<Line> lines;
    qsizetype from = 0;
    for (qsizetype end = text.indexOf('\n'); end >= 0; from = end + 1, end = text.indexOf('\n', from)) {
        const QByteArrayView raw(text.constData() + from, end - from);
        QByteArrayView fields[3];
        int count = 0;
        for (qsizetype i = 0; i < raw.size() && count <= 3;) {
            if (raw[i] == ' ' || raw[i] == '\t') {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < raw.size() && raw[j] != ' ' && raw[j] != '\t')
                ++j;
            if (count < 3)
                fields[count] = raw.sliced(i, j - i);
            ++count;
            i = j;
        }
        if (count != 3)
            continue;
        const QByteArrayView kind = fields[0], pidText = fields[1], startText = fields[2];
        if (kind != "stop" && kind != "slow")
            continue;
        if (!allDigits(pidText) || pidText.size() > 9 || pidText.front() == '0')
            continue;
        if (!allDigits(startText) || (startText.size() > 1 && startText.front() == '0'))
            continue;
        bool startOk = false;
        const int pid = pidText.toInt();
        const quint64 start = startText.toULongLong(&startOk);
        // 0 names the group and 1 is init: never acted on.
        if (pid <= 1 || !startOk)
            continue;
        lines.push_back({kind == "stop", ProcessKey {pid, start}});
    }
    return lines;
}

bool SafetyNet::ownerStillRuns(pid_t owner, const QString &path) const
{
    if (owner <= 0 || !ProcessControl::keyOf(owner))
        return false;
    // Another program under a reused pid does not own the record, nor does a process started
    // after the record was last written.
    if (commandOf(owner) != commandOf(::getpid()))
        return false;
    const auto launched = ProcessTools::launchDate(owner);
    const QDateTime written = QFileInfo(path).lastModified();
    return !launched || !written.isValid() || *launched <= written.addSecs(2);
}

int SafetyNet::recoverEarlierRuns()
{
    int count = 0;
    const QDir dir(m_options.folder);
    if (!dir.exists())
        return 0;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : entries) {
        // A record, or one a killed run was writing (its processes were not touched yet).
        const bool unfinished = name.endsWith(QStringLiteral(".txt.new"));
        if (!name.startsWith(prefix) || !(name.endsWith(QStringLiteral(".txt")) || unfinished))
            continue;
        const QString stem = name.chopped(unfinished ? 8 : 4).mid(prefix.size());
        bool ok = false;
        int owner = stem.toInt(&ok, 10);
        if (!ok)
            owner = 0;
        if (owner == m_options.ownerPid)
            continue;
        const QString path = dir.filePath(name);
        if (ownerStillRuns(owner, path))
            continue;
        if (unfinished) {
            QFile::remove(path);
            continue;
        }
        const QFileInfo info(path);
        // Start times count from boot: a record from before this boot names no process of now.
        const bool earlierBoot = m_options.bootTime && info.lastModified() < *m_options.bootTime;
        if (!earlierBoot) {
            QFile file(path);
            QByteArray text = file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString decoded = utf8.decode(text);
            if (utf8.hasError())
                text.clear();
            for (const Line &line : parse(text)) {
                const auto now = ProcessControl::keyOf(line.key.pid);
                if (!now || now->start != line.key.start)
                    continue;
                if (line.stop)
                    ProcessControl::resume({line.key});
                else
                    ProcessControl::restorePriority({line.key});
                ++count;
            }
        }
        QFile::remove(path);
    }
    return count;
}

} // namespace pellmora
