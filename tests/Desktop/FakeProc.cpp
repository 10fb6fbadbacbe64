#include "FakeProc.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace pellmora::test {

namespace {
void write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}
} // namespace

FakeProc::FakeProc(const QString &root)
    : m_root(root)
{
    QDir().mkpath(root);
    write(root + QStringLiteral("/stat"), "cpu  1 2 3 4\nbtime 1700000000\nprocesses 10\n");
}

void FakeProc::add(const Process &p)
{
    const QString dir = m_root + QLatin1Char('/') + QString::number(p.pid);
    QDir().mkpath(dir);
    write(dir + QStringLiteral("/stat"),
          QByteArray::number(p.pid) + " (" + p.comm + ") S " + QByteArray::number(p.ppid)
              + " 0 0 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " + QByteArray::number(p.start) + " 0 0\n");
    write(dir + QStringLiteral("/comm"), p.comm + '\n');
    write(dir + QStringLiteral("/cgroup"), p.cgroup.isEmpty() ? QByteArray("0::/\n") : p.cgroup);
    write(dir + QStringLiteral("/environ"), p.environ);
    QFile::remove(dir + QStringLiteral("/exe"));
    if (!p.exe.isEmpty())
        [[maybe_unused]] int rc = ::symlink(p.exe.constData(), QFile::encodeName(dir + QStringLiteral("/exe")).constData());
}

void FakeProc::remove(pid_t pid)
{
    QDir(m_root + QLatin1Char('/') + QString::number(pid)).removeRecursively();
}

QByteArray readData(const QString &relative)
{
    QFile f(QStringLiteral(PELLMORA_TEST_DATA "/") + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace pellmora::test
