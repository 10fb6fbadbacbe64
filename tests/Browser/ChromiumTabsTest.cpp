// Debian's Chromium on the test's own desktop, with a private profile and pages served from
// 127.0.0.1, and the built program reading its session file: nothing before the user allows the
// browser in the Permissions tab; then each tab's address and title for the time it was in front;
// never an address from a private window. Then scenarios with a record of what was in front when:
// private windows beside a normal one visible, minimized and closed, fast tab switches, a page
// that changes its address itself, two profiles, a killed browser started again. Screenshots of
// the Permissions tab and the Websites and YouTube pages go to build/browser-screens (or
// $PELLMORA_SCREENS/browser).
#include "support/RunningProgram.h"
#include "support/TestSupport.h"

#include "Core/Models.h"
#include "Platform/X11Connection.h"
#include "Storage/Database.h"

#include <QDir>
#include <QDateTime>
#include <QFileInfo>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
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
            // video.test changes its address itself ("n" pushes the next video), as video sites do.
            const bool video = host == "video.test";
            const bool known = page || (video && request.startsWith("GET /watch?v="));
            if (video)
                name = "First video";
            const QByteArray script = video
                ? "<script>document.addEventListener('keydown', e => { if (e.key === 'n') {"
                  " history.pushState({}, '', '/watch?v=2'); document.title = 'Second video'; } });</script>"
                : QByteArray();
            const QByteArray body = known ? "<html><head><title>" + name + "</title>" + script + "</head><body><h1>" + name
                    + "</h1></body></html>"
                                          : QByteArray("not here");
            const QByteArray answer = QByteArray(known ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n")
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
    Chromium(ProgramDesktop &desktop, quint16 port, const QStringList &urls, const QStringList &extra = {})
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
        m_process.start(QStringLiteral("chromium"), args + extra + urls);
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
    // A crash: the whole browser killed at once, as by the kernel's out-of-memory killer.
    void kill()
    {
        const qint64 group = m_process.processId();
        if (group > 1)
            ::kill(pid_t(-group), SIGKILL);
        m_process.waitForFinished(10000);
    }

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
    const ProgramDesktop::Unmanaged panel = d.openPanelOf(pid, 30000);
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

// ---- Scenarios with a record of what was in front when ----

namespace {

// What was in front, and from when to when (wall-clock seconds, as the database keeps them).
struct FrontRecord {
    struct Span {
        double from = 0, to = -1;
        QString url;            // the page's address; empty for a private window
        bool mayLackAddress = false; // the browser wrote nothing that could tell (the restore bubble)
        bool changing = false;  // a window opening or closing: what is in front is not known
    };
    QList<Span> spans;
    static double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }
    void page(const QString &url, bool mayLackAddress = false)
    {
        end();
        spans << Span {now(), -1, url, mayLackAddress};
    }
    void privateWindow() { page(QString()); }
    void changing()
    {
        end();
        spans << Span {now(), -1, QString(), true, true};
    }
    void end()
    {
        if (!spans.isEmpty() && spans.last().to < 0)
            spans.last().to = now();
    }
};

// The promises: nothing of a private window stored, no second stored with another page's address
// (a tick is 2 s, so a session's ends may lie that much, and a busy machine's delay, past the
// change), and every normal page in front long enough has its address.
void expectRecordHolds(const QList<ActivitySession> &all, const FrontRecord &record, const QStringList &secrets,
                       double longEnough = 6.0)
{
    constexpr double slack = 4.0;
    for (const ActivitySession &s : all)
        for (const QString &secret : secrets) {
            EXPECT_FALSE(s.title.contains(secret, Qt::CaseInsensitive)) << "a private title was stored: " << s.title.toStdString();
            EXPECT_FALSE(s.url && s.url->contains(secret, Qt::CaseInsensitive)) << "a private address was stored";
        }
    QStringList stored;
    for (const ActivitySession &s : all)
        if (s.bundleID == chromiumID)
            stored << QStringLiteral("%1-%2 %3 %4").arg(s.start.secondsSince1970() - record.spans.first().from, 0, 'f', 1)
                          .arg(s.end.secondsSince1970() - record.spans.first().from, 0, 'f', 1)
                          .arg(s.title, s.url.value_or(QStringLiteral("-")));
    QStringList front;
    for (const FrontRecord::Span &span : record.spans)
        front << QStringLiteral("%1-%2 %3").arg(span.from - record.spans.first().from, 0, 'f', 1)
                     .arg(span.to - record.spans.first().from, 0, 'f', 1)
                     .arg(span.changing ? QStringLiteral("(changing)") : span.url.isEmpty() ? QStringLiteral("(private)") : span.url);
    const std::string both = "\nstored:\n" + stored.join('\n').toStdString() + "\nin front:\n" + front.join('\n').toStdString();
    for (const ActivitySession &s : all) {
        if (s.bundleID != chromiumID || !s.url)
            continue;
        const double from = s.start.secondsSince1970() + 0.5, to = s.end.secondsSince1970() - slack;
        for (const FrontRecord::Span &span : record.spans)
            if (!span.changing && std::min(to, span.to) - std::max(from, span.from) > 0) {
                EXPECT_EQ(*s.url, span.url) << "seconds stored with another page's address: " << s.title.toStdString() << both;
            }
    }
    for (const FrontRecord::Span &span : record.spans) {
        if (span.url.isEmpty() || span.mayLackAddress || span.to - span.from < longEnough)
            continue;
        bool found = false;
        for (const ActivitySession &s : all)
            found = found
                || (s.url == span.url && s.start.secondsSince1970() < span.to && s.end.secondsSince1970() > span.from);
        EXPECT_TRUE(found) << span.url.toStdString() << " in front for " << span.to - span.from << " s has no address" << both;
    }
}

const QByteArray allowedConfig = config + "browserAccess\\" + chromiumID.toLatin1() + "=allowed\n";

QString titleOf(ProgramDesktop &d, quint32 window)
{
    return d.title(window);
}

// Waits for the window to show a page title, then keeps it in front for `seconds`.
bool hold(ProgramDesktop &d, quint32 window, const QString &title, int seconds)
{
    if (!waitFor([&] { return titleOf(d, window) == title + QStringLiteral(" - Chromium"); }, 20000))
        return false;
    QThread::msleep(unsigned(seconds) * 1000);
    return true;
}

quint32 newActiveWindow(ProgramDesktop &d, const QList<quint32> &known)
{
    quint32 window = 0;
    waitFor([&] {
        window = d.activeWindow();
        return window != 0 && !known.contains(window) && d.title(window).endsWith(QStringLiteral("Chromium"));
    }, 20000);
    return window;
}

bool openAddress(ProgramDesktop &d, const QString &url)
{
    return d.key(QStringLiteral("ctrl+l")) && d.type(url) && d.key(QStringLiteral("Return"));
}

// The browser's window showing the page `title`; 0 when none does within a minute.
quint32 windowShowing(ProgramDesktop &d, const QString &title)
{
    quint32 w = 0;
    waitFor([&] { return (w = d.windowTitled([&](const QString &t) { return t == title + QStringLiteral(" - Chromium"); })) != 0; }, 60000);
    return w;
}

// Types an address into a new window once its new tab page shows (keys sent earlier may go
// nowhere), and again while its page `title` does not show; false when the keys were not sent.
bool openInNewWindow(ProgramDesktop &d, quint32 window, const QString &url, const QString &title)
{
    const QString shown = title + QStringLiteral(" - Chromium");
    waitFor([&] { return d.title(window).startsWith(QStringLiteral("New Tab")); }, 15000);
    for (int attempt = 0; attempt < 3 && d.title(window) != shown; ++attempt) {
        if (!openAddress(d, url))
            return false;
        waitFor([&] { return d.title(window) == shown; }, 10000);
    }
    return true;
}

// What the program stored (it has ended) against the record.
void expectStoredRecordHolds(ProgramDesktop &d, const FrontRecord &record, const QStringList &secrets)
{
    Database db(d.dataFile());
    expectRecordHolds(db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 60.0), record, secrets);
}

