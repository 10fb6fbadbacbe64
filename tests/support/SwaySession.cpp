#include "support/SwaySession.h"

#include "Platform/WaylandSwayIpc.h"
#include "support/ProgramLog.h"
#include "support/RunningProgram.h"
#include "support/TestSupport.h"
#include "support/XvfbFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellmora::test {

namespace {
constexpr int swayStartTimeoutMs = 20000;
} // namespace

std::optional<TestUser> desktopTestUser(QString *error)
{
    TestUser user {::geteuid(), ::getegid()};
    if (user.uid != 0)
        return user;
    const QByteArray name = qEnvironmentVariableIsEmpty("PELLMORA_TEST_USER") ? QByteArray("nobody")
                                                                               : qgetenv("PELLMORA_TEST_USER");
    const passwd *pw = ::getpwnam(name.constData());
    if (!pw) {
        if (error)
            *error = QStringLiteral("no user %1 to run the desktop as").arg(QString::fromLatin1(name));
        return std::nullopt;
    }
    return TestUser {pw->pw_uid, pw->pw_gid};
}

// In the child: its own process group, the user, and death with the test. The death signal is
// armed after the user change, which would clear it.
void runAsTestUser(QProcess &process, const TestUser &user)
{
    const pid_t test = ::getpid();
    const bool drop = ::geteuid() == 0;
    const unsigned uid = user.uid, gid = user.gid;
    process.setChildProcessModifier([test, uid, gid, drop] {
        ::setpgid(0, 0);
        if (drop) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != test)
            ::_exit(127);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
    });
    QObject::connect(&process, &QProcess::started, &process,
                     [&process] { process.setProperty("pellmoraGroup", process.processId()); });
}

bool handOverTo(const QString &path, const TestUser &user)
{
    if (::geteuid() != 0)
        return true;
    QProcess chown;
    chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(user.uid).arg(user.gid), path});
    if (!chown.waitForFinished(10000) || chown.exitCode() != 0)
        return false;
    return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

ProgramLogCheck::ProgramLogCheck() = default;

ProgramLogCheck::~ProgramLogCheck()
{
    check();
}

void ProgramLogCheck::prepare(QProcess &process, const QString &program, const QString &log)
{
    m_pending = nullptr;
    if (program != ProgramDesktop::programPath())
        return;
    if (!log.isEmpty()) {
        m_logs << log;
        return;
    }
    m_pending = m_taps.emplace_back(std::make_unique<StandardErrorTap>()).get();
    process.setProcessChannelMode(QProcess::SeparateChannels);
    m_pending->attach(process);
}

void ProgramLogCheck::started()
{
    if (m_pending)
        m_pending->started();
    m_pending = nullptr;
}

void ProgramLogCheck::check()
{
    if (std::exchange(m_checked, true) || (m_taps.empty() && m_logs.isEmpty()))
        return;
    QByteArray output;
    for (const auto &tap : m_taps)
        output += tap->text();
    for (const QString &log : std::as_const(m_logs))
        output += readTestFile(log);
    expectNoFileFindings(output, QStringLiteral("The program"));
    m_taps.clear();
}

TestUserProcesses::~TestUserProcesses()
{
    for (QProcess *p : std::as_const(m_processes)) {
        if (p->state() != QProcess::NotRunning) {
            ::kill(pid_t(p->processId()), SIGTERM);
            p->waitForFinished(3000);
        }
        endTestHelper(*p);
        delete p;
    }
    m_log.check();
}

QProcess *TestUserProcesses::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                                   const QString &log)
{
    auto *process = new QProcess;
    process->setProcessEnvironment(env);
    process->setStandardInputFile(QProcess::nullDevice());
    if (log.isEmpty()) {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
    } else {
        process->setStandardOutputFile(log);
        process->setStandardErrorFile(log);
    }
    m_log.prepare(*process, program, log);
    runAsTestUser(*process, m_user);
    process->start(program, arguments);
    m_log.started();
    m_processes.prepend(process);
    return process->waitForStarted(10000) ? process : nullptr;
}

void removeStaleXDisplay(const QByteArray &display)
{
    bool ok = false;
    const int number = display.startsWith(':') ? display.mid(1).split('.').value(0).toInt(&ok) : -1;
    if (!ok || number < 0)
        return;
    const QByteArray lock = "/tmp/.X" + QByteArray::number(number) + "-lock";
    const qint64 holder = readTestFile(QString::fromLatin1(lock)).trimmed().toLongLong(&ok);
    if (!ok || holder <= 0)
        return;
    // Killed moments ago, it may still be exiting; an orphan nobody reaps stays a zombie.
    if (!XvfbSession::waitFor([holder] { return !processIsAlive(holder); }, 3000))
        return;
    ::unlink(("/tmp/.X11-unix/X" + QByteArray::number(number)).constData());
    ::unlink(lock.constData());
}

