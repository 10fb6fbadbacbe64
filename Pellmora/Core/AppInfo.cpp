#include "Core/AppInfo.h"

#include "System/KernelStats.h"

#include <QCoreApplication>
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

} // namespace

QUrl AppInfo::website()
{
    static const QUrl url(QStringLiteral("https://pellmora.app/"));
    return url;
}

QString AppInfo::version()
{
    const QString v = QCoreApplication::applicationVersion();
    if (!v.isEmpty())
        return v;
#ifdef PELLMORA_VERSION
    return QStringLiteral(PELLMORA_VERSION);
#else
    return QStringLiteral("1.0.0");
#endif
}

QString AppInfo::build()
{
#ifdef PELLMORA_BUILD
    return QStringLiteral(PELLMORA_BUILD);
#else
    return QStringLiteral("1");
#endif
}

QString AppInfo::systemName(const QByteArray &osRelease)
{
    QHash<QByteArray, QString> fields;
    for (const QByteArray &line : osRelease.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.startsWith('#'))
            continue;
        fields.insert(line.left(eq).trimmed(), unquote(line.mid(eq + 1)));
    }
    const QString name = fields.value("NAME");
    const QString versionId = fields.value("VERSION_ID");
    if (!name.isEmpty() && !versionId.isEmpty())
        return name + QLatin1Char(' ') + versionId;
    const QString pretty = fields.value("PRETTY_NAME");
    if (!pretty.isEmpty())
        return pretty;
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

QString AppInfo::systemName()
{
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly))
            return systemName(f.read(64 * 1024));
    }
    return QStringLiteral("Linux");
}

std::uint64_t AppInfo::wholeGiB(std::uint64_t installedBytes, std::uint64_t memTotalBytes)
{
    constexpr std::uint64_t gib = 1ULL << 30;
    if (installedBytes > 0)
        return (installedBytes + gib / 2) / gib;
    return (memTotalBytes + gib - 1) / gib;
}

QString AppInfo::diagnostics(const QString &version, const QString &build, const QString &system, const QString &chip,
                             std::uint64_t memoryGiB)
{
    return QStringLiteral("Pellmora %1 (%2)\n%3\n%4, %5 GB RAM")
        .arg(version, build, system, chip, QString::number(memoryGiB));
}

QString AppInfo::diagnostics()
{
    return diagnostics(version(), build(), systemName(), QString::fromStdString(KernelStats::chipName()),
                       wholeGiB(KernelStats::installedMemory(), KernelStats::physicalMemory()));
}

} // namespace pellmora
