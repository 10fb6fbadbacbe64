// Debian's Chromium on the test's own desktop, with a private profile and pages served from
// 127.0.0.1, and the built program reading its session file: nothing before the user allows the
// browser in the Permissions tab; then each tab's address and title for the time it was in front;
// never an address from a private window. Screenshots of the Permissions tab and the Websites
// page, light and dark, go to build/browser-screens (or $PELLMORA_SCREENS/browser).
#include "support/RunningProgram.h"
#include "support/TestSupport.h"

#include "Core/Models.h"
#include "Storage/Database.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString chromiumID = QStringLiteral("org.chromium.Chromium");

bool waitFor(const std::function<bool()> &pred, int timeoutMs = 30000)
{
    return XvfbSession::waitFor(pred, timeoutMs);
}

// Serves a page per host name ("alpha.test" -> <title>Alpha</title>) on a free port of 127.0.0.1.
class PageServer {
public:
    PageServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PageServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p {m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            QByteArray request;
            char buffer[2048];
            while (!request.contains("\r\n\r\n") && request.size() < 16384) {
                pollfd c {client, POLLIN, 0};
                if (::poll(&c, 1, 2000) <= 0)
                    break;
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, n);
            }
            QByteArray host;
            for (const QByteArray &line : request.split('\n'))
                if (line.toLower().startsWith("host:"))
                    host = line.mid(5).trimmed().split(':').first();
            const bool page = request.startsWith("GET / ") && host.endsWith(".test");
            QByteArray name = host.left(host.indexOf('.'));
            if (!name.isEmpty())
                name[0] = char(QChar::toUpper(uint(name[0])));
            const QByteArray body = page ? "<html><head><title>" + name + "</title></head><body><h1>" + name
                    + "</h1></body></html>"
                                         : QByteArray("not here");
            const QByteArray answer = QByteArray(page ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n")
                + "Content-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\nConnection: close\r\n\r\n" + body;
            qsizetype sent = 0;
            while (sent < answer.size()) {
                const ssize_t n = ::write(client, answer.constData() + sent, size_t(answer.size() - sent));
                if (n <= 0)
                    break;
                sent += n;
            }
            ::close(client);
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// Chromium in a process group of its own, ended with the test whatever happens.
class Chromium {
public:
    Chromium(ProgramDesktop &desktop, quint16 port, const QStringList &urls)
    {
        QProcessEnvironment env = desktop.environment();
        // Its socket folder goes to the test's home, not to the machine's /tmp.
        const QString tmp = desktop.home() + QStringLiteral("/tmp");
        QDir().mkpath(tmp);
        env.insert(QStringLiteral("TMPDIR"), tmp);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        makeTestHelper(m_process);
        QStringList args {QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                          QStringLiteral("--disable-gpu"), QStringLiteral("--password-store=basic"),
                          QStringLiteral("--ozone-platform=x11"), QStringLiteral("--disable-background-networking"),
                          QStringLiteral("--disable-component-update"), QStringLiteral("--window-position=40,40"),
                          QStringLiteral("--window-size=1000,680"),
                          QStringLiteral("--host-resolver-rules=MAP *.test 127.0.0.1:%1").arg(port)};
        // The sandbox refuses to run as root (a container's CI user).
        if (::geteuid() == 0)
            args << QStringLiteral("--no-sandbox");
        m_process.start(QStringLiteral("chromium"), args + urls);
        m_process.waitForStarted(10000);
    }
    ~Chromium()
    {
        // Asked first, so that it ends its helpers itself; then the whole group goes.
        const qint64 group = m_process.processId();
        if (group > 1) {
            ::kill(pid_t(-group), SIGTERM);
            m_process.waitForFinished(5000);
        }
        endTestHelper(m_process);
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

QString screensFolder()
{
    const QString root = qEnvironmentVariableIsSet("PELLMORA_SCREENS") ? qEnvironmentVariable("PELLMORA_SCREENS")
                                                                       : QStringLiteral(PELLMORA_BINARY_DIR "/browser-screens");
    return root + QStringLiteral("/browser");
}

QList<ActivitySession> chromiumSessions(const QString &file)
{
    Database db(file);
    QList<ActivitySession> out;
    for (const ActivitySession &s : db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 60.0))
        if (s.bundleID == chromiumID)
            out << s;
    return out;
}

// The settings window from the activity panel's gear (it opens on the stored tab).
quint32 openSettings(ProgramDesktop &d, qint64 pid)
{
    QList<ProgramDesktop::Unmanaged> icons;
    if (!waitFor([&] { return !(icons = d.trayIconsOf(pid)).isEmpty(); }))
        return 0;
    if (!d.clickAt(icons.first(), 6, 6))
        return 0;
    ProgramDesktop::Unmanaged panel;
    waitFor([&] {
        ProgramDesktop::Unmanaged now;
        for (const ProgramDesktop::Unmanaged &w : d.visibleWindowsOf(pid))
            if (w.geometry.width() > 200)
                now = w;
        const bool steady = now.id != 0 && now.id == panel.id && now.geometry == panel.geometry;
        panel = now;
        if (!steady)
            QThread::msleep(150);
        return steady;
    });
    if (panel.id == 0 || !d.clickAt(panel, -67, -59))
        return 0;
    quint32 window = 0;
    waitFor([&] { return (window = d.windowOf(pid, [](const QString &t) { return t.endsWith(QStringLiteral("Permissions")); })) != 0; });
    return window;
}

// The dashboard from a second start of the program.
quint32 openDashboard(ProgramDesktop &d, qint64 pid)
{
    QProcess *second = d.launch({});
    if (!second || !second->waitForFinished(20000))
        return 0;
    quint32 window = 0;
    waitFor([&] { return (window = d.windowOf(pid, [](const QString &t) { return t.endsWith(QStringLiteral("— Pellmora")); })) != 0; });
    return window;
}

void shoot(ProgramDesktop &d, quint32 window, const QString &name)
{
    QThread::msleep(800);
    QDir().mkpath(screensFolder());
    EXPECT_TRUE(d.screenshot(screensFolder() + u'/' + name + QStringLiteral(".png"), window)) << name.toStdString();
}

const QByteArray config = "[General]\nhasOnboarded=true\ndashboardSection=websites\nsettingsTab=permissions\n";

} // namespace

TEST(ChromiumTabs, AllowedTabsAreRecordedWithAddressAndTitleAndPrivateOnesNever)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        << "Debian's chromium is missing: scripts/setup installs it";
    ProgramDesktop::Options options;
    options.config = config;
    ProgramDesktop d(options);
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    PageServer server;
    ASSERT_NE(server.port(), 0);

    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const qint64 pid = program->processId();

    Chromium chromium(d, server.port(),
                      {QStringLiteral("http://alpha.test/"), QStringLiteral("http://beta.test/"), QStringLiteral("http://gamma.test/")});
    quint32 browser = 0;
    ASSERT_TRUE(waitFor([&] {
        return (browser = d.windowTitled([](const QString &t) { return t == QStringLiteral("Alpha - Chromium"); })) != 0;
    }, 60000)) << "Chromium did not show its first tab; windows: " << d.windowTitles().join(", ").toStdString();

    // Not allowed yet: the browser is followed by title only.
    ASSERT_TRUE(d.activate(browser));
    QThread::msleep(3000);

    // --- "Allow" in the Permissions tab.
    const quint32 settings = openSettings(d, pid);
    ASSERT_NE(settings, 0u) << "the settings window did not open on Permissions";
    ASSERT_TRUE(waitFor([&] { return d.activeWindow() == settings; }));
    shoot(d, settings, QStringLiteral("permissions-before-light"));
    ASSERT_TRUE(d.click(settings, -75, 216)); // the Chromium row's "Allow"
    ASSERT_TRUE(waitFor([&] {
        return d.setting(QStringLiteral("browserAccess/") + chromiumID).toString() == QStringLiteral("allowed");
    }, 10000)) << "Allow did not allow";
    shoot(d, settings, QStringLiteral("permissions-allowed-light"));
    d.key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(waitFor([&] { return d.windowOf(pid, [](const QString &t) { return t.endsWith(QStringLiteral("Permissions")); }) == 0; }));

    // --- Each tab in front for a while, switched with the keyboard.
    ASSERT_TRUE(d.activate(browser));
    for (const char *page : {"Alpha", "Beta", "Gamma", "Alpha"}) {
        const QString key = QStringLiteral("ctrl+%1").arg(page == QStringLiteral("Beta") ? 2 : page == QStringLiteral("Gamma") ? 3 : 1);
        ASSERT_TRUE(d.key(key));
        const QString title = QString::fromLatin1(page) + QStringLiteral(" - Chromium");
        ASSERT_TRUE(waitFor([&] { return d.title(browser) == title; }, 10000)) << page;
        QThread::msleep(7000); // the browser writes within seconds; the address then joins the session
    }

    // --- A private window: its page is never written, and no address is recorded for it.
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+shift+n")));
    quint32 privateWindow = 0;
    ASSERT_TRUE(waitFor([&] {
        privateWindow = d.activeWindow();
        return privateWindow != 0 && privateWindow != browser && d.title(privateWindow).endsWith(QStringLiteral("Chromium"));
    }, 20000));
    QThread::msleep(1000);
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+l")));
    ASSERT_TRUE(d.type(QStringLiteral("http://secret.test/")));
    ASSERT_TRUE(d.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitFor([&] { return d.title(privateWindow) == QStringLiteral("Secret - Chromium"); }, 15000))
        << d.title(privateWindow).toStdString();
    QThread::msleep(7000);

    // The program writes what is open when it ends.
    ASSERT_TRUE(ProgramDesktop::terminate(*program));
    const QList<ActivitySession> sessions = chromiumSessions(d.dataFile());
    QMap<QString, double> seconds;
    for (const ActivitySession &s : sessions) {
        EXPECT_FALSE(s.url && s.url->contains(QStringLiteral("secret"))) << "a private page's address was recorded";
        if (s.url)
            seconds[s.title + u' ' + *s.url] += s.end - s.start;
    }
    // Seven seconds in front, less the browser's delay in writing its session, which a loaded
    // machine stretches.
    for (const char *page : {"Alpha http://alpha.test/", "Beta http://beta.test/", "Gamma http://gamma.test/"})
        EXPECT_GE(seconds.value(QString::fromLatin1(page)), 2.5) << page << "; recorded: "
                                                                  << QStringList(seconds.keys()).join(", ").toStdString();

    // --- The Websites page lists the domains.
    QProcess *again = d.launch();
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const quint32 dashboard = openDashboard(d, again->processId());
    ASSERT_NE(dashboard, 0u);
    EXPECT_TRUE(d.title(dashboard).startsWith(QStringLiteral("Websites"))) << d.title(dashboard).toStdString();
    shoot(d, dashboard, QStringLiteral("websites-light"));
    EXPECT_TRUE(ProgramDesktop::terminate(*again));

    // --- The same pages in dark, from a copy of this home's data on a desktop that prefers dark.
    ProgramDesktop::Options darkOptions;
    darkOptions.config = config + "browserAccess\\" + chromiumID.toLatin1() + "=allowed\n";
    darkOptions.colorScheme = 1;
    ProgramDesktop dark(darkOptions);
    ASSERT_TRUE(dark.isReady()) << dark.error().toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(dark.dataFile()).path()));
    ASSERT_TRUE(QFile::copy(d.dataFile(), dark.dataFile()));
    QProcess *darkProgram = dark.launch();
    ASSERT_TRUE(darkProgram);
    ASSERT_TRUE(waitFor([&] { return dark.nameOwned(); }));
    const quint32 darkDashboard = openDashboard(dark, darkProgram->processId());
    ASSERT_NE(darkDashboard, 0u);
    shoot(dark, darkDashboard, QStringLiteral("websites-dark"));
    dark.key(QStringLiteral("ctrl+w"));
    const quint32 darkSettings = openSettings(dark, darkProgram->processId());
    ASSERT_NE(darkSettings, 0u);
    shoot(dark, darkSettings, QStringLiteral("permissions-dark"));
    EXPECT_TRUE(ProgramDesktop::terminate(*darkProgram));
}