QProcessEnvironment userSessionEnvironment(const QString &folder)
{
    const QString home = folder + QStringLiteral("/home");
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

bool writeTestFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray readTestFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

SwaySession::SwaySession()
    : m_dir(QStringLiteral("/tmp/pellmora-sway-XXXXXX"))
{
    for (const char *tool : {"sway", "swaymsg", "Xwayland"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            m_error = QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(QLatin1String(tool));
            return;
        }
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const std::optional<TestUser> user = desktopTestUser(&m_error);
    if (!user)
        return;
    m_uid = user->uid;
    m_gid = user->gid;
    const QString dir = m_dir.path();
    for (const char *sub : {"/home/.config/sway", "/run"})
        QDir().mkpath(dir + QLatin1String(sub));
    QFile::setPermissions(dir + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile script(dir + QStringLiteral("/env.sh"));
    if (!script.open(QIODevice::WriteOnly))
        return;
    script.write("#!/bin/sh\nprintf '%s\\n%s\\n%s\\n' \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$SWAYSOCK\" > \""
                 + dir.toUtf8() + "/env.tmp\" && mv \"" + dir.toUtf8() + "/env.tmp\" \"" + dir.toUtf8() + "/env\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                          | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QFile config(dir + QStringLiteral("/home/.config/sway/config"));
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write("output HEADLESS-1 resolution 1280x800\nxwayland force\nexec " + dir.toUtf8() + "/env.sh\n");
    config.close();
    if (!handOver(dir)) {
        m_error = QStringLiteral("cannot give the session folder to its user");
        return;
    }

    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/run"));
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("LIBSEAT_BACKEND"), QStringLiteral("noop"));
    m_sway = new QProcess;
    m_sway->setProcessEnvironment(env);
    m_sway->setStandardInputFile(QProcess::nullDevice());
    m_sway->setStandardOutputFile(dir + QStringLiteral("/sway.log"));
    m_sway->setStandardErrorFile(dir + QStringLiteral("/sway.log"));
    runAsTestUser(*m_sway, TestUser {m_uid, m_gid});
    m_sway->start(QStringLiteral("sway"), {QStringLiteral("-c"), dir + QStringLiteral("/home/.config/sway/config")});
    if (!m_sway->waitForStarted(swayStartTimeoutMs)) {
        m_error = QStringLiteral("sway did not start");
        return;
    }
    const QString envFile = dir + QStringLiteral("/env");
    if (!XvfbSession::waitFor([&] { return QFile::exists(envFile) || m_sway->state() == QProcess::NotRunning; }, swayStartTimeoutMs)
        || !QFile::exists(envFile)) {
        m_error = QStringLiteral("sway did not come up: see %1/sway.log").arg(dir);
        return;
    }
    QFile file(envFile);
    file.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = file.readAll().split('\n');
    m_wayland = lines.value(0);
    m_x = lines.value(1);
    m_swaySocket = lines.value(2);
    if (m_wayland.isEmpty() || m_swaySocket.isEmpty()) {
        m_error = QStringLiteral("sway gave no display");
        return;
    }
    // The socket's path is relative to the runtime folder when not absolute.
    if (!m_wayland.startsWith('/'))
        m_wayland = (dir + QStringLiteral("/run/")).toUtf8() + m_wayland;
    m_ok = swaymsg({QStringLiteral("-t"), QStringLiteral("get_version")}).has_value();
    if (!m_ok)
        m_error = QStringLiteral("sway does not answer on its socket");
}

SwaySession::~SwaySession()
{
    for (QProcess *p : std::as_const(m_processes)) {
        endTestHelper(*p);
        delete p;
    }
    m_log.check();
    if (m_sway) {
        if (m_sway->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_sway->processId()), SIGTERM);
            m_sway->waitForFinished(3000);
        }
        endTestHelper(*m_sway);
        delete m_sway;
    }
    removeStaleXDisplay(m_x);
}

QProcessEnvironment SwaySession::environment() const
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), folder() + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder() + QStringLiteral("/run"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromUtf8(m_wayland));
    env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(m_x));
    env.insert(QStringLiteral("SWAYSOCK"), QString::fromUtf8(m_swaySocket));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

bool SwaySession::killCompositor()
{
    if (!m_sway || m_sway->state() == QProcess::NotRunning)
        return false;
    ::kill(pid_t(m_sway->processId()), SIGKILL);
    return m_sway->waitForFinished(10000);
}

bool SwaySession::handOver(const QString &path) const
{
    return handOverTo(path, TestUser {m_uid, m_gid});
}

QProcess *SwaySession::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    auto *process = new QProcess;
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    m_log.prepare(*process, program, {});
    runAsTestUser(*process, TestUser {m_uid, m_gid});
    process->start(program, arguments);
    m_log.started();
    m_processes.prepend(process);
    return process->waitForStarted(swayStartTimeoutMs) ? process : nullptr;
}

void SwaySession::stop(QProcess *process)
{
    if (!process)
        return;
    endTestHelper(*process);
}

std::optional<QByteArray> SwaySession::swaymsg(const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SWAYSOCK"), QString::fromUtf8(m_swaySocket));
    p.setProcessEnvironment(env);
    makeTestHelper(p);
    p.start(QStringLiteral("swaymsg"), arguments);
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        endTestHelper(p);
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

bool SwaySession::waitForWindowOf(qint64 pid, int timeoutMs, bool present)
{
    SwayIpc ipc(m_swaySocket);
    return XvfbSession::waitFor(
        [&] {
            const std::optional<SwayTree> tree = ipc.tree();
            if (!tree)
                return false;
            for (const SwayView &v : tree->views)
                if (v.pid == pid)
                    return present;
            return !present;
        },
        timeoutMs);
}

bool SwaySession::waitForNoWindowOf(qint64 pid, int timeoutMs)
{
    return waitForWindowOf(pid, timeoutMs, false);
}

} // namespace pellmora::test
