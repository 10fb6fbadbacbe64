#include "support/RunningProgram.h"

#include "Platform/StatusNotifierItem.h"
#include "Platform/X11Connection.h"
#include "support/FileManagerStandIn.h"
#include "support/PortalStandIn.h"
#include "support/ProgramLog.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace pellmora::test {

namespace {

const QString busName = QStringLiteral("org.pellmora.Pellmora");

// A child of the test dies with it; as from a terminal, whatever the test runner ignores, the
// child gets the defaults.
void dieWithTheTest(QProcess &process)
{
    makeTestHelper(process, [] {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
    });
}

// Asked to end first (the program writes its rows and gives frozen programs back), then killed
// with its whole group.
void end(QProcess *process)
{
    if (process->state() != QProcess::NotRunning) {
        ::kill(pid_t(process->processId()), SIGTERM);
        process->waitForFinished(5000);
    }
    endTestHelper(*process);
    delete process;
}

} // namespace

ProgramDesktop::ProgramDesktop()
    : ProgramDesktop(Options {})
{
}

ProgramDesktop::ProgramDesktop(Options options)
    : m_options(std::move(options))
{
    for (const char *tool : {"Xvfb", "openbox", "trayer", "dbus-daemon", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            m_error = QString::fromLatin1(tool) + QStringLiteral(" is not installed");
            return;
        }
    if (!QFileInfo(programPath()).isExecutable()) {
        m_error = QStringLiteral("the program was not built");
        return;
    }
    if (!m_home.isValid() || !prepareHome(home(), m_options.config)) {
        m_error = QStringLiteral("no temporary home");
        return;
    }
    m_x = std::make_unique<XvfbSession>(true, m_options.screen);
    if (!m_x->isRunning()) {
        m_error = m_x->error();
        return;
    }
    m_bus = std::make_unique<PrivateBus>();
    if (!m_bus->isRunning()) {
        m_error = QStringLiteral("the session bus did not start");
        return;
    }
    m_busAddress = m_bus->address();
    m_busConnection = QStringLiteral("pellmora-desktop-%1").arg(quintptr(this));
    m_fileManager = std::make_unique<FileManagerStandIn>(m_busAddress);
    if (!m_fileManager->isServing()) {
        m_error = QStringLiteral("the stand-in file manager did not start");
        return;
    }
    if (m_options.colorScheme) {
        m_portal = std::make_unique<PortalStandIn>(m_busAddress, *m_options.colorScheme);
        if (!m_portal->isServing()) {
            m_error = QStringLiteral("the stand-in settings portal did not start");
            return;
        }
    }
    if (m_options.tray) {
        QProcess *tray = startHelper(QStringLiteral("trayer"),
                                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                      QStringLiteral("--height"), QString::number(qRound(24 * m_options.scale)),
                                      QStringLiteral("--SetDockType"), QStringLiteral("true"),
                                      QStringLiteral("--transparent"), QStringLiteral("false")});
        if (!tray) {
            m_error = QStringLiteral("trayer did not start");
            return;
        }
    }
    m_ready = true;
}

ProgramDesktop::~ProgramDesktop()
{
    for (QProcess *program : std::as_const(m_programs))
        end(program);
    if (!m_fileFaultsExpected && (!m_taps.empty() || !m_options.output.isEmpty()))
        expectNoFileFindings(programOutput(), QStringLiteral("The program"));
    m_taps.clear();
    QDBusConnection::disconnectFromBus(m_busConnection);
    m_portal.reset();
    m_fileManager.reset();
    for (QProcess *helper : std::as_const(m_helpers))
        end(helper);
    m_bus.reset();
    m_x.reset();
}

QProcess *ProgramDesktop::startHelper(const QString &program, const QStringList &arguments)
{
    auto *process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
    process->setProcessEnvironment(env);
    dieWithTheTest(*process);
    process->start(program, arguments);
    m_helpers.prepend(process);
    return process->waitForStarted(5000) ? process : nullptr;
}

bool ProgramDesktop::prepareHome(const QString &home, const QByteArray &config)
{
    for (const char *sub : {"/config/Pellmora", "/data", "/cache", "/state", "/run"})
        if (!QDir().mkpath(home + QString::fromLatin1(sub)))
            return false;
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile conf(configFileOf(home));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    return conf.write(config) == config.size();
}

QByteArray ProgramDesktop::programOutput()
{
    QByteArray output;
    for (const auto &tap : m_taps)
        output += tap->text();
    if (!m_options.output.isEmpty()) {
        QFile file(QDir(home()).filePath(m_options.output));
        if (file.open(QIODevice::ReadOnly))
            output += file.readAll();
    }
    return output;
}

