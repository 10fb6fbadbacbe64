#include "System/ThisComputer.h"

#include <QFile>
#include <QHash>

namespace pellmora {

namespace {

// One os-release value: quotes removed, backslash escapes undone.
QString unquote(QByteArray value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    QByteArray out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        out += value[i];
    }
    return QString::fromUtf8(out);
}

QHash<QByteArray, QString> fieldsOf(const QByteArray &osRelease)
{
    QHash<QByteArray, QString> fields;
    for (const QByteArray &line : osRelease.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.trimmed().startsWith('#'))
            continue;
        fields.insert(line.left(eq).trimmed(), unquote(line.mid(eq + 1)));
    }
    return fields;
}

QByteArray osRelease()
{
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly))
            return f.read(64 * 1024);
    }
    return {};
}

} // namespace

QString ThisComputer::systemName(const QByteArray &osRelease)
{
    const QHash<QByteArray, QString> fields = fieldsOf(osRelease);
    for (const char *key : {"NAME", "PRETTY_NAME"}) {
        const QString value = fields.value(key);
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("Linux");
}

QString ThisComputer::systemNameAndVersion(const QByteArray &osRelease)
{
    const QHash<QByteArray, QString> fields = fieldsOf(osRelease);
    const QString name = fields.value("NAME");
    const QString versionId = fields.value("VERSION_ID");
    if (!name.isEmpty() && !versionId.isEmpty())
        return name + QLatin1Char(' ') + versionId;
    const QString pretty = fields.value("PRETTY_NAME");
    if (!pretty.isEmpty())
        return pretty;
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

const QString &ThisComputer::systemName()
{
    static const QString name = systemName(osRelease());
    return name;
}

const QString &ThisComputer::systemNameAndVersion()
{
    static const QString name = systemNameAndVersion(osRelease());
    return name;
}

std::uint64_t ThisComputer::memory(const ProcFs &fs)
{
    if (fs.root().empty())
        return memory();
    if (const std::uint64_t installed = KernelStats::installedMemory(fs.root()))
        return installed;
    const std::optional<MemInfo> mem = fs.memInfo();
    return mem ? mem->memTotal : 0;
}

std::uint64_t ThisComputer::memory()
{
    // About two hundred small files on a large machine: read once.
    static const std::uint64_t bytes = [] {
        if (const std::uint64_t installed = KernelStats::installedMemory())
            return installed;
        return KernelStats::physicalMemory();
    }();
    return bytes;
}

std::uint64_t ThisComputer::wholeGiB(std::uint64_t installedBytes, std::uint64_t memTotalBytes)
{
    constexpr std::uint64_t gib = 1ULL << 30;
    if (installedBytes > 0)
        return (installedBytes + gib / 2) / gib;
    return (memTotalBytes + gib - 1) / gib;
}

std::uint64_t ThisComputer::memoryGiB()
{
    static const std::uint64_t gib = wholeGiB(KernelStats::installedMemory(), KernelStats::physicalMemory());
    return gib;
}

KernelStats::MemoryBreakdown ThisComputer::breakdown(const MemInfo &mem, const VmStat &vm, std::uint64_t memory,
                                                     std::uint64_t pageSize)
{
    KernelStats::MemoryBreakdown b = KernelStats::breakdown(mem, vm, mem.memTotal, pageSize);
    if (memory > mem.memTotal)
        b.wired += memory - mem.memTotal;
    return b;
}

} // namespace pellmora
