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
#include <iterator>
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
    // The watchers outlive the program on purpose; only our look-out for them goes.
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

pid_t SafetyNet::watcherPid() const
{
    for (const auto &watcher : m_watchers) {
        if (const pid_t pid = watcher; pid > 0)
            return pid;
    }
    return 0;
}

std::vector<pid_t> SafetyNet::watcherPids() const
{
    std::vector<pid_t> pids;
    for (const auto &watcher : m_watchers) {
        if (const pid_t pid = watcher; pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

void SafetyNet::startWatcher()
{
    if (hasWatcher())
        return;
    const QStringList args = watcherArguments();
    // A watcher that ended soon after its start may have died with its scope: later ones run
    // without.
    const QString systemdRun = QStandardPaths::findExecutable(QStringLiteral("systemd-run"));
    const bool scoped = m_options.useSystemdScope && !m_watcherEnded && systemdUserRuns() && !systemdRun.isEmpty();
    Watchers watchers {};
    QString error;
    for (int i = 0; i < watcherCount; ++i) {
        QStringList command = args;
        if (scoped)
            command = QStringList {systemdRun, QStringLiteral("--user"), QStringLiteral("--scope"), QStringLiteral("--quiet"),
                                   QStringLiteral("--collect"),
                                   QStringLiteral("--unit=pellmora-watcher-%1-%2").arg(m_options.ownerPid).arg(i + 1)}
                + args;
        watchers[size_t(i)] = launchWatcher(command, &error);
        m_watchers[size_t(i)] = watchers[size_t(i)];
    }
    if (!hasWatcher()) {
        qWarning("Pellmora: couldn't start the optimizer's safety net: %s", qPrintable(error));
        return;
    }
    // Outside an event loop (a command-line run) nobody could act on their ends.
    if (!QCoreApplication::instance())
        return;
    stopLookout(); // one that gave up has ended
    if (m_stopFd < 0)
        m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!m_context)
        m_context = std::make_unique<QObject>();
    if (m_stopFd >= 0)
        m_lookout = std::thread([this, watchers, args] { lookOut(watchers, args); });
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

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits until watchers end (true, with `ended` marked) or `stopFd` is written (false). The
// watchers are our children: with pidfds (in `fds`) they are left to reap, without one a watcher
// is looked at every 100 ms and reaped here.
template <size_t N>
bool waitForEnds(const std::array<pid_t, N> &watchers, const std::array<int, N> &fds, int stopFd, std::array<bool, N> &ended)
{
    for (;;) {
        pollfd polled[N + 1];
        size_t slotOf[N + 1] = {};
        nfds_t count = 0;
        polled[count++] = {stopFd, POLLIN, 0};
        bool looking = false;
        for (size_t i = 0; i < N; ++i) {
            if (watchers[i] <= 0)
                continue;
            if (fds[i] >= 0) {
                slotOf[count] = i;
                polled[count++] = {fds[i], POLLIN, 0};
            } else {
                looking = true;
            }
        }
        const int rc = ::poll(polled, count, looking ? 100 : -1);
        if (rc > 0 && polled[0].revents)
            return false;
        bool any = false;
        for (nfds_t k = 1; rc > 0 && k < count; ++k) {
            if (polled[k].revents) {
                ended[slotOf[k]] = true;
                any = true;
            }
        }
        for (size_t i = 0; looking && i < N; ++i) {
            if (watchers[i] <= 0 || fds[i] >= 0)
                continue;
            int status = 0;
            const pid_t reaped = ::waitpid(watchers[i], &status, WNOHANG);
            if (reaped == watchers[i] || (reaped < 0 && errno == ECHILD)) {
                ended[i] = true;
                any = true;
            }
        }
        if (any)
            return true;
    }
}

} // namespace

void SafetyNet::lookOut(Watchers watchers, const QStringList &args)
{
    std::array<int, watcherCount> fds;
    fds.fill(-1);
    // A watcher reaped by someone else has no pidfd: looked at by waitpid, it counts as ended.
    const auto follow = [&](size_t i) { fds[i] = watchers[i] > 0 ? int(::syscall(SYS_pidfd_open, watchers[i], 0)) : -1; };
    const auto closeAll = [&] {
        for (int &fd : fds) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    };
    for (size_t i = 0; i < watchers.size(); ++i)
        follow(i);
    for (;;) {
        std::array<bool, watcherCount> ended {};
        if (!waitForEnds(watchers, fds, m_stopFd, ended)) {
            closeAll();
            return;
        }
        if (ownerEnded()) {
            // The program they watched ended (a stand-in owner): they did their work and are left
            // to whoever waits for them.
            closeAll();
            for (auto &watcher : m_watchers)
                watcher = 0;
            return;
        }
        const qint64 noticed = monotonicMs();
        std::vector<pid_t> gone;
        for (size_t i = 0; i < watchers.size(); ++i) {
            if (!ended[i])
                continue;
            int status = 0;
            ::waitpid(watchers[i], &status, WNOHANG); // our child: reaped, no zombie stays
            if (fds[i] >= 0)
                ::close(fds[i]);
            fds[i] = -1;
            gone.push_back(watchers[i]);
            watchers[i] = 0;
            m_watcherEnds.push_back(noticed);
        }
        m_watcherEnded = true;
        const qint64 windowStart = noticed - qint64(watcherRestartWindowSeconds) * 1000;
        m_watcherEnds.erase(std::remove_if(m_watcherEnds.begin(), m_watcherEnds.end(), [&](qint64 at) { return at < windowStart; }),
                            m_watcherEnds.end());
        QString reason;
        std::vector<pid_t> started;
        const bool tooMany = int(m_watcherEnds.size()) > maxWatcherRestarts;
        if (tooMany) {
            reason = QStringLiteral("it ended %1 times within a minute").arg(m_watcherEnds.size());
        } else {
            // Started before anything else, with arguments fixed for the run: nothing here waits
            // for the GUI thread or the disk. Each reads the record only once the program is gone.
            for (size_t i = 0; i < watchers.size(); ++i) {
                if (watchers[i] > 0)
                    continue;
                watchers[i] = launchWatcher(args, &reason);
                m_watchers[i] = watchers[i];
                if (watchers[i] > 0) {
                    started.push_back(watchers[i]);
                    follow(i);
                }
            }
        }
        const qint64 took = monotonicMs() - noticed;
        if (!started.empty()) {
            // Written again from what is held, in case it went with an old watcher (a write that
            // may wait for the disk).
            std::lock_guard lock(m_mutex);
            m_written.clear();
            writeRecord();
        }
        for (size_t k = 0; k < gone.size(); ++k) {
            if (k < started.size())
                qWarning("Pellmora: the optimizer's safety net (process %d) ended; a new one (process %d) was started in %lld ms",
                         int(gone[k]), int(started[k]), qlonglong(took));
            else
                qWarning("Pellmora: the optimizer's safety net (process %d) ended", int(gone[k]));
        }
        std::vector<pid_t> left;
        std::copy_if(watchers.begin(), watchers.end(), std::back_inserter(left), [](pid_t pid) { return pid > 0; });
        if (!tooMany && !left.empty()) {
            if (!reason.isEmpty()) // tried again when a watcher next ends
                qWarning("Pellmora: the optimizer's safety net runs one watcher; another couldn't be started: %s", qPrintable(reason));
            continue;
        }
        qWarning("Pellmora: couldn't start the optimizer's safety net: %s", qPrintable(reason));
        closeAll();
        // The GUI thread learns it, and from then on there is no watcher: once the holder has let
        // everything go, the ones left guard nothing and are ended.
        QMetaObject::invokeMethod(m_context.get(), [this, reason, left] {
            for (auto &watcher : m_watchers)
                watcher = 0;
            if (!onUnprotected)
                return;
            onUnprotected(reason);
            for (const pid_t pid : left) {
                ::kill(pid, SIGKILL);
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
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