QStringList ProgramDesktop::shownInFileManager() const
{
    return m_fileManager ? m_fileManager->shown() : QStringList();
}

QVariant ProgramDesktop::setting(const QString &key) const
{
    QSettings settings(configFile(), QSettings::IniFormat);
    return settings.value(key);
}

QProcessEnvironment ProgramDesktop::environmentFor(const QString &home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (m_options.scale != 1.0)
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(m_options.scale));
    for (const QString &name : m_options.extraEnvironment.keys())
        env.insert(name, m_options.extraEnvironment.value(name));
    return env;
}

QString ProgramDesktop::programPath()
{
    return QStringLiteral(PELLMORA_BINARY_DIR "/Pellmora/pellmora");
}

QProcess *ProgramDesktop::launch(const QStringList &arguments)
{
    return launch(arguments, environment());
}

QProcess *ProgramDesktop::launch(const QStringList &arguments, const QProcessEnvironment &env)
{
    auto *process = new QProcess;
    process->setProcessEnvironment(env);
    // The program's errors go to the test's, or with its output to the file asked for.
    process->setProcessChannelMode(m_options.output.isEmpty() ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
    StandardErrorTap *tap = nullptr;
    if (!m_options.output.isEmpty()) {
        const QString output = QDir(home()).filePath(m_options.output);
        process->setStandardOutputFile(output, QIODevice::Append);
        process->setStandardErrorFile(output, QIODevice::Append);
    } else {
        // Its standard error still reaches the test's, through a tap that keeps it for the check.
        tap = m_taps.emplace_back(std::make_unique<StandardErrorTap>()).get();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        tap->attach(*process);
    }
    process->setStandardInputFile(QProcess::nullDevice());
    dieWithTheTest(*process);
    process->start(programPath(), arguments);
    if (tap)
        tap->started();
    m_programs.prepend(process);
    return process->waitForStarted(5000) ? process : nullptr;
}

bool ProgramDesktop::terminate(QProcess &program, int signal, int timeoutMs)
{
    if (program.state() == QProcess::NotRunning)
        return false;
    ::kill(pid_t(program.processId()), signal);
    return program.waitForFinished(timeoutMs) && program.exitStatus() == QProcess::NormalExit
           && program.exitCode() == 0;
}

bool ProgramDesktop::nameOwned()
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, m_busConnection);
    return bus.isConnected() && bus.interface()->isServiceRegistered(busName).value();
}

QString ProgramDesktop::trayToolTip(qint64 pid, const QString &itemId)
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, m_busConnection);
    if (!bus.isConnected())
        return {};
    const QString prefix = QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(pid);
    for (const QString &service : bus.interface()->registeredServiceNames().value()) {
        if (!service.startsWith(prefix))
            continue;
        QDBusInterface properties(service, QStringLiteral("/StatusNotifierItem"),
                                  QStringLiteral("org.freedesktop.DBus.Properties"), bus);
        const QString item = QStringLiteral("org.kde.StatusNotifierItem");
        const QDBusReply<QDBusVariant> id = properties.call(QStringLiteral("Get"), item, QStringLiteral("Id"));
        if (!id.isValid() || id.value().variant().toString() != itemId)
            continue;
        const QDBusReply<QDBusVariant> tip = properties.call(QStringLiteral("Get"), item, QStringLiteral("ToolTip"));
        if (!tip.isValid())
            return {};
        SniToolTip value;
        tip.value().variant().value<QDBusArgument>() >> value;
        return value.description;
    }
    return {};
}

XvfbSession::Client ProgramDesktop::startClient(const QString &program, const QStringList &arguments)
{
    return m_x->startClient(program, arguments);
}

QStringList ProgramDesktop::windowTitles()
{
    QStringList titles;
    for (xcb_window_t w : m_x->connection()->clientList())
        titles << m_x->connection()->title(w).value_or(QString());
    return titles;
}

quint32 ProgramDesktop::windowTitled(const std::function<bool(const QString &)> &matches)
{
    for (xcb_window_t w : m_x->connection()->clientList())
        if (matches(m_x->connection()->title(w).value_or(QString())))
            return w;
    return 0;
}

quint32 ProgramDesktop::windowOf(qint64 pid, const std::function<bool(const QString &)> &matches)
{
    X11Connection *c = m_x->connection();
    for (xcb_window_t w : c->clientList())
        if (c->pid(w) == pid && matches(c->title(w).value_or(QString())))
            return w;
    return 0;
}

quint32 ProgramDesktop::activeWindow()
{
    return m_x->connection()->activeWindow();
}

QString ProgramDesktop::title(quint32 window)
{
    return m_x->connection()->title(window).value_or(QString());
}

