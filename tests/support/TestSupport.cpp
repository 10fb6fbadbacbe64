#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <mutex>

namespace pellmora::test {

TempFolder::TempFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/pellmora-case-XXXXXX"))
{
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QImage grabInPoints(QWidget *widget)
{
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.size() != widget->size())
        image = image.scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(1);
    return image;
}

void makeTestHelper(QProcess &process, std::function<void()> alsoInChild)
{
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test, alsoInChild] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != test)
            ::_exit(127); // the test died before the signal was armed
        if (alsoInChild)
            alsoInChild();
    });
    // The group leader's pid, for endTestHelper() after the leader itself is gone.
    QObject::connect(&process, &QProcess::started, &process,
                     [&process] { process.setProperty("pellmoraGroup", process.processId()); });
}

void endTestHelper(QProcess &process)
{
    const QVariant known = process.property("pellmoraGroup");
    const qint64 group = known.isValid() ? known.toLongLong() : process.processId();
    if (group > 1)
        ::kill(-pid_t(group), SIGKILL);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool startChildTest(QProcess &child, const QString &test, const QList<std::pair<QString, QString>> &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : environment)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    makeTestHelper(child);
    child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test });
    return child.waitForStarted();
}

char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold blanks: the state follows the last ')'.
    const int close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : 0;
}

bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

QStringList activateTrayItemArguments(qint64 pid)
{
    return {QStringLiteral("--dest=org.kde.StatusNotifierItem-%1-1").arg(pid), QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.kde.StatusNotifierItem.Activate"), QStringLiteral("int32:1200"), QStringLiteral("int32:10")};
}

UnwritableFile::UnwritableFile(const QString &path)
    : m_path(path)
{
    if (::geteuid() == 0)
        m_done = setImmutable(path, true);
    else
        m_done = ::chmod(QFile::encodeName(path).constData(), 0444) == 0;
}

UnwritableFile::~UnwritableFile()
{
    if (!m_done)
        return;
    if (::geteuid() == 0)
        setImmutable(m_path, false);
    else
        ::chmod(QFile::encodeName(m_path).constData(), 0600);
}

namespace {
std::mutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        std::lock_guard lock(g_logMutex);
        g_log << message;
    }
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    std::lock_guard lock(g_logMutex);
    g_log.clear();
    g_previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
    std::lock_guard lock(g_logMutex);
    g_previous = nullptr;
    g_log.clear();
}

QStringList LogCapture::messages() const
{
    std::lock_guard lock(g_logMutex);
    return g_log;
}

int LogCapture::count(const QString &part) const
{
    int n = 0;
    for (const QString &m : messages())
        n += m.contains(part) ? 1 : 0;
    return n;
}

} // namespace pellmora::test
