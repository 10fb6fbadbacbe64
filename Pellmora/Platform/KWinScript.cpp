#include "Platform/KWinScript.h"

#include "Platform/ShellReports.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pellmora {

namespace {

constexpr int callTimeoutMs = 2000;
const QString loadPrefix = QStringLiteral("pellmora-");
const QString loadSuffix = QStringLiteral(".js");
// A load's file while it is written: never taken for a finished load's.
const QString writingSuffix = QStringLiteral(".js.new");

QDBusMessage scripting(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                          QStringLiteral("org.kde.kwin.Scripting"), method);
}

// Letters and digits only: nothing in a mark can end the script's string or leave the folder.
QString cleanMark(const QString &load)
{
    QString mark;
    for (const QChar c : load)
        if (c.unicode() < 0x80 && c.isLetterOrNumber())
            mark += c;
    return mark;
}

// This process's load: its mark and its file, held open and locked while the load is ours.
struct OwnLoad {
    QString mark;
    int fd = -1;
};

std::mutex ownMutex;
OwnLoad own;

// Whether a file is held by a live process: its lock taken, and released by the process's end.
// False (nobody holds it) leaves `fd` open and locked by the caller for the time of its removal.
bool heldByOthers(const QString &file, int &fd)
{
    fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return true; // gone already, or not ours to read
    // Only a lock taken tells that nobody holds it: a file system without locks tells nothing.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return false;
    ::close(fd);
    fd = -1;
    return true;
}

void unloadScript(const QDBusConnection &bus, const QString &plugin)
{
    QDBusMessage call = scripting(QStringLiteral("unloadScript"));
    call << plugin;
    // In order with the calls after it on this connection; the answer tells nothing we need.
    bus.send(call);
}

