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
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
// new copy's first, is no news of the window in front. Nor is a report of another copy's script
// (two copies started at once, a second start handing over), even one first heard after this
// copy's: that script may be replaced or unloaded any moment. Such a report has the program look
// for ended copies' scripts, a second later and once for a burst; its own replaced loads do not.
TEST_F(ShellReportsTest, OnlyReportsOfTheLatestOwnLoadCount)
{
    ASSERT_TRUE(m_shell.registerService(QStringLiteral("org.kde.KWin")));
    ShellReports reports(m_pellmora, QStringLiteral("org.kde.KWin"));
    int looked = 0;
    reports.setOnOtherScript([&] { ++looked; });
    const auto editor = [] { return focusCall(QStringLiteral("org.kde.kate"), {}, QStringLiteral("notes.txt"), 4321u); };
    const auto terminal = [] { return focusCall(QStringLiteral("org.kde.konsole"), {}, QStringLiteral("build"), 77u); };
    const auto nothing = [] { return focusCall({}, {}, {}, 0u); };
    const auto marked = [](QDBusMessage m, const QString &load) {
        m << load;
        return m;
    };
    const auto settle = [] {
        QThread::msleep(1300);
        QCoreApplication::processEvents();
        QThread::msleep(100);
        QCoreApplication::processEvents();
    };
    reports.expectLoad(QStringLiteral("1a"));
    EXPECT_EQ(reports.expectedLoad(), QStringLiteral("1a"));
    EXPECT_EQ(send(m_shell, marked(editor(), QStringLiteral("1a"))), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return reports.focused() && reports.focused()->pid == 4321; }));

    reports.expectLoad(QStringLiteral("2b"));
    EXPECT_EQ(send(m_shell, marked(nothing(), QStringLiteral("2b"))), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return !reports.focused(); }));
    EXPECT_EQ(send(m_shell, marked(terminal(), QStringLiteral("2b"))), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return reports.focused() && reports.focused()->pid == 77; }));
    // The replaced load's last word: answered, and ignored.
    EXPECT_EQ(send(m_shell, marked(nothing(), QStringLiteral("1a"))), QDBusMessage::ReplyMessage);
    settle();
    ASSERT_TRUE(reports.focused());
    EXPECT_EQ(reports.focused()->pid, 77);
    EXPECT_EQ(looked, 0);

    // Another copy's script, an older version's unmarked one: answered, ignored, however often.
    for (const QDBusMessage &m : {marked(editor(), QStringLiteral("3c")), marked(nothing(), QStringLiteral("3c")), nothing()})
        EXPECT_EQ(send(m_shell, m), QDBusMessage::ReplyMessage);
    EXPECT_EQ(looked, 0);
    settle();
    ASSERT_TRUE(reports.focused());
    EXPECT_EQ(reports.focused()->pid, 77);
    EXPECT_EQ(looked, 1);
    // This load's reports go on counting.
    EXPECT_EQ(send(m_shell, marked(editor(), QStringLiteral("2b"))), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return reports.focused() && reports.focused()->pid == 4321; }));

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

