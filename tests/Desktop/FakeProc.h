#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace pellmora::test {

// A recorded /proc tree in a temporary folder: one folder per pid with stat, comm, cgroup,
// environ and an exe link, as the kernel lays them out.
class FakeProc {
public:
    struct Process {
        pid_t pid = 0;
        QByteArray comm {};
        QByteArray exe {};     // link target; empty: no link (another user's process)
        QByteArray cgroup {};  // file text
        QByteArray environ {}; // NUL-separated
        pid_t ppid = 1;
        quint64 start = 1000;
    };

    explicit FakeProc(const QString &root);
    const QString &root() const { return m_root; }
    void add(const Process &p);
    void remove(pid_t pid);

private:
    QString m_root;
};

QByteArray readData(const QString &relative);

} // namespace pellmora::test