QStringList ProgramDesktop::xdotoolLines(const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(5000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromLatin1(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

ProgramDesktop::Unmanaged ProgramDesktop::openPanelOf(qint64 pid, int timeoutMs)
{
    Unmanaged panel;
    XvfbSession::waitFor([&] {
        Unmanaged now;
        for (const Unmanaged &w : visibleWindowsOf(pid))
            if (w.geometry.width() > 200 * scale())
                now = w;
        const bool steady = now.id != 0 && now.id == panel.id && now.geometry == panel.geometry;
        panel = now;
        if (!steady)
            QThread::msleep(200);
        return steady;
    }, timeoutMs);
    return panel;
}

bool ProgramDesktop::noPanelOf(qint64 pid, int timeoutMs)
{
    return XvfbSession::waitFor([&] {
        for (const Unmanaged &w : visibleWindowsOf(pid))
            if (w.geometry.width() > 200 * scale())
                return false;
        return true;
    }, timeoutMs);
}

QList<ProgramDesktop::Unmanaged> ProgramDesktop::visibleWindowsOf(qint64 pid)
{
    QList<Unmanaged> windows;
    for (const QString &line : xdotoolLines({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(pid),
                                             QStringLiteral("--classname"), QStringLiteral("pellmora")})) {
        Unmanaged w;
        w.id = line.toUInt();
        const QStringList shell = xdotoolLines({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), line});
        int x = 0, y = 0, width = 0, height = 0;
        for (const QString &field : shell) {
            const QString value = field.section(u'=', 1);
            if (field.startsWith(QLatin1String("X=")))
                x = value.toInt();
            else if (field.startsWith(QLatin1String("Y=")))
                y = value.toInt();
            else if (field.startsWith(QLatin1String("WIDTH=")))
                width = value.toInt();
            else if (field.startsWith(QLatin1String("HEIGHT=")))
                height = value.toInt();
        }
        w.geometry = QRect(x, y, width, height);
        if (w.id != 0 && !m_x->connection()->clientList().contains(w.id))
            windows << w;
    }
    std::sort(windows.begin(), windows.end(), [](const Unmanaged &a, const Unmanaged &b) { return a.id < b.id; });
    return windows;
}

QList<ProgramDesktop::Unmanaged> ProgramDesktop::trayIconsOf(qint64 pid)
{
    const int most = qRound(40 * m_options.scale);
    X11Connection *c = m_x->connection();
    // An icon counts once the tray has taken it in: a tray that starts late or is busy leaves it
    // mapped at the screen's corner for a while, and may take it in as a new window.
    const auto inTray = [&](quint32 window) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            static_cast<xcb_query_tree_reply_t *>(c->waitReply(xcb_query_tree(c->raw(), window).sequence)), &std::free);
        return tree && tree->parent != tree->root;
    };
    const auto iconsNow = [&] {
        QList<Unmanaged> icons;
        for (const Unmanaged &w : visibleWindowsOf(pid))
            if (w.geometry.width() <= most && w.geometry.height() <= most && inTray(w.id))
                icons << w;
        return icons;
    };
    // The tray lays an icon out after taking it in: a click aims where it is seen twice.
    const QList<Unmanaged> first = iconsNow();
    if (first.isEmpty())
        return first;
    QThread::msleep(150);
    const QList<Unmanaged> second = iconsNow();
    QList<Unmanaged> icons;
    for (const Unmanaged &w : first)
        if (std::any_of(second.begin(), second.end(),
                        [&](const Unmanaged &v) { return v.id == w.id && v.geometry == w.geometry; }))
            icons << w;
    return icons;
}

bool ProgramDesktop::click(quint32 window, double x, double y)
{
    int px = qRound(x * m_options.scale), py = qRound(y * m_options.scale);
    if (x < 0 || y < 0) {
        const QStringList shell = xdotoolLines({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                                QString::number(window)});
        int width = 0, height = 0;
        for (const QString &field : shell) {
            if (field.startsWith(QLatin1String("WIDTH=")))
                width = field.section(u'=', 1).toInt();
            else if (field.startsWith(QLatin1String("HEIGHT=")))
                height = field.section(u'=', 1).toInt();
        }
        if (x < 0)
            px += width;
        if (y < 0)
            py += height;
    }
    return m_x->xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                         QString::number(px), QString::number(py), QStringLiteral("click"), QStringLiteral("1")});
}

bool ProgramDesktop::clickAt(const Unmanaged &window, double x, double y)
{
    const int px = qRound(x * m_options.scale) + (x < 0 ? window.geometry.width() : 0);
    const int py = qRound(y * m_options.scale) + (y < 0 ? window.geometry.height() : 0);
    return m_x->xdotool({QStringLiteral("mousemove"), QString::number(window.geometry.x() + px),
                         QString::number(window.geometry.y() + py), QStringLiteral("click"), QStringLiteral("1")});
}

