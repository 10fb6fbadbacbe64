#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class QProcess;

namespace pellmora::test {

// The lines of the program's log (its standard error) that say one of its data files was
// deleted, replaced, moved, changed by another program or damaged: a program test that did none
// of these to its files must find none (the program's own doing would break the user's files).
QStringList fileFindingsIn(const QByteArray &log);

// The fixtures' check: a failure of the running test naming the lines, unless the test said it
// makes such faults itself. `who` names the program's run in the message.
void expectNoFileFindings(const QByteArray &log, const QString &who);

// Passes a program's standard error on to the test's own while keeping it, for the check above.
// Attach before the program starts; the program's children (those that outlive it) may hold the
// pipe open, so what is read is taken when asked, without waiting for its end.
class StandardErrorTap {
public:
    StandardErrorTap();
    ~StandardErrorTap();
    StandardErrorTap(const StandardErrorTap &) = delete;
    StandardErrorTap &operator=(const StandardErrorTap &) = delete;

    bool isOpen() const { return m_write >= 0 || m_thread.joinable(); }
    // Sends the process's standard error here (a file of the pipe's, opened by QProcess).
    void attach(QProcess &process);
    // After the start: the test keeps no writing end of its own, so the pipe ends with its writers.
    void started();
    // What came so far, after a short wait for what is still under way.
    QByteArray text();

private:
    void run();

    int m_read = -1;
    int m_write = -1;
    int m_stop = -1; // an eventfd that ends the reading
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QByteArray m_text;
    std::atomic<bool> m_ended { false };
};

} // namespace pellmora::test