// A tick looks twice: at the front (the workspace) and then at its title (the window system). A
// panel of Pellmora's taking the focus from the window in front, and giving it back, is reported
// as KWin does ("no window", then the window, at once) and as GNOME does (the window only), and
// the two looks fall at every place among the reports. The window in front stays the front, or
// gives way to Pellmora, whose panel passes; it is never nothing, and its title is never read as
// none: a look after the focus moved on has no answer, and its last title stands.
TEST_F(ShellReportsTest, ATicksTwoLooksAroundAPanelsFocusSeeTheFrontOrThePanel)
{
    const uint self = uint(QCoreApplication::applicationPid());
    const uint front = uint(::getppid());
    const QString frontTitle = QStringLiteral("Calculator");
    const auto window = [&](bool panel) {
        return panel ? focusCall(QStringLiteral("pellmora"), QStringLiteral("pellmora"), QStringLiteral("Pellmora"), self, 455, 164, 370, 471)
                     : focusCall(QStringLiteral("org.gnome.Calculator.desktop"), QStringLiteral("gnome-calculator"), frontTitle, front);
    };
    struct Report {
        bool nothing;
        bool panel;
    };
    const struct {
        const char *shell;
        const char *name;
        QList<Report> reports; // after the window in front
    } sequences[] = {
        {"org.kde.KWin", "KWin, the panel opens", {{true, false}, {false, true}}},
        {"org.kde.KWin", "KWin, the panel opens and closes", {{true, false}, {false, true}, {true, false}, {false, false}}},
        {"org.gnome.Shell", "GNOME, the panel opens and closes", {{false, true}, {false, false}}},
    };
    for (const auto &sequence : sequences) {
        const qsizetype n = sequence.reports.size();
        for (qsizetype first = 0; first <= n; ++first) {
            for (qsizetype second = first; second <= n; ++second) {
                SCOPED_TRACE(std::string(sequence.name) + ", looks after " + std::to_string(first) + " and " + std::to_string(second) + " reports");
                QDBusConnection shell = m_bus.connect(QStringLiteral("shell-%1-%2").arg(first).arg(second));
                ASSERT_TRUE(shell.registerService(QString::fromLatin1(sequence.shell)));
                ShellReports reports(m_pellmora, QString::fromLatin1(sequence.shell));
                ShellWorkspace workspace(reports);
                ShellWindowSystem windows(reports);
                ASSERT_EQ(send(shell, window(false)), QDBusMessage::ReplyMessage);
                ASSERT_TRUE(waitUntil([&] { return workspace.frontmostApplication() && workspace.frontmostApplication()->pid == pid_t(front); }));
                ASSERT_EQ(windows.readFocusedWindowTitle(pid_t(front)).title, frontTitle);
                // Each report sent as the shell sends it, and taken as far as this program takes
                // it at once (a report of no window is not waited for).
                const auto deliver = [&](qsizetype from, qsizetype to) {
                    for (qsizetype i = from; i < to; ++i) {
                        const Report &r = sequence.reports[i];
                        ASSERT_EQ(send(shell, r.nothing ? focusCall({}, {}, {}, 0u) : window(r.panel)), QDBusMessage::ReplyMessage);
                        if (r.nothing)
                            waitUntil([&] { return !workspace.frontmostApplication(); }, 100);
                        else
                            ASSERT_TRUE(waitUntil([&] {
                                const auto f = workspace.frontmostApplication();
                                return f && f->pid == pid_t(r.panel ? self : front);
                            }));
                    }
                };
                deliver(0, first);
                const std::optional<RunningApp> seen = workspace.frontmostApplication();
                deliver(first, second);
                ASSERT_TRUE(seen) << "a look saw nothing in front";
                EXPECT_TRUE(seen->pid == pid_t(front) || seen->pid == pid_t(self)) << seen->pid;
                if (seen->pid == pid_t(front)) {
                    const TitleReading title = windows.readFocusedWindowTitle(seen->pid);
                    EXPECT_TRUE(!title.answered || title.title == frontTitle)
                        << "the window in front read as " << title.title.value_or(QStringLiteral("<no title>")).toStdString();
                }
                deliver(second, n);
                shell.unregisterService(QString::fromLatin1(sequence.shell));
            }
        }
    }

    // A report of no window that nothing follows is nothing in front, once it has stood.
    ASSERT_TRUE(m_shell.registerService(QStringLiteral("org.kde.KWin")));
    ShellReports reports(m_pellmora, QStringLiteral("org.kde.KWin"));
    ASSERT_EQ(send(m_shell, window(false)), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return reports.focused().has_value(); }));
    QElapsedTimer held;
    held.start();
    ASSERT_EQ(send(m_shell, focusCall({}, {}, {}, 0u)), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return !reports.focused(); }, 5000));
    EXPECT_GE(held.elapsed(), std::chrono::milliseconds(ShellReports::nothingHold).count() - 50);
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
        const QString name = m.arguments().value(m.member() == QLatin1String("loadScript") ? 1 : 0).toString();
        calls << m.path() + QLatin1Char(' ') + m.member() + (name.isEmpty() ? QString() : QLatin1Char(' ') + name);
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

