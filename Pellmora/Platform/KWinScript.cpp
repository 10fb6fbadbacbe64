#include "Platform/KWinScript.h"

#include "Platform/ShellReports.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

namespace pellmora {

namespace {

constexpr int callTimeoutMs = 2000;

QDBusMessage scripting(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                          QStringLiteral("org.kde.kwin.Scripting"), method);
}

} // namespace

QString KWinScript::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Pellmora/kwin/pellmora.js");
}

QByteArray KWinScript::source(const QString &load)
{
    loadShellScripts();
    QFile f(QStringLiteral(":/shell/kwin/pellmora.js"));
    QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // Letters and digits only: nothing in it can end the script's string.
    QByteArray mark;
    for (const QChar c : load)
        if (c.unicode() < 0x80 && c.isLetterOrNumber())
            mark += char(c.unicode());
    return text.replace(QByteArrayLiteral("const LOAD = \"\";"), QByteArrayLiteral("const LOAD = \"") + mark + "\";");
}

bool KWinScript::isKWinPresent(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin"));
    return owned.isValid() && owned.value();
}

bool KWinScript::load(const QDBusConnection &bus, ShellReports &reports, QString *error)
{
    const QString load = QString::number(QRandomGenerator::global()->generate64(), 16);
    reports.expectLoad(load);
    return writeAndLoad(bus, source(load), error);
}

bool KWinScript::load(const QDBusConnection &bus, QString *error)
{
    return writeAndLoad(bus, source(), error);
}

bool KWinScript::writeAndLoad(const QDBusConnection &bus, const QByteArray &text, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!isKWinPresent(bus))
        return fail(QStringLiteral("KWin is not on the session bus"));
    QDir().mkpath(QFileInfo(path()).path());
    QSaveFile file(path());
    if (text.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return fail(QStringLiteral("Cannot write %1").arg(path()));
    // A copy left by an earlier run would keep reporting to nobody and hold the name.
    QDBusMessage unloadCall = scripting(QStringLiteral("unloadScript"));
    unloadCall << QString::fromLatin1(pluginName);
    bus.call(unloadCall, QDBus::Block, callTimeoutMs);
    QDBusMessage loadCall = scripting(QStringLiteral("loadScript"));
    loadCall << path() << QString::fromLatin1(pluginName);
    const QDBusReply<int> id = bus.call(loadCall, QDBus::Block, callTimeoutMs);
    if (!id.isValid() || id.value() < 0)
        return fail(QStringLiteral("KWin did not load the script: %1").arg(id.error().message()));
    // The returned id names no object of ours for sure: KWin numbers a script by the count of
    // loaded ones, so after an unload the new id can be one another program's script still
    // holds, and "run" there reaches that script, not ours. "start" runs every loaded script
    // that does not run yet (what KWin does itself when its configuration changes).
    const QDBusMessage started = bus.call(scripting(QStringLiteral("start")), QDBus::Block, callTimeoutMs);
    if (started.type() == QDBusMessage::ReplyMessage)
        return true;
    // A KWin without "start": the script's object, at "/Scripting/Script<id>" (KWin 6) or "/<id>".
    for (const QString &object : {QStringLiteral("/Scripting/Script%1").arg(id.value()), QStringLiteral("/%1").arg(id.value())}) {
        const QDBusMessage run = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), object,
                                                                QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
        const QDBusMessage reply = bus.call(run, QDBus::Block, callTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return fail(QStringLiteral("KWin did not run the script"));
}

bool KWinScript::unload(const QDBusConnection &bus)
{
    if (isKWinPresent(bus)) {
        QDBusMessage unloadCall = scripting(QStringLiteral("unloadScript"));
        unloadCall << QString::fromLatin1(pluginName);
        bus.call(unloadCall, QDBus::Block, callTimeoutMs);
    }
    return !QFile::exists(path()) || QFile::remove(path());
}

} // namespace pellmora