// The browser allowed, on a screen where two windows stand side by side, and the pages served.
class ChromiumScenarios : public ::testing::Test {
protected:
    static ProgramDesktop::Options desktop()
    {
        ProgramDesktop::Options options;
        options.config = allowedConfig;
        options.screen = QStringLiteral("1600x1000x24");
        return options;
    }
    void SetUp() override
    {
        if (!d.isReady())
            GTEST_SKIP() << d.error().toStdString();
        ASSERT_NE(server.port(), 0);
    }

    ProgramDesktop d {desktop()};
    PageServer server;
};

} // namespace

// One window of normal tabs, switched fast and slowly; a page that changes its address itself; a
// private window in front of the normal one visible, minimized and closed; a new normal window.
TEST_F(ChromiumScenarios, PrivateWindowsInPageNavigationsAndFastSwitching)
{
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));

    QStringList urls {QStringLiteral("http://alpha.test/"), QStringLiteral("http://video.test/watch?v=1")};
    for (int i = 1; i <= 6; ++i)
        urls << QStringLiteral("http://p%1.test/").arg(i);
    Chromium chromium(d, server.port(), urls);
    const quint32 normal = windowShowing(d, QStringLiteral("Alpha"));
    ASSERT_NE(normal, 0u) << d.windowTitles().join(", ").toStdString();
    ASSERT_TRUE(d.activate(normal));
    // The record starts once the browser has written its first session file: before it, nothing
    // can tell the window's address, and a loaded machine delays that first write by seconds.
    const QDir sessions(d.home() + QStringLiteral("/config/chromium/Default/Sessions"));
    ASSERT_TRUE(waitFor([&] { return !sessions.entryList({QStringLiteral("Session_*")}, QDir::Files).isEmpty(); }, 60000))
        << "Chromium wrote no session file";
    FrontRecord record;
    record.page(QStringLiteral("http://alpha.test/"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("Alpha"), 7));

    // Fast and slow tab switches (Ctrl+3 is p1 ...).
    const QList<std::pair<int, int>> switches = {{3, 1}, {4, 1}, {5, 7}, {6, 1}, {7, 7}, {8, 2}, {3, 7}};
    for (const auto &[tab, seconds] : switches) {
        ASSERT_TRUE(d.key(QStringLiteral("ctrl+%1").arg(tab)));
        record.page(QStringLiteral("http://p%1.test/").arg(tab - 2));
        ASSERT_TRUE(hold(d, normal, QStringLiteral("P%1").arg(tab - 2), seconds)) << tab;
    }

    // The video page moves to its next video by itself.
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+2")));
    record.page(QStringLiteral("http://video.test/watch?v=1"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("First video"), 7));
    ASSERT_TRUE(d.key(QStringLiteral("n")));
    record.page(QStringLiteral("http://video.test/watch?v=2"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("Second video"), 8));
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+1")));
    record.page(QStringLiteral("http://alpha.test/"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("Alpha"), 6));

    // A private window in front of the visible normal one (it opens at the same place).
    record.changing();
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+shift+n")));
    const quint32 secret = newActiveWindow(d, {normal});
    ASSERT_NE(secret, 0u);
    record.privateWindow();
    ASSERT_TRUE(openAddress(d, QStringLiteral("http://secret.test/")));
    ASSERT_TRUE(hold(d, secret, QStringLiteral("Secret"), 8));
    // Back to the normal window, which the browser's log already holds as its active one.
    ASSERT_TRUE(d.activate(normal));
    record.page(QStringLiteral("http://alpha.test/"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("Alpha"), 7));
    // The normal window minimized.
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow();
    d.xdotoolLines({QStringLiteral("windowminimize"), QString::number(normal)});
    QThread::msleep(8000);
    // The normal window back, then closed: the private one stays.
    ASSERT_TRUE(d.activate(normal));
    record.page(QStringLiteral("http://alpha.test/"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("Alpha"), 7));
    record.changing();
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+shift+w")));
    ASSERT_TRUE(waitFor([&] { return d.title(normal).isEmpty(); }, 20000));
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow();
    QThread::msleep(8000);
    // A new normal window, opened from the private one.
    record.changing();
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+n")));
    const quint32 fresh = newActiveWindow(d, {normal, secret});
    ASSERT_NE(fresh, 0u);
    ASSERT_TRUE(openInNewWindow(d, fresh, QStringLiteral("http://beta.test/"), QStringLiteral("Beta")));
    record.page(QStringLiteral("http://beta.test/"));
    // The browser has been seen to write a new window's first typed address some six seconds late.
    ASSERT_TRUE(hold(d, fresh, QStringLiteral("Beta"), 12));
    record.end();

    ASSERT_TRUE(ProgramDesktop::terminate(*program));
    expectStoredRecordHolds(d, record, {QStringLiteral("secret")});

    // The Websites and YouTube pages after all this.
    QProcess *again = d.launch();
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const quint32 dashboard = openDashboard(d, again->processId());
    ASSERT_NE(dashboard, 0u);
    shoot(d, dashboard, QStringLiteral("scenarios-websites-light"));
    d.key(QStringLiteral("ctrl+w"));
    EXPECT_TRUE(ProgramDesktop::terminate(*again));
    {
        QSettings stored(d.configFile(), QSettings::IniFormat);
        stored.setValue(QStringLiteral("dashboardSection"), QStringLiteral("youtube"));
    }
    QProcess *third = d.launch();
    ASSERT_TRUE(third);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const quint32 videos = openDashboard(d, third->processId());
    ASSERT_NE(videos, 0u);
    shoot(d, videos, QStringLiteral("scenarios-youtube-light"));
    EXPECT_TRUE(ProgramDesktop::terminate(*third));
}