// The names of the files in the scripts' folder.
QStringList scriptFiles()
{
    return QDir(KWinScript::folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

TEST_F(ShellReportsTest, TheKWinScriptIsWrittenLoadedRunAndRemoved)
{
    KWinScript::unload(m_pellmora); // no load of this process's yet
    EXPECT_FALSE(KWinScript::load(m_pellmora)); // no KWin yet
    KWinThread kwin(m_bus.address());
    kwin.start();
    ASSERT_TRUE(waitUntil([&] { return kwin.ready.load(); }));
    ASSERT_TRUE(waitUntil([&] { return KWinScript::isKWinPresent(m_pellmora); }));
    QString error, load;
    EXPECT_TRUE(KWinScript::load(m_pellmora, &error, &load)) << error.toStdString();
    EXPECT_EQ(KWinScript::currentLoad(), load);
    EXPECT_EQ(scriptFiles(), QStringList{QStringLiteral("pellmora-") + load + QStringLiteral(".js")});
    QFile script(KWinScript::path(load));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_EQ(script.readAll(), KWinScript::source(load));
    const auto loaded = kwin.kwin.script(KWinScript::pluginName(load));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->path, KWinScript::path(load));
    EXPECT_TRUE(loaded->running);
    EXPECT_TRUE(KWinScript::unload(m_pellmora));
    EXPECT_FALSE(QFileInfo::exists(KWinScript::folder()));
    EXPECT_FALSE(kwin.kwin.script(KWinScript::pluginName(load)));
    EXPECT_EQ(KWinScript::currentLoad(), QString());
    kwin.quit();
    kwin.wait();
    std::lock_guard lock(kwin.kwin.mutex);
    const QString plugin = KWinScript::pluginName(load);
    EXPECT_EQ(kwin.kwin.calls, (QStringList{QStringLiteral("/Scripting unloadScript pellmora"), QStringLiteral("/Scripting loadScript ") + plugin,
                                            QStringLiteral("/Scripting start"), QStringLiteral("/Scripting unloadScript ") + plugin,
                                            QStringLiteral("/Scripting unloadScript pellmora")}));
}

// Each load is the process's own, whatever else shares KWin and the folder: a second load of this
// process replaces its first; another live copy's script (its file locked while it runs) stays
// loaded; a script whose copy ended (its file unlocked), a file an ended copy was writing and an
// earlier version's single script are unloaded and removed, once the program loads its own or
// hears a report of one. A file being written now is left alone.
TEST_F(ShellReportsTest, EachCopyLoadsItsOwnScriptAndEndedCopiesScriptsGo)
{
    KWinThread kwin(m_bus.address());
    ASSERT_TRUE(QDir().mkpath(KWinScript::folder()));
    // The files as other copies left them.
    const auto put = [](const QString &name) {
        QFile f(KWinScript::folder() + QLatin1Char('/') + name);
        return f.open(QIODevice::WriteOnly) && f.write("print(1);\n") > 0;
    };
    for (const char *name : {"pellmora-11ve.js", "pellmora-dead.js", "pellmora.js", ".pellmora-old.js.new", ".pellmora-new.js.new", "notes.txt"})
        ASSERT_TRUE(put(QString::fromLatin1(name)));
    const QString oldWriting = KWinScript::folder() + QStringLiteral("/.pellmora-old.js.new");
    QFile old(oldWriting);
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
    old.close();
    // The live copy holds its file's lock (as another process would; a lock is the open file's).
    const int live = ::open(QFile::encodeName(KWinScript::path(QStringLiteral("11ve"))).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
    {
        std::lock_guard lock(kwin.kwin.mutex);
        for (const char *name : {"pellmora-11ve", "pellmora-dead", "pellmora"})
            kwin.kwin.load(QString::fromLatin1(name), KWinScript::folder() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".js"));
        for (auto &s : kwin.kwin.scripts)
            s.running = true;
    }
    kwin.start();
    ASSERT_TRUE(waitUntil([&] { return kwin.ready.load(); }));
    ASSERT_TRUE(waitUntil([&] { return KWinScript::isKWinPresent(m_pellmora); }));

    ShellReports reports(m_pellmora, QStringLiteral("org.kde.KWin"));
    QString error;
    ASSERT_TRUE(KWinScript::load(m_pellmora, reports, &error)) << error.toStdString();
    const QString first = KWinScript::currentLoad();
    EXPECT_EQ(reports.expectedLoad(), first);
    const QString firstFile = QStringLiteral("pellmora-") + first + QStringLiteral(".js");
    EXPECT_EQ(scriptFiles(), (QStringList{QStringLiteral(".pellmora-new.js.new"), QStringLiteral("notes.txt"), QStringLiteral("pellmora-11ve.js"), firstFile}));
    EXPECT_TRUE(kwin.kwin.script(QStringLiteral("pellmora-11ve")));
    EXPECT_FALSE(kwin.kwin.script(QStringLiteral("pellmora-dead")));
    EXPECT_FALSE(kwin.kwin.script(QStringLiteral("pellmora")));
    ASSERT_TRUE(kwin.kwin.script(KWinScript::pluginName(first)));
    EXPECT_TRUE(kwin.kwin.script(KWinScript::pluginName(first))->running);

    // Loaded again (the start's first report went nowhere): the first load goes.
    ASSERT_TRUE(KWinScript::load(m_pellmora, reports, &error)) << error.toStdString();
    const QString second = KWinScript::currentLoad();
    EXPECT_NE(second, first);
    EXPECT_EQ(reports.expectedLoad(), second);
    EXPECT_TRUE(waitUntil([&] { return !kwin.kwin.script(KWinScript::pluginName(first)); }));
    EXPECT_TRUE(kwin.kwin.script(KWinScript::pluginName(second)));
    EXPECT_FALSE(QFile::exists(KWinScript::path(first)));

    // The live copy ends with its script loaded: the next report of that script has it go.
    ::close(live);
    QDBusConnection fromKWin(QStringLiteral("kwin-standin"));
    QDBusMessage report = focusCall(QStringLiteral("org.kde.kate"), {}, QStringLiteral("notes.txt"), 4321u);
    report << QStringLiteral("11ve");
    EXPECT_EQ(send(fromKWin, report), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitUntil([&] { return !kwin.kwin.script(QStringLiteral("pellmora-11ve")); }));
    EXPECT_FALSE(QFile::exists(KWinScript::path(QStringLiteral("11ve"))));
    EXPECT_TRUE(kwin.kwin.script(KWinScript::pluginName(second)));
    EXPECT_FALSE(reports.focused()); // and it said nothing
    kwin.quit();
    kwin.wait();
    KWinScript::unload(m_pellmora);
}

// Started again after another program loaded a script: the script left by the earlier run is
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
            kwin.kwin.load(KWinScript::pluginName(QStringLiteral("ear1ier")), KWinScript::path(QStringLiteral("ear1ier")));
            if (c.otherScript)
                kwin.kwin.load(QStringLiteral("other"), QStringLiteral("/elsewhere/other.js"));
            for (auto &s : kwin.kwin.scripts)
                s.running = true;
        }
        kwin.start();
        ASSERT_TRUE(waitUntil([&] { return kwin.ready.load(); }));
        ASSERT_TRUE(waitUntil([&] { return KWinScript::isKWinPresent(m_pellmora); }));
        ASSERT_TRUE(QDir().mkpath(KWinScript::folder()));
        QFile earlier(KWinScript::path(QStringLiteral("ear1ier")));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.close();
        QString error, load;
        EXPECT_TRUE(KWinScript::load(m_pellmora, &error, &load)) << error.toStdString();
        EXPECT_FALSE(kwin.kwin.script(KWinScript::pluginName(QStringLiteral("ear1ier"))));
        const auto ours = kwin.kwin.script(KWinScript::pluginName(load));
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
        KWinScript::unload(m_pellmora);
    }
}

} // namespace