bool ProgramDesktop::key(const QString &keys)
{
    return m_x->xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

bool ProgramDesktop::type(const QString &text)
{
    return m_x->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text});
}

namespace {

// The processor time a process has had (user and system, in clock ticks), -1 once it is gone.
qint64 processorTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // After the name in parentheses: the state is the first field, utime and stime the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

// The pid of the X server of a display (":312"), from its lock file; 0 when unknown.
qint64 xServerPid(const QByteArray &display)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(QString::fromLatin1(display.mid(display.indexOf(':') + 1))));
    return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLongLong() : 0;
}

// Waits until a process that works with the X server ends, for as long as it gets on: it gets
// processor time, waits for the disk, or it or the server it reads from is ready to run and waits
// for a processor. It is given up only after stillMs with none of these, as when the server no
// longer answers, however long a loaded machine makes the work itself.
bool waitWhileGettingOn(QProcess &process, qint64 server, int stillMs)
{
    const qint64 pid = process.processId();
    const auto waitsForMachine = [&] {
        const char state = processState(pid);
        return state == 'R' || state == 'D' || (server && processState(server) == 'R');
    };
    qint64 seen = processorTicks(pid);
    QDeadlineTimer still(stillMs);
    while (!process.waitForFinished(200)) {
        const qint64 ticks = processorTicks(pid);
        if (ticks != seen || waitsForMachine()) {
            seen = ticks;
            still.setRemainingTime(stillMs);
        } else if (still.hasExpired()) {
            return false;
        }
    }
    return true;
}

} // namespace

bool ProgramDesktop::screenshot(const QString &path, quint32 window)
{
    QProcess import;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
    import.setProcessEnvironment(env);
    import.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    makeTestHelper(import);
    import.start(QStringLiteral("import"), {QStringLiteral("-window"),
                                            window ? QString::number(window) : QStringLiteral("root"), path});
    // A picture of a 2x screen takes a loaded machine well past any fixed bound: it is waited for
    // as long as it gets on, like every other step.
    if (!import.waitForStarted(-1) || !waitWhileGettingOn(import, xServerPid(m_x->display()), 20000)) {
        endTestHelper(import);
        return false;
    }
    return import.exitStatus() == QProcess::NormalExit && import.exitCode() == 0 && QFileInfo(path).size() > 0;
}

bool ProgramDesktop::isStopped(qint64 pid)
{
    const char state = processState(pid);
    return state == 'T' || state == 't';
}

bool ProgramDesktop::isAlive(qint64 pid)
{
    return processIsAlive(pid);
}

OwnTray::OwnTray(ProgramDesktop &desktop)
{
    makeTestHelper(m_process);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(desktop.x().display()));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

QStringList OwnTray::light()
{
    return {QStringLiteral("--transparent"), QStringLiteral("false")};
}

QStringList OwnTray::dark()
{
    return {QStringLiteral("--transparent"), QStringLiteral("true"), QStringLiteral("--alpha"), QStringLiteral("0"),
            QStringLiteral("--tint"), QStringLiteral("0x202020")};
}

bool OwnTray::start(const QStringList &look)
{
    m_process.start(QStringLiteral("trayer"), QStringList {QStringLiteral("--edge"), QStringLiteral("top"),
                                                           QStringLiteral("--align"), QStringLiteral("right"),
                                                           QStringLiteral("--widthtype"), QStringLiteral("request"),
                                                           QStringLiteral("--height"), QStringLiteral("24"),
                                                           QStringLiteral("--SetDockType"), QStringLiteral("true")}
                                                  + look);
    m_started = true;
    return m_process.waitForStarted(5000);
}

void OwnTray::end()
{
    if (m_started)
        endTestHelper(m_process);
    m_started = false;
}

QList<FocusRow> focusRowsIn(const QString &path)
{
    QList<FocusRow> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 3000);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT start, end, title FROM sessions WHERE kind = 0 ORDER BY start", -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                rows.append({ sqlite3_column_double(stmt, 0), sqlite3_column_double(stmt, 1),
                              QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2))) });
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    return rows;
}

std::optional<Recorded> recordedIn(const QString &path, const char *countSql)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    sqlite3 *db = nullptr;
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return std::nullopt;
    sqlite3_busy_timeout(db, 3000);
    Recorded out;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        out.integrity = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    stmt = nullptr;
    if (sqlite3_prepare_v2(db, countSql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        out.sessions = sqlite3_column_int64(stmt, 0);
        out.latestEnd = sqlite3_column_double(stmt, 1);
    }
    sqlite3_finalize(stmt);
    return out;
}

} // namespace pellmora::test