namespace {

// Whether the window manager has a window maximized both ways.
bool isMaximized(quint32 window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")});
    if (!xprop.waitForFinished(5000))
        return false;
    const QString state = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    return state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT")) && state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

// Asks the window manager to maximize a window, as its title bar's button does.
bool maximize(quint32 window)
{
    const std::unique_ptr<X11Connection> x = X11Connection::open();
    if (!x)
        return false;
    const auto intern = [&](const char *name) {
        const auto cookie = xcb_intern_atom(x->raw(), 0, uint16_t(qstrlen(name)), name);
        auto *reply = static_cast<xcb_intern_atom_reply_t *>(x->waitReply(cookie.sequence));
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    };
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = intern("_NET_WM_STATE");
    event.data.data32[0] = 1; // add
    event.data.data32[1] = intern("_NET_WM_STATE_MAXIMIZED_VERT");
    event.data.data32[2] = intern("_NET_WM_STATE_MAXIMIZED_HORZ");
    event.data.data32[3] = 2; // a pager, acting for the user
    xcb_send_event(x->raw(), 0, x->root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(x->raw());
    return !x->hasError();
}

} // namespace

// Two maximized windows, a normal and a private one, stand at the same place. The program starts
// after the browser, with the private window in front; a short visit to the normal window makes
// the browser write an activation when the private one is in front again. Nothing of the private
// window may be stored, and the normal window keeps its own address.
TEST_F(ChromiumScenarios, TwoMaximizedWindowsNormalAndPrivateWithTheProgramStartedAfter)
{

    Chromium chromium(d, server.port(), {QStringLiteral("http://docs.test/")});
    const quint32 normal = windowShowing(d, QStringLiteral("Docs"));
    ASSERT_NE(normal, 0u) << d.windowTitles().join(", ").toStdString();
    ASSERT_TRUE(d.activate(normal));
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+shift+n")));
    const quint32 secret = newActiveWindow(d, {normal});
    ASSERT_NE(secret, 0u);
    QThread::msleep(1000);
    ASSERT_TRUE(openAddress(d, QStringLiteral("http://secret.test/")));
    ASSERT_TRUE(waitFor([&] { return d.title(secret) == QStringLiteral("Secret - Chromium"); }, 15000)) << d.title(secret).toStdString();
    // Asked again while not done: a loaded window manager may take a window's first request
    // before the browser has mapped it for good.
    ASSERT_TRUE(waitFor([&] {
        bool both = true;
        for (const quint32 window : {normal, secret})
            if (!isMaximized(window)) {
                maximize(window);
                both = false;
            }
        if (!both)
            QThread::msleep(500);
        return both;
    }, 30000)) << "the windows are not both maximized";
    // The browser has written all it owes before the program starts.
    QThread::msleep(4000);

    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    ASSERT_TRUE(d.activate(secret));
    FrontRecord record;
    record.privateWindow();
    QThread::msleep(8000);
    // The normal window for a moment: the browser writes its activation once the private one is back.
    ASSERT_TRUE(d.activate(normal));
    record.page(QStringLiteral("http://docs.test/"), true);
    QThread::msleep(1400);
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow();
    QThread::msleep(14000);
    // A stay in the normal window.
    ASSERT_TRUE(d.activate(normal));
    record.page(QStringLiteral("http://docs.test/"));
    QThread::msleep(10000);
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow();
    QThread::msleep(10000);
    record.end();

    ASSERT_TRUE(ProgramDesktop::terminate(*program));
    expectStoredRecordHolds(d, record, {QStringLiteral("secret")});
}

// Two profiles of one browser (each alone, both, one started again), then the browser killed and
// started again with "Restore pages?" waiting: the file of the killed run answers nothing, until a
// new window makes the browser write a new file.
TEST_F(ChromiumScenarios, TwoProfilesAndACrashedBrowser)
{
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    FrontRecord record;
    {
        // The second profile alone first.
        Chromium work(d, server.port(), {QStringLiteral("http://work.test/")}, {QStringLiteral("--profile-directory=Profile 2")});
        const quint32 w = windowShowing(d, QStringLiteral("Work"));
        ASSERT_NE(w, 0u) << d.windowTitles().join(", ").toStdString();
        ASSERT_TRUE(d.activate(w));
        record.page(QStringLiteral("http://work.test/"));
        ASSERT_TRUE(hold(d, w, QStringLiteral("Work"), 8));
        // The default profile joins it (the same browser process opens its window).
        record.changing();
        Chromium home(d, server.port(), {QStringLiteral("http://alpha.test/")}, {QStringLiteral("--profile-directory=Default")});
        const quint32 a = windowShowing(d, QStringLiteral("Alpha"));
        ASSERT_NE(a, 0u);
        ASSERT_TRUE(d.activate(a));
        record.page(QStringLiteral("http://alpha.test/"));
        ASSERT_TRUE(hold(d, a, QStringLiteral("Alpha"), 8));
        ASSERT_TRUE(d.activate(w));
        record.page(QStringLiteral("http://work.test/"));
        ASSERT_TRUE(hold(d, w, QStringLiteral("Work"), 7));
        // The default profile's window closed, then the profile opened again.
        ASSERT_TRUE(d.activate(a));
        record.page(QStringLiteral("http://alpha.test/"));
        ASSERT_TRUE(hold(d, a, QStringLiteral("Alpha"), 3));
        record.changing();
        ASSERT_TRUE(d.key(QStringLiteral("ctrl+shift+w")));
        ASSERT_TRUE(waitFor([&] { return d.title(a).isEmpty(); }, 20000));
        ASSERT_TRUE(d.activate(w));
        record.page(QStringLiteral("http://work.test/"));
        ASSERT_TRUE(hold(d, w, QStringLiteral("Work"), 7));
        record.changing();
        Chromium again(d, server.port(), {QStringLiteral("http://gamma.test/")}, {QStringLiteral("--profile-directory=Default")});
        const quint32 g = windowShowing(d, QStringLiteral("Gamma"));
        ASSERT_NE(g, 0u);
        const QDateTime activated = QDateTime::currentDateTime();
        ASSERT_TRUE(d.activate(g));
        // A profile opened again in a running browser: its window is known once the profile's
        // session file says it was activated, which a loaded machine writes seconds late. The
        // stay is counted from that write.
        const QDir defaultSessions(d.home() + QStringLiteral("/config/chromium/Default/Sessions"));
        EXPECT_TRUE(waitFor([&] {
            for (const QFileInfo &file : defaultSessions.entryInfoList({QStringLiteral("Session_*")}, QDir::Files))
                if (file.lastModified() > activated)
                    return true;
            return false;
        }, 30000)) << "the profile's session file was not written";
        record.page(QStringLiteral("http://gamma.test/"));
        ASSERT_TRUE(hold(d, g, QStringLiteral("Gamma"), 8));
        // The browser killed.
        record.changing();
        work.kill();
        ASSERT_TRUE(waitFor([&] { return d.windowTitled([](const QString &t) { return t.endsWith(QStringLiteral("Chromium")); }) == 0; }, 20000));
    }
    // Started again: "Restore pages?" waits, and the browser writes no session file until it is
    // answered; the page shown meanwhile is not told from a private one.
    record.changing();
    Chromium restarted(d, server.port(), {QStringLiteral("http://delta.test/")}, {QStringLiteral("--profile-directory=Default")});
    const quint32 delta = windowShowing(d, QStringLiteral("Delta"));
    ASSERT_NE(delta, 0u) << d.windowTitles().join(", ").toStdString();
    ASSERT_TRUE(d.activate(delta));
    record.page(QStringLiteral("http://delta.test/"), true);
    ASSERT_TRUE(hold(d, delta, QStringLiteral("Delta"), 8));
    // A new window makes the browser write its new file, and its windows are told from private
    // ones again: the new one at once unless another window in front moments before stands at its
    // place, the first one at its next activation.
    record.changing();
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+n")));
    const quint32 fresh = newActiveWindow(d, {delta});
    ASSERT_NE(fresh, 0u);
    ASSERT_TRUE(openInNewWindow(d, fresh, QStringLiteral("http://epsilon.test/"), QStringLiteral("Epsilon")));
    record.page(QStringLiteral("http://epsilon.test/"), true);
    ASSERT_TRUE(hold(d, fresh, QStringLiteral("Epsilon"), 8));
    ASSERT_TRUE(d.activate(delta));
    record.page(QStringLiteral("http://delta.test/"));
    ASSERT_TRUE(hold(d, delta, QStringLiteral("Delta"), 8));
    ASSERT_TRUE(d.activate(fresh));
    record.page(QStringLiteral("http://epsilon.test/"));
    ASSERT_TRUE(hold(d, fresh, QStringLiteral("Epsilon"), 8));
    record.end();

    ASSERT_TRUE(ProgramDesktop::terminate(*program));
    expectStoredRecordHolds(d, record, {});
}
