// Pellmora's receiver of the shells' window reports and the KWin script loader, against stand-ins
// on a private bus: a stand-in shell owning org.gnome.Shell or org.kde.KWin, and an intruder.
#include "Platform/AppIdentity.h"
#include "Platform/KWinScript.h"
#include "Platform/ShellReports.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <functional>
#include <unistd.h>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

QDBusMessage focusCall(const QString &appId, const QString &wmClass, const QString &title, const QVariant &pid,
                       const QVariant &x = 0, const QVariant &y = 0, const QVariant &w = 800, const QVariant &h = 600)
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.pellmora.Pellmora"), QString::fromLatin1(ShellReports::objectPath),
                                                    QString::fromLatin1(ShellReports::interfaceName), QStringLiteral("Focus"));
    m << appId << wmClass << title << pid << x << y << w << h;
    return m;
}

class ShellReportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon";
        m_pellmora = m_bus.connect(QStringLiteral("pellmora"));
        m_shell = m_bus.connect(QStringLiteral("shell"));
        m_intruder = m_bus.connect(QStringLiteral("intruder"));
        ASSERT_TRUE(m_pellmora.registerService(QStringLiteral("org.pellmora.Pellmora")));
    }

    // A call to Pellmora from one connection; the reply's type.
    QDBusMessage::MessageType send(QDBusConnection &from, const QDBusMessage &m)
    {
        QDBusPendingCall call = from.asyncCall(m, 5000);
        waitUntil([&] { return call.isFinished(); });
        return call.reply().type();
    }

    PrivateBus m_bus;
    QDBusConnection m_pellmora {QString()};
    QDBusConnection m_shell {QString()};
    QDBusConnection m_intruder {QString()};
};

TEST_F(ShellReportsTest, TakesReportsOnlyFromTheShellsOwner)
{
    ASSERT_TRUE(m_shell.registerService(QStringLiteral("org.gnome.Shell")));
    ShellReports reports(m_pellmora, QStringLiteral("org.gnome.Shell"));
    ASSERT_TRUE(reports.isRegistered());
    EXPECT_FALSE(reports.hasReports());

    EXPECT_EQ(send(m_intruder, focusCall(QStringLiteral("evil.desktop"), {}, QStringLiteral("fake"), 42u)),
              QDBusMessage::ErrorMessage);
    EXPECT_EQ(send(m_shell, focusCall(QStringLiteral("org.gnome.TextEditor.desktop"), QStringLiteral("gnome-text-editor"),
                                      QStringLiteral("notes.txt"), 4321u, 10, 20, 800, 600)),
              QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return reports.hasReports(); }));
    const auto focused = reports.focused();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->appId, QStringLiteral("org.gnome.TextEditor.desktop"));
    EXPECT_EQ(focused->title, QStringLiteral("notes.txt"));
    EXPECT_EQ(focused->pid, 4321);
    EXPECT_EQ(focused->frame, QRectF(10, 20, 800, 600));

    // KWin's scripts send their numbers as doubles; those count too. Nonsense is refused whole.
    EXPECT_EQ(send(m_shell, focusCall(QStringLiteral("org.kde.konsole"), {}, QString(5000, u'x'), 77.0, 0.0, 0.0, 1.0, 1.0)),
              QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return reports.focused() && reports.focused()->pid == 77; }));
    EXPECT_EQ(reports.focused()->title.size(), ShellReports::maxTextChars);
    EXPECT_EQ(send(m_shell, focusCall(QStringLiteral("a"), {}, QStringLiteral("b"), QStringLiteral("not a number"))),
              QDBusMessage::ErrorMessage);
    QDBusMessage short_ = QDBusMessage::createMethodCall(QStringLiteral("org.pellmora.Pellmora"), QString::fromLatin1(ShellReports::objectPath),
                                                         QString::fromLatin1(ShellReports::interfaceName), QStringLiteral("Focus"));
    short_ << QStringLiteral("only one");
    EXPECT_EQ(send(m_shell, short_), QDBusMessage::ErrorMessage);
    // Nothing in front.
    EXPECT_EQ(send(m_shell, focusCall({}, {}, {}, 0u)), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return !reports.focused(); }));

    // The shell goes (a restart): what it said goes with it.
    QSignalSpy changed(&reports, &ShellReports::changed);
    m_shell.unregisterService(QStringLiteral("org.gnome.Shell"));
    ASSERT_TRUE(waitUntil([&] { return !reports.hasReports(); }));
    EXPECT_EQ(send(m_shell, focusCall(QStringLiteral("x.desktop"), {}, QStringLiteral("late"), 5u)), QDBusMessage::ErrorMessage);
}

