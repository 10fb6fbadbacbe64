#include "support/ProgramLog.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

namespace pellmora::test {

QStringList fileFindingsIn(const QByteArray &log)
{
    // The program's words for what happened to a data file (its storage says each of these).
    static const QRegularExpression finding(
        QStringLiteral("\\b(deleted|replaced|moved to another|damaged|failed its check|put in (its )?place|put where|"
                       "changed it in place|malformed|not a database|written back|could not go back)\\b"));
    QStringList lines;
    for (const QByteArray &line : log.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.contains(QLatin1String("Pellmora")) && finding.match(text).hasMatch())
            lines << text;
    }
    return lines;
}

void expectNoFileFindings(const QByteArray &log, const QString &who)
{
    const QStringList lines = fileFindingsIn(log);
    EXPECT_TRUE(lines.isEmpty()) << who.toStdString()
                                 << " said a data file was deleted, replaced, moved or damaged, which this test did "
                                    "not do (a test that does says so to its desktop):\n"
                                 << lines.join(u'\n').toStdString();
}

StandardErrorTap::StandardErrorTap()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    m_read = ends[0];
    m_write = ends[1];
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    if (m_stop < 0) {
        ::close(m_read);
        ::close(m_write);
        m_read = m_write = -1;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

StandardErrorTap::~StandardErrorTap()
{
    if (m_thread.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] auto n = ::write(m_stop, &one, sizeof one);
        m_thread.join();
    }
    for (const int fd : { m_read, m_write, m_stop })
        if (fd >= 0)
            ::close(fd);
}

void StandardErrorTap::attach(QProcess &process)
{
    if (m_write < 0)
        return;
    // QProcess opens the named file in the test and hands it to the child as its standard error:
    // the pipe's writing end, through the test's own descriptor of it.
    process.setStandardErrorFile(QStringLiteral("/proc/self/fd/%1").arg(m_write), QIODevice::Append);
}

void StandardErrorTap::started()
{
    if (m_write >= 0) {
        ::close(m_write);
        m_write = -1;
    }
}

void StandardErrorTap::run()
{
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = { { m_read, POLLIN, 0 }, { m_stop, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t got = ::read(m_read, buffer, sizeof buffer);
            if (got > 0) {
                // Passed on as it comes, as the program's own standard error would be.
                [[maybe_unused]] auto n = ::write(STDERR_FILENO, buffer, size_t(got));
                std::lock_guard lock(m_mutex);
                m_text.append(buffer, got);
                continue;
            }
            if (got == 0) {
                m_ended = true;
                return;
            }
        }
        if (fds[1].revents & POLLIN)
            return;
    }
}

QByteArray StandardErrorTap::text()
{
    // The program's last lines are in the pipe by the time it ended; give the thread a moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!m_ended && std::chrono::steady_clock::now() < deadline) {
        pollfd fd { m_read, POLLIN, 0 };
        if (::poll(&fd, 1, 0) <= 0)
            break; // nothing waits to be read
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(m_mutex);
    return m_text;
}

} // namespace pellmora::test