// Writes a load's file and locks it: written under a name no sweep takes, then renamed, so no
// other copy finds it unlocked. The locked descriptor, or -1.
int writeOwnFile(const QString &mark, const QByteArray &text)
{
    const QString target = KWinScript::path(mark);
    const QByteArray writing = QFile::encodeName(KWinScript::folder() + QStringLiteral("/.") + loadPrefix + mark + writingSuffix);
    const int fd = ::open(writing.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return -1;
    // A file system without locks leaves it unlocked: no sweep can tell it held or not, and
    // none removes it (heldByOthers).
    ::flock(fd, LOCK_EX | LOCK_NB);
    bool ok = true;
    for (qsizetype done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    ok = ok && ::rename(writing.constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok) {
        ::unlink(writing.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

bool loadAndRun(const QDBusConnection &bus, const QString &file, const QString &plugin, QString &error)
{
    QDBusMessage loadCall = scripting(QStringLiteral("loadScript"));
    loadCall << file << plugin;
    const QDBusReply<int> id = bus.call(loadCall, QDBus::Block, callTimeoutMs);
    if (!id.isValid() || id.value() < 0) {
        error = QStringLiteral("KWin did not load the script: %1").arg(id.error().message());
        return false;
    }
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
    error = QStringLiteral("KWin did not run the script");
    return false;
}

// Called with ownMutex held.
QStringList removeLeftoversLocked(const QDBusConnection &bus)
{
    QStringList unloaded;
    const QDir dir(KWinScript::folder());
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        // "pellmora-<mark>.js", or ".pellmora-<mark>.js.new" left by a copy that ended writing it.
        const bool loaded = name.startsWith(loadPrefix) && name.endsWith(loadSuffix);
        const bool writing = name.startsWith(QLatin1Char('.') + loadPrefix) && name.endsWith(writingSuffix);
        if (!loaded && !writing)
            continue;
        const QString mark = loaded ? name.mid(loadPrefix.size()).chopped(loadSuffix.size())
                                    : name.mid(loadPrefix.size() + 1).chopped(writingSuffix.size());
        if (mark.isEmpty() || mark == own.mark || cleanMark(mark) != mark)
            continue;
        // One being written now is not locked for the moment between its making and its lock.
        if (writing && QFileInfo(dir.filePath(name)).lastModified().secsTo(QDateTime::currentDateTime()) < 60)
            continue;
        int fd = -1;
        if (heldByOthers(dir.filePath(name), fd))
            continue;
        if (loaded) {
            unloadScript(bus, KWinScript::pluginName(mark));
            unloaded << KWinScript::pluginName(mark);
        }
        QFile::remove(dir.filePath(name));
        ::close(fd);
    }
    // An earlier version loaded one script under one name and file for every copy.
    unloadScript(bus, QString::fromLatin1(KWinScript::legacyPluginName));
    QFile::remove(dir.filePath(QStringLiteral("pellmora.js")));
    return unloaded;
}

} // namespace

QString KWinScript::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Pellmora/kwin");
}

QString KWinScript::pluginName(const QString &load)
{
    return loadPrefix + cleanMark(load);
}

QString KWinScript::path(const QString &load)
{
    return folder() + QLatin1Char('/') + loadPrefix + cleanMark(load) + loadSuffix;
}

QByteArray KWinScript::source(const QString &load)
{
    loadShellScripts();
    QFile f(QStringLiteral(":/shell/kwin/pellmora.js"));
    QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    return text.replace(QByteArrayLiteral("const LOAD = \"\";"),
                        QByteArrayLiteral("const LOAD = \"") + cleanMark(load).toLatin1() + "\";");
}

bool KWinScript::isKWinPresent(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin"));
    return owned.isValid() && owned.value();
}

QString KWinScript::currentLoad()
{
    std::lock_guard lock(ownMutex);
    return own.mark;
}

bool KWinScript::load(const QDBusConnection &bus, ShellReports &reports, QString *error)
{
    // Scripts of copies that ended report too, until they are unloaded: the first report of one
    // has this process look for them.
    reports.setOnOtherScript([bus] { removeLeftovers(bus); });
    const QString before = reports.expectedLoad();
    const QString mark = QString::number(QRandomGenerator::global()->generate64(), 16);
    // Listening before the script runs: its first report comes at once.
    reports.expectLoad(mark);
    QString load = mark;
    if (KWinScript::load(bus, error, &load))
        return true;
    // The load this process had goes on running.
    reports.expectLoad(before);
    return false;
}

bool KWinScript::load(const QDBusConnection &bus, QString *error, QString *load)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!isKWinPresent(bus))
        return fail(QStringLiteral("KWin is not on the session bus"));
    const QString mark = load && !cleanMark(*load).isEmpty() ? cleanMark(*load)
                                                             : QString::number(QRandomGenerator::global()->generate64(), 16);
    if (load)
        *load = mark;
    const QByteArray text = source(mark);
    std::lock_guard lock(ownMutex);
    QDir().mkpath(folder());
    const int fd = text.isEmpty() ? -1 : writeOwnFile(mark, text);
    if (fd < 0)
        return fail(QStringLiteral("Cannot write %1").arg(path(mark)));
    // Ended copies' scripts would go on reporting to nobody, or to this copy, which ignores them.
    removeLeftoversLocked(bus);
    QString why;
    if (!loadAndRun(bus, path(mark), pluginName(mark), why)) {
        QFile::remove(path(mark));
        ::close(fd);
        return fail(why);
    }
    // This process's earlier load, replaced now (its reports are ignored from here on).
    if (!own.mark.isEmpty()) {
        unloadScript(bus, pluginName(own.mark));
        QFile::remove(path(own.mark));
    }
    if (own.fd >= 0)
        ::close(own.fd);
    own = OwnLoad {mark, fd};
    return true;
}

QStringList KWinScript::removeLeftovers(const QDBusConnection &bus)
{
    if (!isKWinPresent(bus))
        return {};
    std::lock_guard lock(ownMutex);
    return removeLeftoversLocked(bus);
}

bool KWinScript::unload(const QDBusConnection &bus)
{
    std::lock_guard lock(ownMutex);
    if (isKWinPresent(bus)) {
        QStringList plugins;
        for (const QString &name : QDir(folder()).entryList(QDir::Files))
            if (name.startsWith(loadPrefix) && name.endsWith(loadSuffix))
                plugins << name.chopped(loadSuffix.size());
        plugins << QString::fromLatin1(legacyPluginName);
        // Waited for: the process ends next.
        for (const QString &plugin : std::as_const(plugins)) {
            QDBusMessage call = scripting(QStringLiteral("unloadScript"));
            call << plugin;
            bus.call(call, QDBus::Block, callTimeoutMs);
        }
    }
    if (own.fd >= 0)
        ::close(own.fd);
    own = OwnLoad {};
    QDir dir(folder());
    return !dir.exists() || dir.removeRecursively();
}

} // namespace pellmora
