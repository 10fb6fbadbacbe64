#include "Core/AppInfo.h"

#include "System/KernelStats.h"
#include "System/ThisComputer.h"

#include <QCoreApplication>

namespace pellmora {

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

QString AppInfo::diagnostics(const QString &version, const QString &build, const QString &system, const QString &chip,
                             std::uint64_t memoryGiB)
{
    return QStringLiteral("Pellmora %1 (%2)\n%3\n%4, %5 GB RAM")
        .arg(version, build, system, chip, QString::number(memoryGiB));
}

QString AppInfo::diagnostics()
{
    return diagnostics(version(), build(), ThisComputer::systemNameAndVersion(),
                       QString::fromStdString(KernelStats::chipName()), ThisComputer::memoryGiB());
}

} // namespace pellmora