// KWin's script is loaded again at a start: a report of the copy unloaded then, handled after the
// new copy's first, is no news of the window in front. So is one of the copy a second start of
// the program (which hands over and ends) replaced by its own.
TEST_F(ShellReportsTest, AReportOfAnUnloadedCopyOfTheScriptIsIgnored)
{
    ASSERT_TRUE(m_shell.registerService(QStringLiteral("org.kde.KWin")));
    ShellReports reports(m_pellmora, QStringLiteral("org.kde.KWin"));
    const auto editor = [] { return focusCall(QStringLiteral("org.kde.kate"), {}, QStringLiteral("notes.txt"), 4321u); };
    const auto terminal = [] { return focusCall(QStringLiteral("org.kde.konsole"), {}, QStringLiteral("build"), 77u); };
    const auto nothing = [] { return focusCall({}, {}, {}, 0u); };
    const auto marked = [](QDBusMessage m, const QString &load) {
        m << load;
        return m;
    };
    reports.expectLoad(QStringLiteral("1a"));
    EXPECT_EQ(send(m_shell, marked(editor(), QStringLiteral("1a"))), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return reports.focused() && reports.focused()->pid == 4321; }));

    reports.expectLoad(QStringLiteral("2b"));
    EXPECT_EQ(send(m_shell, marked(nothing(), QStringLiteral("2b"))), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return !reports.focused(); }));
    EXPECT_EQ(send(m_shell, marked(terminal(), QStringLiteral("2b"))), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return reports.focused() && reports.focused()->pid == 77; }));
    // The unloaded copy's last word, an older script's unmarked one: answered, and ignored.
    EXPECT_EQ(send(m_shell, marked(nothing(), QStringLiteral("1a"))), QDBusMessage::ReplyMessage);
    EXPECT_EQ(send(m_shell, nothing()), QDBusMessage::ReplyMessage);
    QCoreApplication::processEvents();
    ASSERT_TRUE(reports.focused());
    EXPECT_EQ(reports.focused()->pid, 77);

    // A second start loaded its own copy: its reports count, the replaced copy's no longer.
    EXPECT_EQ(send(m_shell, marked(editor(), QStringLiteral("3c"))), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return reports.focused() && reports.focused()->pid == 4321; }));
    EXPECT_EQ(send(m_shell, marked(terminal(), QStringLiteral("2b"))), QDBusMessage::ReplyMessage);
    QCoreApplication::processEvents();
    ASSERT_TRUE(reports.focused());
    EXPECT_EQ(reports.focused()->pid, 4321);
}

TEST_F(ShellReportsTest, ABurstIsBoundedAndItsLastReportStillArrives)
{
    ASSERT_TRUE(m_shell.registerService(QStringLiteral("org.kde.KWin")));
    auto now = std::chrono::steady_clock::now();
    ShellReports reports(m_pellmora, QStringLiteral("org.kde.KWin"), [&] { return now; });
    QSignalSpy changed(&reports, &ShellReports::changed);
    const int burst = ShellReports::maxPerSecond * 3;
    for (int i = 1; i <= burst; ++i)
        m_shell.call(focusCall(QStringLiteral("org.kde.konsole"), {}, QStringLiteral("title %1").arg(i), uint(100 + i)),
                     QDBus::NoBlock);
    ASSERT_TRUE(waitUntil([&] { return changed.size() >= ShellReports::maxPerSecond; }));
    QCoreApplication::processEvents();
    // With the clock standing still, no more than the bucket holds.
    EXPECT_EQ(changed.size(), ShellReports::maxPerSecond);
    // Time passes: the latest report, not a stale one, is applied.
    // (Reports still on their way take tokens too: time keeps passing until the last is in.)
    ASSERT_TRUE(waitUntil([&] {
        now += std::chrono::milliseconds(100);
        return reports.focused() && reports.focused()->pid == 100 + burst;
    }));
    EXPECT_EQ(reports.focused()->title, QStringLiteral("title %1").arg(burst));
}

