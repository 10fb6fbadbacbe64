#include "Platform/GnomeShellExtension.h"

#include "Platform/ShellReports.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace pellmora {

namespace {

constexpr int toolTimeoutMs = 5000;
const char schema[] = "org.gnome.shell";

QByteArray resource(const QString &path)
{
    loadShellScripts();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::optional<QString> gsettings(const QStringList &arguments)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        return std::nullopt;
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("gsettings"), arguments);
    if (!p.waitForFinished(toolTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput().left(1 << 20)).trimmed();
}

std::optional<QStringList> enabledList()
{
    const auto value = gsettings({QStringLiteral("get"), QString::fromLatin1(schema), QStringLiteral("enabled-extensions")});
    if (!value)
        return std::nullopt;
    return GnomeShellExtension::parseList(*value);
}

bool setEnabledList(const QStringList &uuids)
{
    return gsettings({QStringLiteral("set"), QString::fromLatin1(schema), QStringLiteral("enabled-extensions"),
                      GnomeShellExtension::formatList(uuids)})
        .has_value();
}

} // namespace

bool GnomeShellExtension::isGnomeSession()
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

QString GnomeShellExtension::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/gnome-shell/extensions/")
        + QString::fromLatin1(uuid);
}

bool GnomeShellExtension::isInstalled()
{
    return QFile::exists(folder() + QStringLiteral("/metadata.json")) && QFile::exists(folder() + QStringLiteral("/extension.js"));
}

bool GnomeShellExtension::isEnabled()
{
    const std::optional<QStringList> enabled = enabledList();
    if (!enabled || !enabled->contains(QString::fromLatin1(uuid)))
        return false;
    const auto off = gsettings({QStringLiteral("get"), QString::fromLatin1(schema), QStringLiteral("disable-user-extensions")});
    return off != QStringLiteral("true");
}

std::optional<int> GnomeShellExtension::shellVersion()
{
    QDBusConnection bus = desktopSessionBus();
    if (bus.isConnected()) {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.gnome.Shell") << QStringLiteral("ShellVersion");
        const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, 1000);
        if (reply.isValid()) {
            const int major = reply.value().variant().toString().section(QLatin1Char('.'), 0, 0).toInt();
            if (major > 0)
                return major;
        }
    }
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-shell")).isEmpty())
        return std::nullopt;
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("gnome-shell"), {QStringLiteral("--version")});
    if (!p.waitForFinished(toolTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    // "GNOME Shell 43.9"
    static const QRegularExpression version(QStringLiteral("(\\d+)\\.\\d+"));
    const auto match = version.match(QString::fromUtf8(p.readAllStandardOutput().left(200)));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

bool GnomeShellExtension::isRunning()
{
    QDBusConnection bus = desktopSessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                       QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"));
    call << QString::fromLatin1(uuid);
    const QDBusReply<QVariantMap> info = bus.call(call, QDBus::Block, 1000);
    // State 1: enabled and running.
    return info.isValid() && info.value().value(QStringLiteral("state")).toDouble() == 1.0;
}

GnomeShellExtension::State GnomeShellExtension::state()
{
    if (!isGnomeSession() || qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland"))
        return State::notGnome;
    if (isRunning())
        return State::working;
    if (isInstalled() && isEnabled())
        return State::needsLogin;
    return State::notInstalled;
}

QByteArray GnomeShellExtension::metadata(int shellMajor)
{
    return resource(shellMajor >= 45 ? QStringLiteral(":/shell/gnome/esm/metadata.json")
                                     : QStringLiteral(":/shell/gnome/legacy/metadata.json"));
}

QByteArray GnomeShellExtension::script(int shellMajor)
{
    const QString form = shellMajor >= 45 ? QStringLiteral("esm") : QStringLiteral("legacy");
    return resource(QStringLiteral(":/shell/gnome/%1/head.js").arg(form)) + resource(QStringLiteral(":/shell/gnome/reporter.js"))
        + resource(QStringLiteral(":/shell/gnome/%1/tail.js").arg(form));
}

bool GnomeShellExtension::install(int shellMajor, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (shellMajor < 43)
        return fail(QStringLiteral("GNOME Shell %1 is older than the extension supports (43)").arg(shellMajor));
    const QString dir = folder();
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("Cannot create %1").arg(dir));
    for (const auto &[name, content] : {std::pair{QStringLiteral("metadata.json"), metadata(shellMajor)},
                                        std::pair{QStringLiteral("extension.js"), script(shellMajor)}}) {
        QSaveFile file(dir + QLatin1Char('/') + name);
        if (content.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
            return fail(QStringLiteral("Cannot write %1").arg(file.fileName()));
    }
    std::optional<QStringList> enabled = enabledList();
    if (!enabled)
        return fail(QStringLiteral("GNOME's settings cannot be read (gsettings)"));
    if (!enabled->contains(QString::fromLatin1(uuid))) {
        enabled->append(QString::fromLatin1(uuid));
        if (!setEnabledList(*enabled))
            return fail(QStringLiteral("GNOME's settings cannot be changed (gsettings)"));
    }
    return true;
}

bool GnomeShellExtension::uninstall()
{
    bool ok = true;
    const QString dir = folder();
    if (QFileInfo::exists(dir))
        ok = QDir(dir).removeRecursively();
    if (std::optional<QStringList> enabled = enabledList(); enabled && enabled->contains(QString::fromLatin1(uuid))) {
        enabled->removeAll(QString::fromLatin1(uuid));
        ok = setEnabledList(*enabled) && ok;
    }
    return ok;
}

QStringList GnomeShellExtension::parseList(const QString &gvariant)
{
    // "['a@b', 'c@d']" or "@as []"; uuids hold no quotes.
    static const QRegularExpression item(QStringLiteral("'([^'\\\\]*)'"));
    QStringList out;
    auto it = item.globalMatch(gvariant);
    while (it.hasNext() && out.size() < 1000)
        out << it.next().captured(1);
    return out;
}

QString GnomeShellExtension::formatList(const QStringList &uuids)
{
    QStringList quoted;
    for (const QString &u : uuids)
        if (!u.contains(QLatin1Char('\'')) && !u.contains(QLatin1Char('\\')))
            quoted << QLatin1Char('\'') + u + QLatin1Char('\'');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace pellmora
