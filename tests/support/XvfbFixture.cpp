#include "support/XvfbFixture.h"

#include "Platform/X11Connection.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace pellmora::test {

namespace {
constexpr int startTimeoutMs = 10000;
}

bool XvfbSession::waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

QProcess *XvfbSession::startProcess(const QString &program, const QStringList &args)
{
    auto *process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!m_display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process->setProcessEnvironment(env);
    makeTestHelper(*process);
    process->start(program, args);
    m_processes.prepend(process);
    if (!process->waitForStarted(startTimeoutMs))
        return nullptr;
    return process;
}

XvfbSession::XvfbSession(bool withWindowManager, const QString &screen)
{
    m_hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    m_previousDisplay = qgetenv("DISPLAY");
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed");
        return;
    }
    // Display numbers of a range of their own, away from real sessions (:0, :1 ...) and from
    // ones people pick by hand; a number another server holds makes Xvfb exit, and the next is tried.
    constexpr int firstDisplay = 300, displayCount = 700, attempts = 25;
    int candidate = firstDisplay + int(QRandomGenerator::global()->bounded(displayCount));
    QByteArray number;
    for (int attempt = 0; attempt < attempts && number.isEmpty(); ++attempt) {
        candidate = firstDisplay + (candidate - firstDisplay + 1 + int(QRandomGenerator::global()->bounded(7))) % displayCount;
        int fds[2];
        if (::pipe(fds) != 0) {
            m_error = QStringLiteral("no pipe for -displayfd");
            return;
        }
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // The write end stays inheritable: Xvfb writes its display number into it once ready.
        QProcess *server = startProcess(xvfb, {QStringLiteral(":%1").arg(candidate), QStringLiteral("-displayfd"),
                                               QString::number(fds[1]), QStringLiteral("-screen"), QStringLiteral("0"),
                                               screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                               QStringLiteral("-noreset")});
        ::close(fds[1]);
        if (server) {
            QDeadlineTimer deadline(startTimeoutMs);
            while (!number.endsWith('\n') && !deadline.hasExpired()) {
                pollfd p{fds[0], POLLIN, 0};
                if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
                    break;
                char buffer[32];
                const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
                if (n <= 0)
                    break; // the server ended: the display is taken
                number.append(buffer, n);
            }
        }
        ::close(fds[0]);
        number = number.trimmed();
        if (number.isEmpty() && server) {
            m_processes.removeOne(server);
            endTestHelper(*server);
            delete server;
        }
    }
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb did not start");
        return;
    }
    m_display = ':' + number;
    qputenv("DISPLAY", m_display);
    m_conn = X11Connection::open(m_display);
    if (!m_conn) {
        m_error = QStringLiteral("cannot connect to Xvfb at ") + QString::fromLatin1(m_display);
        return;
    }
    if (withWindowManager) {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty() || !startProcess(openbox, {QStringLiteral("--sm-disable")})) {
            m_error = QStringLiteral("openbox could not start");
            return;
        }
        X11Connection *c = m_conn.get();
        // openbox is ready once it redirects map requests and manages a window mapped after
        // that: a probe window that must appear in its client list.
        xcb_connection_t *raw = c->raw();
        bool ready = waitFor([c, raw] {
            auto *attrs = static_cast<xcb_get_window_attributes_reply_t *>(
                c->waitReply(xcb_get_window_attributes(raw, c->root()).sequence));
            const bool redirected = attrs && (attrs->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
            std::free(attrs);
            return redirected && c->windowManagerWindow() != 0;
        });
        // A probe mapped while openbox is still starting can be missed for good: wait briefly
        // at first and longer with each new probe, so a busy machine still gets its time.
        constexpr int probeAttempts = 8;
        for (int attempt = 0; ready && attempt < probeAttempts; ++attempt) {
            const xcb_window_t probe = xcb_generate_id(raw);
            xcb_create_window(raw, XCB_COPY_FROM_PARENT, probe, c->root(), 0, 0, 10, 10, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_map_window(raw, probe);
            xcb_flush(raw);
            const int probeWaitMs = std::min(100 << attempt, 4000);
            const bool managed = waitFor([c, probe] { return c->clientList().contains(probe); }, probeWaitMs);
            xcb_destroy_window(raw, probe);
            xcb_flush(raw);
            waitFor([c, probe] { return !c->clientList().contains(probe); }, 2000);
            if (managed)
                break;
            ready = attempt < probeAttempts - 1;
        }
        if (!ready) {
            m_error = QStringLiteral("openbox did not take over the display");
            return;
        }
    }
    m_ok = true;
}

XvfbSession::~XvfbSession()
{
    m_conn.reset();
    for (QProcess *process : std::as_const(m_processes)) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            process->waitForFinished(3000);
        }
        endTestHelper(*process); // and whatever it started in its group
        delete process;
    }
    if (m_hadDisplay)
        qputenv("DISPLAY", m_previousDisplay);
    else
        qunsetenv("DISPLAY");
}

XvfbSession::Client XvfbSession::startXterm(const QString &title, const QString &cls, const QStringList &extra)
{
    QStringList args{QStringLiteral("-T"), title, QStringLiteral("-class"), cls};
    args << extra << QStringLiteral("-e") << QStringLiteral("sleep") << QStringLiteral("600");
    return startClient(QStringLiteral("xterm"), args);
}

XvfbSession::Client XvfbSession::startClient(const QString &program, const QStringList &args)
{
    Client client;
    QProcess *process = startProcess(program, args);
    if (!process || !m_conn)
        return client;
    client.pid = process->processId();
    X11Connection *c = m_conn.get();
    waitFor([&] {
        for (xcb_window_t w : c->clientList())
            if (c->pid(w) == client.pid) {
                client.window = w;
                return true;
            }
        return false;
    });
    return client;
}

bool XvfbSession::xdotool(const QStringList &args)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardOutputFile(QProcess::nullDevice());
    makeTestHelper(tool);
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForFinished(5000)) {
        endTestHelper(tool);
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool XvfbSession::activate(quint32 window)
{
    if (!m_conn || window == 0)
        return false;
    xdotool({QStringLiteral("windowactivate"), QString::number(window)});
    X11Connection *c = m_conn.get();
    return waitFor([c, window] { return c->activeWindow() == window; }, 15000);
}

void XvfbSession::stop(const Client &client)
{
    for (QProcess *process : std::as_const(m_processes)) {
        if (process->processId() != client.pid || process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        process->waitForFinished(3000);
        endTestHelper(*process);
    }
    if (X11Connection *c = m_conn.get())
        waitFor([&] { return !c->clientList().contains(client.window); }, 15000);
}

} // namespace pellmora::test