TEST_F(ShellReportsTest, TheWorkspaceAndInspectorsFollowTheReports)
{
    ASSERT_TRUE(m_shell.registerService(QStringLiteral("org.gnome.Shell")));
    ShellReports reports(m_pellmora, QStringLiteral("org.gnome.Shell"));
    ShellWorkspace workspace(reports);
    EXPECT_EQ(workspace.availability(), Workspace::Availability::XWaylandOnly);
    QSignalSpy activated(&workspace, &Workspace::didActivate);
    // The test's parent process stands in for the reported window's process (this process is
    // Pellmora's own).
    const uint self = uint(::getppid());
    send(m_shell, focusCall(QStringLiteral("org.gnome.Calculator.desktop"), QStringLiteral("gnome-calculator"),
                            QStringLiteral("Calculator"), self));
    ASSERT_TRUE(waitUntil([&] { return !activated.isEmpty(); }));
    EXPECT_EQ(workspace.availability(), Workspace::Availability::Available);
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, pid_t(self));
    ShellWindowSystem inspector(reports);
    EXPECT_EQ(inspector.focusedWindowTitle(pid_t(self)), QStringLiteral("Calculator"));
    EXPECT_FALSE(inspector.focusedWindowTitle(pid_t(self) + 1));
    ASSERT_EQ(inspector.windowsFrontToBack().size(), 1);
    EXPECT_EQ(inspector.activeWindow()->hints.gtkApplicationId, QStringLiteral("org.gnome.Calculator.desktop"));

    // Pellmora's own window in front, right after a report of no window (as KWin sends them): it
    // is the application in front, with its title.
    const uint own = uint(QCoreApplication::applicationPid());
    send(m_shell, focusCall(QString(), QString(), QString(), 0u));
    send(m_shell, focusCall(QStringLiteral("org.pellmora.Pellmora.desktop"), QStringLiteral("pellmora"),
                            QStringLiteral("Overview \u00b7 Today \u2014 Pellmora"), own));
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->pid == pid_t(own);
    }));
    EXPECT_EQ(workspace.frontmostApplication()->id, AppIdentityResolver::ownId());
    EXPECT_EQ(workspace.frontmostApplication()->name, QStringLiteral("Pellmora"));
    EXPECT_EQ(inspector.focusedWindowTitle(pid_t(own)), QStringLiteral("Overview \u00b7 Today \u2014 Pellmora"));
    ASSERT_TRUE(waitUntil([&] { return !activated.isEmpty() && activated.last().first().value<RunningApp>().pid == pid_t(own); }));
}

// The GNOME extension's ways of stopping: a goodbye, GNOME's own state signal, and silence after
// it said it was alive; each leaves no window in front. Shell's made-up id of a window without
// a desktop entry names nothing.
TEST_F(ShellReportsTest, AReporterThatStopsLeavesNoWindowInFront)
{
    ASSERT_TRUE(m_shell.registerService(QStringLiteral("org.gnome.Shell")));
    auto now = std::chrono::steady_clock::now();
    ShellReports reports(m_pellmora, QStringLiteral("org.gnome.Shell"), [&] { return now; });
    ShellWorkspace workspace(reports);
    auto call = [&](const char *member) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.pellmora.Pellmora"), QString::fromLatin1(ShellReports::objectPath),
                                              QString::fromLatin1(ShellReports::interfaceName), QString::fromLatin1(member));
    };
    auto report = [&](const QString &title) {
        now += std::chrono::seconds(1); // the rate limit's tokens come back
        EXPECT_EQ(send(m_shell, focusCall(QStringLiteral("window:5"), QStringLiteral("pellmora-no-entry"), title, uint(::getppid()))),
                  QDBusMessage::ReplyMessage);
        return waitUntil([&] { return reports.hasReports() && reports.focused() && reports.focused()->title == title; });
    };
    const struct {
        const char *how;
        std::function<void()> stop;
    } ways[] = {
        {"goodbye", [&] { EXPECT_EQ(send(m_shell, call("Goodbye")), QDBusMessage::ReplyMessage); }},
        {"switched off in GNOME",
         [&] {
             QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/gnome/Shell"), QStringLiteral("org.gnome.Shell.Extensions"),
                                                              QStringLiteral("ExtensionStateChanged"));
             signal << QStringLiteral("pellmora@pellmora.app") << QVariantMap{{QStringLiteral("state"), 2.0}};
             m_shell.send(signal);
         }},
        {"quiet after saying it is alive",
         [&] {
             EXPECT_EQ(send(m_shell, call("Alive")), QDBusMessage::ReplyMessage);
             QCoreApplication::processEvents();
             now += ShellReports::silenceLimit + std::chrono::seconds(1);
             reports.checkSilence();
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        ASSERT_TRUE(report(QString::fromLatin1(way.how)));
        EXPECT_EQ(reports.focused()->appId, QString());
        EXPECT_EQ(reports.focused()->wmClass, QStringLiteral("pellmora-no-entry"));
        EXPECT_FALSE(reports.hasStopped());
        ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication().has_value(); }));
        way.stop();
        ASSERT_TRUE(waitUntil([&] { return !reports.hasReports(); }));
        EXPECT_TRUE(reports.hasStopped());
        EXPECT_FALSE(reports.focused());
        ASSERT_TRUE(waitUntil([&] { return !workspace.frontmostApplication(); }));
        EXPECT_EQ(workspace.availability(), Workspace::Availability::XWaylandOnly);
    }
    // Another extension's state is none of its business; an old extension that never said Alive
    // is not taken for a silent one.
    ASSERT_TRUE(report(QStringLiteral("back")));
    QDBusMessage other = QDBusMessage::createSignal(QStringLiteral("/org/gnome/Shell"), QStringLiteral("org.gnome.Shell.Extensions"),
                                                    QStringLiteral("ExtensionStateChanged"));
    other << QStringLiteral("other@example.org") << QVariantMap{{QStringLiteral("state"), 3.0}};
    m_shell.send(other);
    now += ShellReports::silenceLimit * 4;
    reports.checkSilence();
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.hasReports());
}

