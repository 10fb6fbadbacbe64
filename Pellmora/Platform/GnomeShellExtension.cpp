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

bool setEnabledList(const QStringList &uuids, const char *key = "enabled-extensions")
{
    return gsettings({QStringLiteral("set"), QString::fromLatin1(schema), QString::fromLatin1(key),
                      GnomeShellExtension::formatList(uuids)})
        .has_value();
}

std::optional<QVariantMap> gnomeExtensionInfo(const QString &extension)
{
    QDBusConnection bus = desktopSessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                       QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"));
    call << extension;
    const QDBusReply<QVariantMap> info = bus.call(call, QDBus::Block, 1000);
    // An extension the shell does not know comes back as an empty map.
    if (!info.isValid() || info.value().isEmpty())
        return std::nullopt;
    return info.value();
}

} // namespace

bool GnomeShellExtension::isGnomeSession()
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

bool GnomeShellExtension::isOurs(const QString &extensionUuid)
{
    return extensionUuid == QLatin1String(uuid) || extensionUuid == QLatin1String(oldUuid);
}

QString GnomeShellExtension::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/gnome-shell/extensions/")
        + QString::fromLatin1(uuid);
}

QString GnomeShellExtension::oldFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/gnome-shell/extensions/")
        + QString::fromLatin1(oldUuid);
}

bool GnomeShellExtension::isInstalled()
{
    for (const QString &dir : {folder(), oldFolder()})
        if (QFile::exists(dir + QStringLiteral("/metadata.json")) && QFile::exists(dir + QStringLiteral("/extension.js")))
            return true;
    return false;
}

bool GnomeShellExtension::isEnabled()
{
    const std::optional<QStringList> enabled = enabledList();
    if (!enabled || !(enabled->contains(QString::fromLatin1(uuid)) || enabled->contains(QString::fromLatin1(oldUuid))))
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

std::optional<int> GnomeShellExtension::shellState()
{
    // The current name first; a copy under the old name runs until the next login.
    std::optional<int> known;
    for (const char *name : {uuid, oldUuid}) {
        if (const std::optional<QVariantMap> info = gnomeExtensionInfo(QString::fromLatin1(name))) {
            const int state = int(info->value(QStringLiteral("state")).toDouble());
            if (state == 1)
                return state;
            if (!known)
                known = state;
        }
    }
    return known;
}

bool GnomeShellExtension::isRunning()
{
    // State 1: enabled and running.
    return shellState() == 1;
}

GnomeShellExtension::State GnomeShellExtension::state()
{
    if (!isGnomeSession() || qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland"))
        return State::notGnome;
    const std::optional<int> running = shellState();
    if (running == 1)
        return State::working;
    // Loaded by this login's shell but not running: turning it on starts it at once.
    if (running && isInstalled())
        return State::off;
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
    // The copy under the old name goes: one extension, one name.
    if (QFileInfo::exists(oldFolder()) && !QDir(oldFolder()).removeRecursively())
        return fail(QStringLiteral("Cannot remove %1").arg(oldFolder()));
    std::optional<QStringList> enabled = enabledList();
    if (!enabled)
        return fail(QStringLiteral("GNOME's settings cannot be read (gsettings)"));
    const QString name = QString::fromLatin1(uuid);
    if (!enabled->contains(name) || enabled->contains(QString::fromLatin1(oldUuid))) {
        enabled->removeAll(QString::fromLatin1(oldUuid));
        if (!enabled->contains(name))
            enabled->append(name);
        if (!setEnabledList(*enabled))
            return fail(QStringLiteral("GNOME's settings cannot be changed (gsettings)"));
    }
    // Switched off in the Extensions app, or all user extensions off: the user asked for it on.
    const auto disabledValue = gsettings({QStringLiteral("get"), QString::fromLatin1(schema), QStringLiteral("disabled-extensions")});
    if (QStringList disabled = disabledValue ? parseList(*disabledValue) : QStringList(); disabled.contains(name)) {
        disabled.removeAll(name);
        setEnabledList(disabled, "disabled-extensions");
    }
    if (gsettings({QStringLiteral("get"), QString::fromLatin1(schema), QStringLiteral("disable-user-extensions")}) == QStringLiteral("true"))
        gsettings({QStringLiteral("set"), QString::fromLatin1(schema), QStringLiteral("disable-user-extensions"), QStringLiteral("false")});
    return true;
}

bool GnomeShellExtension::uninstall()
{
    bool ok = true;
    for (const QString &dir : {folder(), oldFolder()})
        if (QFileInfo::exists(dir))
            ok = QDir(dir).removeRecursively() && ok;
    if (std::optional<QStringList> enabled = enabledList();
        enabled && (enabled->contains(QString::fromLatin1(uuid)) || enabled->contains(QString::fromLatin1(oldUuid)))) {
        enabled->removeAll(QString::fromLatin1(uuid));
        enabled->removeAll(QString::fromLatin1(oldUuid));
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
