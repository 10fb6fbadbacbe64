// What the Chromium tests share: Debian's Chromium on the test's own desktop with a private
// profile, pages served from 127.0.0.1 under .test names, the program's settings and panels, and a
// record of what was in front when, held against what the program stored.
#pragma once

#include "support/RunningProgram.h"
#include "support/TestSupport.h"

#include "Core/Models.h"
#include "Platform/SnssReader.h"
#include "Platform/X11Connection.h"
#include "Storage/Database.h"

#include <QDir>
#include <QDirIterator>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pellmora::test::chromium {

inline const QString chromiumID = QStringLiteral("org.chromium.Chromium");

inline bool waitFor(const std::function<bool()> &pred, int timeoutMs = 30000)
{
    return XvfbSession::waitFor(pred, timeoutMs);
}

// Serves a page per host name ("alpha.test" or "alpha.example.test/?a" -> <title>Alpha</title>;
// "secret..." -> "Secret diary"; "slow..." 12 s late; "webmail.test" -> "Inbox – Mail") on a free
// port of 127.0.0.1.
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
        for (std::thread &client : m_clients)
            client.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    // Each connection is answered on a thread of its own: a connection the browser opened ahead
    // and sends nothing on holds up no other.
    void serve()
    {
        while (!m_stop) {
            pollfd p {m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                m_clients.emplace_back([this, client] { answer(client); });
        }
    }
    void answer(int client)
    {
        QByteArray request;
        char buffer[2048];
        while (!request.contains("\r\n\r\n") && request.size() < 16384 && !m_stop) {
            pollfd c {client, POLLIN, 0};
            const int ready = ::poll(&c, 1, 100);
            if (ready == 0)
                continue;
            if (ready < 0)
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
        const bool page = (request.startsWith("GET / ") || request.startsWith("GET /?")) && host.endsWith(".test");
        QByteArray name = host.left(host.indexOf('.'));
        if (!name.isEmpty())
            name[0] = char(QChar::toUpper(uint(name[0])));
        if (name == "Secret")
            name = "Secret diary";
        // video.test changes its address itself ("n" pushes the next video), as video sites do.
        const bool video = host == "video.test";
        const bool known = page || (video && request.startsWith("GET /watch?v="));
        if (video)
            name = "First video";
        QByteArray script = video
            ? "<script>document.addEventListener('keydown', e => { if (e.key === 'n') {"
              " history.pushState({}, '', '/watch?v=2'); document.title = 'Second video'; } });</script>"
            : QByteArray();
        // webmail.test is an inbox; with "draft=N" in its address it opens a draft N seconds
        // after it loaded, changing its title in place, as web mail does.
        if (host == "webmail.test") {
            name = "Inbox &#8211; Mail";
            const QByteArray target = request.left(request.indexOf('\r'));
            const qsizetype draft = target.indexOf("draft=");
            if (draft >= 0)
                script = "<script>setTimeout(() => { document.title = 'New message \\u2013 Mail'; }, "
                    + QByteArray::number(target.mid(draft + 6).split(' ').first().split('&').first().toInt() * 1000)
                    + ");</script>";
        }
        const QByteArray body = known ? "<html><head><meta charset=\"utf-8\"><title>" + name + "</title>" + script
                + "</head><body><h1>" + name + "</h1></body></html>"
                                      : QByteArray("not here");
        const QByteArray reply = QByteArray(known ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n")
            + "Content-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        // "slow..." answers after a busy machine's while.
        if (host.startsWith("slow"))
            for (int i = 0; i < slowMs / 100 && !m_stop; ++i)
                QThread::msleep(100);
        send(client, reply);
    }
    static void send(int client, const QByteArray &answer)
    {
        qsizetype sent = 0;
        while (sent < answer.size()) {
            // A browser that gave up on the connection is no signal to end the test.
            const ssize_t n = ::send(client, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        ::close(client);
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
    std::vector<std::thread> m_clients; // of the serving thread until it ended
    static constexpr int slowMs = 12000;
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

inline QString screensFolder()
{
    const QString root = qEnvironmentVariableIsSet("PELLMORA_SCREENS") ? qEnvironmentVariable("PELLMORA_SCREENS")
                                                                       : QStringLiteral(PELLMORA_BINARY_DIR "/browser-screens");
    return root + QStringLiteral("/browser");
}

inline QList<ActivitySession> chromiumSessions(const QString &file)
{
    Database db(file);
    QList<ActivitySession> out;
    for (const ActivitySession &s : db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 86400.0))
        if (s.bundleID == chromiumID)
            out << s;
    return out;
}

// The settings window from the activity panel's gear (it opens on the stored tab).
inline quint32 openSettings(ProgramDesktop &d, qint64 pid)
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
inline quint32 openDashboard(ProgramDesktop &d, qint64 pid)
{
    QProcess *second = d.launch({});
    if (!second || !second->waitForFinished(20000))
        return 0;
    quint32 window = 0;
    waitFor([&] { return (window = d.windowOf(pid, [](const QString &t) { return t.endsWith(QStringLiteral("— Pellmora")); })) != 0; });
    return window;
}

inline void shoot(ProgramDesktop &d, quint32 window, const QString &name)
{
    QThread::msleep(800);
    QDir().mkpath(screensFolder());
    EXPECT_TRUE(d.screenshot(screensFolder() + u'/' + name + QStringLiteral(".png"), window)) << name.toStdString();
}

inline const QByteArray config = "[General]\nhasOnboarded=true\ndashboardSection=websites\nsettingsTab=permissions\n";

// What was in front, and from when to when (wall-clock seconds, as the database keeps them).
struct FrontRecord {
    struct Span {
        double from = 0, to = -1;
        QString url;            // the page's address; empty for a private window
        bool mayLackAddress = false; // the browser wrote nothing that could tell (the restore bubble)
        bool changing = false;  // a window opening or closing: what is in front is not known
        quint32 window = 0;     // the window in front, when the test follows it by its id
        bool elsewhere = false; // another program's window: nothing of the browser is in front
        QString shown() const
        {
            return changing ? QStringLiteral("(changing)")
                : elsewhere ? QStringLiteral("(another program)")
                : url.isEmpty() ? QStringLiteral("(private)")
                                : url;
        }
    };
    QList<Span> spans;
    // Seconds the program's wall clock runs ahead of the test's (a pause's time let pass at once).
    double shift = 0;
    double now() const { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + shift; }
    void page(const QString &url, bool mayLackAddress = false)
    {
        end();
        spans << Span {now(), -1, url, mayLackAddress};
    }
    void privateWindow(quint32 window = 0)
    {
        page(QString());
        spans.last().window = window;
    }
    void otherProgram(quint32 window)
    {
        privateWindow(window);
        spans.last().elsewhere = true;
    }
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
inline void expectRecordHolds(const QList<ActivitySession> &all, const FrontRecord &record, const QStringList &secrets,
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
                     .arg(span.shown());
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

inline const QByteArray allowedConfig = config + "browserAccess\\" + chromiumID.toLatin1() + "=allowed\n";

inline QString titleOf(ProgramDesktop &d, quint32 window)
{
    return d.title(window);
}

// Waits for the window to show a page title, then keeps it in front for `seconds`.
inline bool hold(ProgramDesktop &d, quint32 window, const QString &title, int seconds)
{
    if (!waitFor([&] { return titleOf(d, window) == title + QStringLiteral(" - Chromium"); }, 20000))
        return false;
    QThread::msleep(unsigned(seconds) * 1000);
    return true;
}

inline quint32 newActiveWindow(ProgramDesktop &d, const QList<quint32> &known)
{
    quint32 window = 0;
    waitFor([&] {
        window = d.activeWindow();
        return window != 0 && !known.contains(window) && d.title(window).endsWith(QStringLiteral("Chromium"));
    }, 20000);
    return window;
}

inline bool openAddress(ProgramDesktop &d, const QString &url)
{
    return d.key(QStringLiteral("ctrl+l")) && d.type(url) && d.key(QStringLiteral("Return"));
}

// The browser's window showing the page `title`; 0 when none does within a minute.
inline quint32 windowShowing(ProgramDesktop &d, const QString &title)
{
    quint32 w = 0;
    waitFor([&] { return (w = d.windowTitled([&](const QString &t) { return t == title + QStringLiteral(" - Chromium"); })) != 0; }, 60000);
    return w;
}

// Types an address into a new window once its new tab page shows (keys sent earlier may go
// nowhere), and again while its page `title` does not show; false when the keys were not sent.
inline bool openInNewWindow(ProgramDesktop &d, quint32 window, const QString &url, const QString &title)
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

// The seconds normal pages were in front with no stored row of their address over them (what
// caution costs), and the seconds they were in front.
inline std::pair<double, double> secondsWithoutAddress(const QList<ActivitySession> &all, const FrontRecord &record)
{
    double missing = 0, total = 0;
    for (const FrontRecord::Span &span : record.spans) {
        if (span.url.isEmpty() || span.changing || span.to <= span.from)
            continue;
        total += span.to - span.from;
        double covered = 0;
        for (const ActivitySession &s : all)
            if (s.bundleID == chromiumID && s.url == span.url)
                covered += std::max(0.0, std::min(span.to, s.end.secondsSince1970()) - std::max(span.from, s.start.secondsSince1970()));
        missing += std::max(0.0, span.to - span.from - covered);
    }
    return {missing, total};
}

// What the program stored (it has ended) against the record; the cost of caution is printed.
inline void expectStoredRecordHolds(ProgramDesktop &d, const FrontRecord &record, const QStringList &secrets)
{
    Database db(d.dataFile());
    const QList<ActivitySession> all = db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 86400.0);
    expectRecordHolds(all, record, secrets);
    const auto [missing, total] = secondsWithoutAddress(all, record);
    std::printf("normal pages in front: %.1f s, without their address: %.1f s\n", total, missing);
    if (qEnvironmentVariableIsSet("PELLMORA_TEST_RECORD")) {
        for (const ActivitySession &s : all)
            if (s.bundleID == chromiumID)
                std::printf("stored %.1f-%.1f %s %s\n", s.start.secondsSince1970() - record.spans.first().from,
                            s.end.secondsSince1970() - record.spans.first().from, qPrintable(s.title), qPrintable(s.url.value_or(QStringLiteral("-"))));
        for (const FrontRecord::Span &span : record.spans)
            std::printf("in front %.1f-%.1f %s\n", span.from - record.spans.first().from, span.to - record.spans.first().from,
                        qPrintable(span.shown()));
    }
}

// The rows the running program has written so far, read from a copy of its database and
// write-ahead log: the program's own connection is left alone.
inline QList<ActivitySession> storedSoFar(ProgramDesktop &d)
{
    QTemporaryDir copy;
    const QString file = copy.path() + QStringLiteral("/activity.sqlite");
    if (!QFile::copy(d.dataFile(), file))
        return {};
    QFile::copy(d.dataFile() + QStringLiteral("-wal"), file + QStringLiteral("-wal"));
    Database db(file);
    return db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 86400.0);
}

// The seconds of a window's stays in front (the record's spans of that window id) that were
// stored with a title or an address: a private window's time is "Private Browsing" whatever its
// page shows, so this says it by the window, not by the page's words. A session may run on a
// tick and the browser's delay (4 s) past a change of window; `rows` gets what was stored over them.
inline double secondsStoredWithAPage(const QList<ActivitySession> &all, const FrontRecord &record, quint32 window,
                                     QStringList *rows = nullptr)
{
    constexpr double slack = 4.0;
    double seconds = 0;
    for (const FrontRecord::Span &span : record.spans) {
        if (span.window != window || span.changing)
            continue;
        const double from = span.from + slack, to = span.to - 0.5;
        for (const ActivitySession &s : all) {
            if (s.bundleID != chromiumID || (!s.url && s.title == QLatin1String("Private Browsing")))
                continue;
            const double overlap = std::min(to, s.end.secondsSince1970()) - std::max(from, s.start.secondsSince1970());
            if (overlap <= 0)
                continue;
            seconds += overlap;
            if (rows)
                *rows << QStringLiteral("%1 s as \"%2\" %3").arg(overlap, 0, 'f', 1).arg(s.title, s.url.value_or(QStringLiteral("-")));
        }
    }
    return seconds;
}

// With PELLMORA_TEST_RECORD set: what the profile's session files hold now, window by window.
inline void printSessionFiles(ProgramDesktop &d, const char *when)
{
    if (!qEnvironmentVariableIsSet("PELLMORA_TEST_RECORD"))
        return;
    const QDir sessions(d.home() + QStringLiteral("/config/chromium/Default/Sessions"));
    for (const QFileInfo &info : sessions.entryInfoList({QStringLiteral("Session_*")}, QDir::Files, QDir::Time)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        SnssLog log;
        log.feed(bytes.constData(), std::size_t(bytes.size()));
        std::printf("%s: %s, %llu activations, active %d\n", when, qPrintable(info.fileName()),
                    static_cast<unsigned long long>(log.activations()), log.activeWindow().value_or(-1));
        for (const SessionWindow &w : log.windows()) {
            const QRect b = w.bounds.value_or(QRect());
            std::printf("  window %d state %d at %d,%d %dx%d\n", w.id, w.showState, b.x(), b.y(), b.width(), b.height());
            for (const SessionTab &t : w.tabs)
                std::printf("  window %d state %d tab %d %s \"%s\"\n", w.id, w.showState, t.id, qPrintable(t.url), qPrintable(t.title));
        }
    }
}

// The browser allowed, on a screen where two windows stand side by side, and the pages served.
class ChromiumScenarios : public ::testing::Test {
protected:
    static ProgramDesktop::Options desktop()
    {
        ProgramDesktop::Options options;
        options.config = allowedConfig;
        options.screen = QStringLiteral("1600x1000x24");
        // What it writes goes to a file of the home, looked through with the rest.
        options.output = QStringLiteral("program-output.log");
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

// Whether the window manager has a window maximized both ways.
inline bool isMaximized(quint32 window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")});
    if (!xprop.waitForFinished(5000))
        return false;
    const QString state = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    return state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT")) && state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

// Sends the window manager a request about a window (an EWMH client message to the root
// window), as a pager acting for the user does, and returns at once.
inline void askWindowManager(X11Connection &x, quint32 window, xcb_atom_t request, quint32 first, quint32 second)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = request;
    event.data.data32[0] = first;
    event.data.data32[1] = second;
    xcb_send_event(x.raw(), 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(x.raw());
}

// "A pager, acting for the user": the source a window manager obeys without second thoughts.
inline constexpr quint32 fromAPager = 2;

// Asks the window manager to close a window, as its title bar's close button does (the browser
// is asked to close it, not killed).
inline bool closeWindow(quint32 window)
{
    const std::unique_ptr<X11Connection> x = X11Connection::open();
    if (!x)
        return false;
    const char name[] = "_NET_CLOSE_WINDOW";
    const auto cookie = xcb_intern_atom(x->raw(), 0, uint16_t(sizeof name - 1), name);
    auto *reply = static_cast<xcb_intern_atom_reply_t *>(x->waitReply(cookie.sequence));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    if (atom == XCB_ATOM_NONE)
        return false;
    askWindowManager(*x, window, atom, XCB_CURRENT_TIME, fromAPager);
    return !x->hasError();
}

// The windows the window manager manages now (the browser's, the panel's, any other program's).
inline QList<quint32> managedWindows(ProgramDesktop &d)
{
    const QList<xcb_window_t> windows = d.x().connection()->clientList();
    return QList<quint32>(windows.cbegin(), windows.cend());
}

// Waits for a window not in `known` (managedWindows() before another program opened one) to be
// managed and at once asks for `cover` in front again: from the test's own process, so that the
// window manager gives the new window the focus and takes it back within milliseconds, before any
// watcher could look at it; or by xdotool, as a user's shortcut does, which leaves it in front
// for the time a process takes to start. The new window's id, 0 when none came or `cover` did not
// stay in front; `seconds` gets the time from the new window's arrival until `cover` was in front
// again (the most the new window can have been in front).
enum class Cover { fromTheTest, byXdotool };
inline quint32 coverNewWindow(ProgramDesktop &d, const QList<quint32> &known, quint32 cover, double *seconds = nullptr,
                              Cover how = Cover::fromTheTest)
{
    const std::unique_ptr<X11Connection> x = X11Connection::open();
    if (!x)
        return 0;
    quint32 window = 0;
    QDeadlineTimer deadline(30000);
    while (window == 0 && !deadline.hasExpired()) {
        for (const xcb_window_t w : x->clientList())
            if (!known.contains(w))
                window = w;
        if (window == 0)
            QThread::usleep(500);
    }
    if (window == 0)
        return 0;
    QElapsedTimer front;
    front.start();
    if (how == Cover::fromTheTest)
        askWindowManager(*x, cover, x->atom(X11Connection::NetActiveWindow), fromAPager, XCB_CURRENT_TIME);
    else
        d.x().xdotool({QStringLiteral("windowactivate"), QString::number(cover)});
    if (!waitFor([&] { return x->activeWindow() == cover; }, 5000))
        return 0;
    if (seconds)
        *seconds = double(front.elapsed()) / 1000.0;
    // A window manager that focused the new window only after the request would leave it in front.
    QThread::msleep(300);
    return d.activeWindow() == cover ? window : 0;
}

// Whether the window manager shows a window in full screen.
inline bool isFullScreen(quint32 window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")});
    return xprop.waitForFinished(5000) && QString::fromLocal8Bit(xprop.readAllStandardOutput()).contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN"));
}

// Asks the window manager to maximize a window, as its title bar's button does.
inline bool maximize(quint32 window)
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

// Maximizes every window and waits until the window manager shows them so, asking again while
// not done: a loaded window manager may take a window's first request before the browser has
// mapped it for good.
inline bool maximizeAll(std::initializer_list<quint32> windows)
{
    return waitFor([&] {
        bool all = true;
        for (const quint32 window : windows)
            if (!isMaximized(window)) {
                maximize(window);
                all = false;
            }
        if (!all)
            QThread::msleep(500);
        return all;
    }, 30000);
}

// The activity item's first tooltip line: what the program is doing (recording, paused ...).
inline QString activityLine(ProgramDesktop &d, qint64 pid)
{
    return d.trayToolTip(pid, QStringLiteral("pellmora-activity")).section(u'\n', 0, 0);
}

// The activity panel, opened by a click on the activity item; id 0 when it did not open.
inline ProgramDesktop::Unmanaged openActivityPanel(ProgramDesktop &d, qint64 pid)
{
    QList<ProgramDesktop::Unmanaged> icons;
    if (!waitFor([&] { return !(icons = d.trayIconsOf(pid)).isEmpty(); }) || !d.clickAt(icons.first(), 6, 6))
        return {};
    return d.openPanelOf(pid, 30000);
}

// Clicks the panel's "Pause" or "Resume" button, found 103 and 59 pixels in from its lower right
// corner, until `done` holds after a click (at most three panels); `done` is told how many
// windows the program showed before the click. A panel measured before it grew
// a row, as a sanitizer build fills it slowly, or one that lost the click, is closed and opened
// and measured afresh.
inline bool clickPauseButton(ProgramDesktop &d, qint64 pid, const std::function<bool(qsizetype)> &done)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ProgramDesktop::Unmanaged panel = openActivityPanel(d, pid);
        if (panel.id == 0)
            return false;
        const qsizetype shown = d.visibleWindowsOf(pid).size();
        if (d.clickAt(panel, -103, -59) && done(shown))
            return true;
        for (int escape = 0; escape < 2 && !d.noPanelOf(pid, 300); ++escape)
            d.key(QStringLiteral("Escape"));
        if (!d.noPanelOf(pid, 10000))
            return false;
    }
    return false;
}

// "Pause" in the activity panel, then "15 minutes" (the menu's first choice) or "Until I resume"
// (its last). The panel does not take the focus: the window in front stays there. True once the
// activity item says recording stopped.
inline bool pauseFromPanel(ProgramDesktop &d, qint64 pid, bool untilResumed)
{
    QString recording;
    if (!waitFor([&] { return !(recording = activityLine(d, pid)).isEmpty(); }))
        return false;
    qsizetype before = 0;
    const bool menu = clickPauseButton(d, pid, [&](qsizetype shown) {
        before = shown;
        return waitFor([&] { return d.visibleWindowsOf(pid).size() > before; }, 10000);
    });
    if (!menu)
        return false;
    QThread::msleep(150);
    d.key(untilResumed ? QStringLiteral("Up") : QStringLiteral("Down"));
    d.key(QStringLiteral("Return"));
    if (!waitFor([&] { return d.visibleWindowsOf(pid).size() <= before; }, 10000))
        return false;
    d.key(QStringLiteral("Escape"));
    return d.noPanelOf(pid, 10000) && waitFor([&] {
        const QString line = activityLine(d, pid);
        return !line.isEmpty() && line != recording;
    });
}

// "Resume" in the activity panel (where "Pause" was), then the panel closed. True once the
// activity item's line has changed.
inline bool resumeFromPanel(ProgramDesktop &d, qint64 pid)
{
    QString paused;
    if (!waitFor([&] { return !(paused = activityLine(d, pid)).isEmpty(); }))
        return false;
    auto resumed = [&] {
        const QString line = activityLine(d, pid);
        return !line.isEmpty() && line != paused;
    };
    return clickPauseButton(d, pid, [&](qsizetype) {
        d.key(QStringLiteral("Escape"));
        return d.noPanelOf(pid, 10000) && waitFor(resumed, 20000);
    });
}

// The program's wall clock, moved on at once by the test: the program runs with
// libpellmora-test-clock.so preloaded, which adds the seconds written to a file of the home.
class ShiftedClock {
public:
    explicit ShiftedClock(ProgramDesktop &d)
        : m_file(d.home() + QStringLiteral("/clock-shift"))
    {
        set(0);
    }
    QProcessEnvironment environment(QProcessEnvironment env) const
    {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PELLMORA_BINARY_DIR "/tests/libpellmora-test-clock.so"));
        env.insert(QStringLiteral("PELLMORA_TEST_CLOCK_SHIFT"), m_file);
        // A sanitizer build's runtime would insist on coming first.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("verify_asan_link_order=0"));
        return env;
    }
    double shift() const { return m_shift; }
    bool set(double seconds)
    {
        QFile file(m_file);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        m_shift = seconds;
        return file.write(QByteArray::number(seconds, 'f', 3)) > 0;
    }

private:
    QString m_file;
    double m_shift = 0;
};

// Every file of the home but the browser's own (its profile, cache and temporary files) holds
// none of the secrets, in any case, in UTF-8 or UTF-16: the program's databases with their
// write-ahead logs, settings, exports and what it wrote to its output.
inline void expectNoSecretInFiles(const QString &home, const QStringList &secrets)
{
    const QDir root(home);
    QDirIterator files(home, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    QStringList scanned;
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = root.relativeFilePath(path);
        const QStringList parts = relative.split(u'/');
        if (parts.contains(QStringLiteral("chromium")) || parts.first() == QStringLiteral("tmp")
            || parts.first() == QStringLiteral(".pki"))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll().toLower();
        scanned << relative;
        for (const QString &secret : secrets) {
            const QString lower = secret.toLower();
            const QByteArray utf16(reinterpret_cast<const char *>(lower.utf16()), lower.size() * 2);
            EXPECT_FALSE(bytes.contains(lower.toUtf8()) || bytes.contains(utf16))
                << "\"" << secret.toStdString() << "\" is in " << relative.toStdString();
        }
    }
    for (const char *expected : {"data/Pellmora/activity.sqlite", "program-output.log"})
        EXPECT_TRUE(scanned.contains(QString::fromLatin1(expected))) << expected << ": " << scanned.join(u' ').toStdString();
}

} // namespace pellmora::test::chromium