// KWin's scripting interface as far as the loader uses it, on a thread and connection of its own
// (the loader blocks the test's thread while it waits for KWin). As KWin numbers its scripts: a
// new script's id is the count of loaded ones, so after an unload it can be an id another script
// still holds, and that script keeps the object path; "run" runs the script at a path, "start"
// every loaded one that does not run yet.
class KWinStandIn : public QDBusVirtualObject {
public:
    struct Script {
        QString name;
        QString path;
        int serial = 0;
        bool running = false;
    };

    // objectPrefix: where a script's object lives ("/" on KWin 5.27, "/Scripting/Script" on 6).
    explicit KWinStandIn(QString objectPrefix = QStringLiteral("/Scripting/Script"), bool hasStart = true)
        : prefix(std::move(objectPrefix))
        , withStart(hasStart)
    {
    }

    bool handleMessage(const QDBusMessage &m, const QDBusConnection &c) override
    {
        std::lock_guard lock(mutex);
        calls << m.path() + QLatin1Char(' ') + m.member();
        const QString name = m.arguments().value(m.member() == QLatin1String("loadScript") ? 1 : 0).toString();
        if (m.path() == QLatin1String("/Scripting") && m.member() == QLatin1String("loadScript")) {
            loadedPath = m.arguments().value(0).toString();
            c.send(m.createReply(QVariant(load(name, loadedPath))));
        } else if (m.path() == QLatin1String("/Scripting") && m.member() == QLatin1String("unloadScript")) {
            const auto removed = scripts.removeIf([&](const Script &s) {
                if (s.name != name)
                    return false;
                objects.removeIf([&](const auto &object) { return object.value() == s.serial; });
                return true;
            });
            c.send(m.createReply(QVariant(removed > 0)));
        } else if (m.path() == QLatin1String("/Scripting") && m.member() == QLatin1String("start") && withStart) {
            for (Script &s : scripts)
                s.running = true;
            c.send(m.createReply());
        } else if (m.member() == QLatin1String("run") && objects.contains(m.path())) {
            for (Script &s : scripts)
                if (s.serial == objects.value(m.path()))
                    s.running = true;
            c.send(m.createReply());
        } else {
            c.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), m.member()));
        }
        return true;
    }
    QString introspect(const QString &) const override { return {}; }

    // Loads a script: its id, or -1 when one of that name is loaded.
    int load(const QString &name, const QString &path)
    {
        for (const Script &s : std::as_const(scripts))
            if (s.name == name)
                return -1;
        const int id = int(scripts.size());
        scripts << Script {name, path, ++serials};
        // The path stays with the script that registered it first.
        if (!objects.contains(prefix + QString::number(id)))
            objects.insert(prefix + QString::number(id), serials);
        return id;
    }
    std::optional<Script> script(const QString &name)
    {
        std::lock_guard lock(mutex);
        for (const Script &s : std::as_const(scripts))
            if (s.name == name)
                return s;
        return std::nullopt;
    }

    const QString prefix;
    const bool withStart;
    std::mutex mutex;
    QStringList calls;
    QString loadedPath;
    QList<Script> scripts;
    QHash<QString, int> objects; // object path -> serial of the script holding it
    int serials = 0;
};

class KWinThread : public QThread {
public:
    explicit KWinThread(QString address, QString objectPrefix = QStringLiteral("/Scripting/Script"), bool hasStart = true)
        : kwin(std::move(objectPrefix), hasStart)
        , m_address(std::move(address))
    {
        kwin.moveToThread(this);
    }
    KWinStandIn kwin;
    std::atomic<bool> ready = false;

protected:
    void run() override
    {
        {
            QDBusConnection c = QDBusConnection::connectToBus(m_address, QStringLiteral("kwin-standin"));
            c.registerVirtualObject(QStringLiteral("/"), &kwin, QDBusConnection::SubPath);
            c.registerService(QStringLiteral("org.kde.KWin"));
            ready = true;
            exec();
            c.unregisterObject(QStringLiteral("/"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("kwin-standin"));
    }

private:
    QString m_address;
};

TEST_F(ShellReportsTest, TheKWinScriptIsWrittenLoadedRunAndRemoved)
{
    EXPECT_FALSE(KWinScript::load(m_pellmora)); // no KWin yet
    KWinThread kwin(m_bus.address());
    kwin.start();
    ASSERT_TRUE(waitUntil([&] { return kwin.ready.load(); }));
    ASSERT_TRUE(waitUntil([&] { return KWinScript::isKWinPresent(m_pellmora); }));
    QString error;
    EXPECT_TRUE(KWinScript::load(m_pellmora, &error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(KWinScript::path()));
    QFile script(KWinScript::path());
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_EQ(script.readAll(), KWinScript::source());
    const auto loaded = kwin.kwin.script(QString::fromLatin1(KWinScript::pluginName));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->running);
    EXPECT_TRUE(KWinScript::unload(m_pellmora));
    EXPECT_FALSE(QFile::exists(KWinScript::path()));
    EXPECT_FALSE(kwin.kwin.script(QString::fromLatin1(KWinScript::pluginName)));
    kwin.quit();
    kwin.wait();
    std::lock_guard lock(kwin.kwin.mutex);
    EXPECT_EQ(kwin.kwin.loadedPath, KWinScript::path());
    EXPECT_EQ(kwin.kwin.calls, (QStringList{QStringLiteral("/Scripting unloadScript"), QStringLiteral("/Scripting loadScript"),
                                            QStringLiteral("/Scripting start"), QStringLiteral("/Scripting unloadScript")}));
}

// Started again after another program loaded a script: the copy left by the earlier run is
// unloaded and the new one gets the id the other script holds. Ours runs all the same, and the
// other script is left as it was.
TEST_F(ShellReportsTest, TheKWinScriptRunsWhenItsIdIsAnotherScripts)
{
    const struct {
        const char *kwin;
        const char *objectPrefix;
        bool hasStart;
        bool otherScript;
    } cases[] = {
        {"KWin 5.27", "/", true, true},
        {"KWin 6", "/Scripting/Script", true, true},
        {"a KWin without start, no other script", "/", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kwin);
        KWinThread kwin(m_bus.address(), QString::fromLatin1(c.objectPrefix), c.hasStart);
        {
            // The earlier run's script, then the other program's, both running.
            std::lock_guard lock(kwin.kwin.mutex);
            kwin.kwin.load(QString::fromLatin1(KWinScript::pluginName), KWinScript::path());
            if (c.otherScript)
                kwin.kwin.load(QStringLiteral("other"), QStringLiteral("/elsewhere/other.js"));
            for (auto &s : kwin.kwin.scripts)
                s.running = true;
        }
        kwin.start();
        ASSERT_TRUE(waitUntil([&] { return kwin.ready.load(); }));
        ASSERT_TRUE(waitUntil([&] { return KWinScript::isKWinPresent(m_pellmora); }));
        QString error;
        EXPECT_TRUE(KWinScript::load(m_pellmora, &error)) << error.toStdString();
        const auto ours = kwin.kwin.script(QString::fromLatin1(KWinScript::pluginName));
        ASSERT_TRUE(ours);
        EXPECT_TRUE(ours->running) << "KWin loaded the script but it never ran";
        if (c.otherScript) {
            const auto other = kwin.kwin.script(QStringLiteral("other"));
            ASSERT_TRUE(other);
            EXPECT_TRUE(other->running);
        }
        kwin.quit();
        kwin.wait();
        ASSERT_TRUE(waitUntil([&] { return !KWinScript::isKWinPresent(m_pellmora); }));
    }
}

} // namespace
