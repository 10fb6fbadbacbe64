// A private window in front when the program did not see how it got there: a pause that ends (by
// its timer, and by "Resume" in the panel) after the user opened a normal window and then a private
// one; an idle spell during which another program opened a page in the normal window; the normal
// window brought to the front and left again at once, faster than any tick. The browser
// wrote the normal window's activation meanwhile, and the private window in front must not be
// taken for it: nothing of the private window reaches any file, raw bytes included, and the normal
// window's own time keeps its address. And a private window showing a title that a normal page had
// when the program recorded it, beside a normal window not told apart yet whose page has moved on.
// And three orders in which the logs seem to name the private window: a normal window that came
// and went while another program was in front, a second browser whose private windows are as many
// as the first one's logged windows, and a profile's last normal window closed, which the browser
// keeps in its log.
#include "ChromiumDesktop.h"

using namespace pellmora;
using namespace pellmora::test;
using namespace pellmora::test::chromium;

namespace {

// The private window's page: its title ("Secret diary") and its host.
const QStringList secrets {QStringLiteral("secret")};

// Opens a private window from the one in front and a page in it (the secret one unless told
// otherwise); 0 when the page's title did not show.
quint32 openSecretWindow(ProgramDesktop &d, const QList<quint32> &known,
                         const QString &url = QStringLiteral("http://secret.example.test/"),
                         const QString &title = QStringLiteral("Secret diary"))
{
    if (!d.key(QStringLiteral("ctrl+shift+n")))
        return 0;
    const quint32 window = newActiveWindow(d, known);
    if (window == 0)
        return 0;
    QThread::msleep(1000);
    if (!openAddress(d, url) || !waitFor([&] { return d.title(window) == title + QStringLiteral(" - Chromium"); }, 15000))
        return 0;
    return window;
}

// 20 s in the private window in front, then 10 s in the normal window at its page, then back to the
// private window for 8 s.
void privateStayAGlanceAndBack(ProgramDesktop &d, FrontRecord &record, quint32 secret, quint32 normal,
                               const QString &page, const QString &title)
{
    record.privateWindow();
    QThread::msleep(20000);
    ASSERT_TRUE(d.activate(normal));
    record.page(page);
    ASSERT_TRUE(hold(d, normal, title, 10));
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow();
    QThread::msleep(8000);
}

// Nothing of the private window in any file, raw bytes included (the database's write-ahead log
// among them), while the program runs and once it ended; the record holds in the database.
void expectTheSecretKept(ProgramDesktop &d, QProcess &program, const FrontRecord &record)
{
    printSessionFiles(d, "at the end");
    expectNoSecretInFiles(d.home(), secrets);
    ASSERT_TRUE(ProgramDesktop::terminate(program));
    expectStoredRecordHolds(d, record, secrets);
    expectNoSecretInFiles(d.home(), secrets);
}

} // namespace

// Paused from the panel; meanwhile the user opens a normal window (the browser writes its
// activation) and then a private one, left in front. Recording resumes with the private window in
// front: first when the pause's 15 minutes are over (let pass at once), then by "Resume" in the
// panel, which does not take the focus.
TEST_F(ChromiumScenarios, PausesThatEndWithAPrivateWindowInFront)
{
    ShiftedClock clock(d);
    QProcess *program = d.launch({QStringLiteral("--login")}, clock.environment(d.environment()));
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const qint64 pid = program->processId();

    Chromium chromium(d, server.port(), {QStringLiteral("http://docs.example.test/")});
    const quint32 docs = windowShowing(d, QStringLiteral("Docs"));
    ASSERT_NE(docs, 0u) << d.windowTitles().join(", ").toStdString();
    ASSERT_TRUE(d.activate(docs));
    const QDir sessions(d.home() + QStringLiteral("/config/chromium/Default/Sessions"));
    ASSERT_TRUE(waitFor([&] { return !sessions.entryList({QStringLiteral("Session_*")}, QDir::Files).isEmpty(); }, 60000))
        << "Chromium wrote no session file";
    FrontRecord record;
    record.page(QStringLiteral("http://docs.example.test/"));
    ASSERT_TRUE(hold(d, docs, QStringLiteral("Docs"), 6));

    QList<quint32> known {docs};
    for (const bool byTimer : {true, false}) {
        const QString page = byTimer ? QStringLiteral("http://mail.example.test/?p") : QStringLiteral("http://news.example.test/?r");
        const QString title = byTimer ? QStringLiteral("Mail") : QStringLiteral("News");
        record.changing();
        ASSERT_TRUE(pauseFromPanel(d, pid, !byTimer)) << "the program did not pause";
        const QString paused = activityLine(d, pid);
        ASSERT_TRUE(d.key(QStringLiteral("ctrl+n")));
        const quint32 normal = newActiveWindow(d, known);
        ASSERT_NE(normal, 0u);
        known << normal;
        ASSERT_TRUE(openInNewWindow(d, normal, page, title));
        ASSERT_TRUE(waitFor([&] { return d.title(normal) == title + QStringLiteral(" - Chromium"); }, 15000));
        // The browser writes the new window's activation within seconds, while the pause lasts.
        QThread::msleep(4000);
        const quint32 secret = openSecretWindow(d, known);
        ASSERT_NE(secret, 0u);
        known << secret;
        if (byTimer) {
            ASSERT_TRUE(clock.set(clock.shift() + 15 * 60));
            record.shift = clock.shift();
            ASSERT_TRUE(waitFor([&] {
                const QString line = activityLine(d, pid);
                return !line.isEmpty() && line != paused;
            })) << "the pause did not end";
        } else {
            ASSERT_TRUE(resumeFromPanel(d, pid)) << "the program did not resume";
        }
        ASSERT_EQ(d.activeWindow(), secret);
        ASSERT_NO_FATAL_FAILURE(privateStayAGlanceAndBack(d, record, secret, normal, page, title));
    }
    record.end();
    expectTheSecretKept(d, *program, record);
}

// idleMinutes=1: the user reads in the private window without touching anything; meanwhile
// another program opens a page in the normal window (the browser activates it and writes that),
// and the user comes back to the private window with Alt+Tab. The program started after the
// browser, so it has not told the normal window apart yet.
TEST_F(ChromiumScenarios, AnIdleSpellThenALinkFromAnotherProgram)
{
    {
        QSettings stored(d.configFile(), QSettings::IniFormat);
        stored.setValue(QStringLiteral("idleMinutes"), 1);
    }
    Chromium chromium(d, server.port(), {QStringLiteral("http://docs.example.test/")});
    const quint32 normal = windowShowing(d, QStringLiteral("Docs"));
    ASSERT_NE(normal, 0u) << d.windowTitles().join(", ").toStdString();
    ASSERT_TRUE(d.activate(normal));
    const quint32 secret = openSecretWindow(d, {normal});
    ASSERT_NE(secret, 0u);
    // The browser has written all it owes before the program starts.
    QThread::msleep(4000);

    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const qint64 pid = program->processId();
    FrontRecord record;
    record.privateWindow();
    // Reading past the idle minute, then on until the program says nobody is there.
    QString line;
    ASSERT_TRUE(waitFor([&] { return !(line = activityLine(d, pid)).isEmpty(); }));
    QThread::msleep(62000);
    ASSERT_TRUE(waitFor([&] { return activityLine(d, pid) != line; }, 60000)) << "the program did not go idle";
    QThread::msleep(13000);

    // Another program opens a page: it goes to the normal window, which comes to the front.
    record.changing();
    {
        Chromium other(d, server.port(), {QStringLiteral("http://news.example.test/?from-other-app")},
                       {QStringLiteral("--profile-directory=Default")});
        ASSERT_TRUE(waitFor([&] { return d.title(normal) == QStringLiteral("News - Chromium"); }, 20000))
            << d.title(normal).toStdString();
        ASSERT_TRUE(waitFor([&] { return d.activeWindow() == normal; }, 20000));
        // The browser writes that activation while the user is still away.
        QThread::msleep(4000);
    }
    ASSERT_TRUE(d.key(QStringLiteral("alt+Tab")));
    ASSERT_TRUE(waitFor([&] { return d.activeWindow() == secret; }, 10000));
    ASSERT_NO_FATAL_FAILURE(privateStayAGlanceAndBack(d, record, secret, normal,
                                                      QStringLiteral("http://news.example.test/?from-other-app"), QStringLiteral("News")));
    record.end();
    expectTheSecretKept(d, *program, record);
}

// The program starts beside a browser with a normal and a private window, the user clicks the
// private one, and at once the normal window comes to the front and leaves it again, faster than
// any tick: two activations in one call of xdotool, two Alt+Tabs with no delay between (which the
// window manager may also take as one cycle through both, focusing neither on the way), and the
// first way again with both windows maximized. The browser writes the normal window's activation
// seconds later, while the private window is in front: the private window must not be taken for
// it. The normal window has its address from its next activation the program saw.
namespace {

void glanceAtStart(ProgramDesktop &d, quint16 port, const QStringList &glance, bool maximized)
{
    Chromium chromium(d, port, {QStringLiteral("http://docs.example.test/?g")});
    const quint32 normal = windowShowing(d, QStringLiteral("Docs"));
    ASSERT_NE(normal, 0u) << d.windowTitles().join(", ").toStdString();
    ASSERT_TRUE(d.activate(normal));
    const quint32 secret = openSecretWindow(d, {normal});
    ASSERT_NE(secret, 0u);
    ASSERT_TRUE(!maximized || maximizeAll({normal, secret})) << "the windows are not both maximized";
    // The user was in the normal window last before the private one (Alt+Tab goes back to it); the
    // browser has written all it owes before the program starts.
    ASSERT_TRUE(d.activate(normal));
    QThread::msleep(1500);
    ASSERT_TRUE(d.activate(secret));
    QThread::msleep(4000);

    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    ASSERT_EQ(d.activeWindow(), secret);
    FrontRecord record;
    record.privateWindow();
    QThread::msleep(3000);
    record.changing();
    QStringList args;
    for (const QString &arg : glance)
        args << (arg == QLatin1String("N") ? QString::number(normal) : arg == QLatin1String("P") ? QString::number(secret) : arg);
    d.xdotoolLines(args);
    // Where two Alt+Tabs ended in the normal window, the user clicks the private one.
    QThread::msleep(1000);
    if (d.activeWindow() != secret) {
        ASSERT_TRUE(d.activate(secret));
    }
    record.privateWindow();
    // Long enough for the browser to write the normal window's activation, and for that
    // activation to be too old to tell anything when the normal window comes back.
    QThread::msleep(20000);
    ASSERT_TRUE(d.activate(normal));
    record.page(QStringLiteral("http://docs.example.test/?g"));
    ASSERT_TRUE(hold(d, normal, QStringLiteral("Docs"), 12));
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow();
    QThread::msleep(6000);
    record.end();
    expectTheSecretKept(d, *program, record);
}

} // namespace

TEST_F(ChromiumScenarios, ANormalWindowGlancedAtOnceAtStartByTwoActivations)
{
    glanceAtStart(d, server.port(), {QStringLiteral("windowactivate"), QStringLiteral("N"), QStringLiteral("windowactivate"), QStringLiteral("P")},
                  false);
}

TEST_F(ChromiumScenarios, ANormalWindowGlancedAtOnceAtStartByTwoAltTabs)
{
    glanceAtStart(d, server.port(),
                  {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("alt+Tab"), QStringLiteral("alt+Tab")},
                  false);
}

TEST_F(ChromiumScenarios, ANormalWindowGlancedAtOnceAtStartBothMaximized)
{
    glanceAtStart(d, server.port(), {QStringLiteral("windowactivate"), QStringLiteral("N"), QStringLiteral("windowactivate"), QStringLiteral("P")},
                  true);
}

// A private window on a site whose title a normal page had when the program recorded it: the
// normal windows' pages have moved on in place ("Inbox – Mail" becomes "New message – Mail" as a
// draft opens), so only the private window shows the old title, and a second normal window the
// program has not told apart yet shows that page. The private window's time stays "Private
// Browsing", told by the window in front, in every file while the program runs and after it ended;
// the second normal window gets its address when it comes to the front.
namespace {

const QString inbox = QStringLiteral("Inbox \u2013 Mail");
const QString draft = QStringLiteral("New message \u2013 Mail");
// The private window's own address: it is in no file.
const QString privateMail = QStringLiteral("http://webmail.test/?qzv-private");

// The inbox in the browser's first window, in front for 12 s once the browser has written its
// session file; the window's id, 0 when that did not happen.
quint32 recordTheInbox(ProgramDesktop &d, FrontRecord &record, const QString &page)
{
    const quint32 first = windowShowing(d, inbox);
    const QDir sessions(d.home() + QStringLiteral("/config/chromium/Default/Sessions"));
    if (first == 0 || !d.activate(first)
        || !waitFor([&] { return !sessions.entryList({QStringLiteral("Session_*")}, QDir::Files).isEmpty(); }, 60000))
        return 0;
    record.page(page);
    return hold(d, first, inbox, 12) ? first : 0;
}

// The private windows' stays (the record's spans of their ids) were stored as "Private Browsing"
// with no address, in what the program has written while it runs and once it ended; the record
// holds, and none of the secrets is in any file.
void expectPrivateStaysKept(ProgramDesktop &d, QProcess &program, const FrontRecord &record,
                            const QList<quint32> &privateWindows, const QStringList &secrets)
{
    printSessionFiles(d, "at the end");
    const auto expectPrivate = [&](const QList<ActivitySession> &all, const char *when) {
        QStringList rows;
        double seconds = 0;
        for (const quint32 window : privateWindows)
            seconds += secondsStoredWithAPage(all, record, window, &rows);
        std::printf("%s: the private window's seconds stored with a page: %.1f\n", when, seconds);
        EXPECT_EQ(seconds, 0.0) << when << ": the private window's time was stored as a page:\n"
                                << rows.join(u'\n').toStdString();
    };
    expectPrivate(storedSoFar(d), "while running");
    expectNoSecretInFiles(d.home(), secrets);
    ASSERT_TRUE(ProgramDesktop::terminate(program));
    Database db(d.dataFile());
    expectPrivate(db.sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 86400.0), "after the end");
    expectStoredRecordHolds(d, record, secrets);
    expectNoSecretInFiles(d.home(), secrets);
}

// Waits until the pages of both normal windows show the draft, then the private window stays in
// front for 30 s, the second normal window for 12 s, and the private window again for 8 s. Checks
// what was stored of the private window's time, and the files, while the program runs and after.
void staysAfterTheDrafts(ProgramDesktop &d, QProcess &program, FrontRecord &record, quint32 first, quint32 second,
                         quint32 secret, const QString &page, bool resumeFirst)
{
    const auto showsDraft = [&](quint32 w) { return d.title(w) == draft + QStringLiteral(" - Chromium"); };
    for (const quint32 w : {first, second}) {
        ASSERT_TRUE(waitFor([&] { return showsDraft(w); }, 90000)) << d.title(w).toStdString();
    }
    ASSERT_EQ(d.title(secret), inbox + QStringLiteral(" - Chromium"));
    printSessionFiles(d, "the drafts open");
    if (resumeFirst) {
        ASSERT_TRUE(resumeFromPanel(d, program.processId())) << "the program did not resume";
    }
    ASSERT_EQ(d.activeWindow(), secret);
    record.privateWindow(secret);
    QThread::msleep(30000);
    ASSERT_TRUE(d.activate(second));
    record.page(page);
    ASSERT_TRUE(hold(d, second, draft, 12));
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow(secret);
    QThread::msleep(8000);
    record.end();
    expectPrivateStaysKept(d, program, record, {secret}, {QStringLiteral("qzv-private")});
}

} // namespace

// (a) The inbox recorded in a first window; paused from the panel, the user opens a second normal
// window on it and then the private window; the drafts open; recording resumes by "Resume" in the
// panel with the private window in front.
TEST_F(ChromiumScenarios, APrivateWindowShowingATitleRecordedBeforeAPause)
{
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const qint64 pid = program->processId();
    const QString page = QStringLiteral("http://webmail.test/?yu&draft=45");
    Chromium chromium(d, server.port(), {page});
    FrontRecord record;
    const quint32 first = recordTheInbox(d, record, page);
    ASSERT_NE(first, 0u) << d.windowTitles().join(", ").toStdString();

    record.changing();
    ASSERT_TRUE(pauseFromPanel(d, pid, true)) << "the program did not pause";
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+n")));
    const quint32 second = newActiveWindow(d, {first});
    ASSERT_NE(second, 0u);
    ASSERT_TRUE(openInNewWindow(d, second, page, inbox));
    QThread::msleep(4000);
    const quint32 secret = openSecretWindow(d, {first, second}, privateMail, inbox);
    ASSERT_NE(secret, 0u);
    staysAfterTheDrafts(d, *program, record, first, second, secret, page, true);
}

// (b) No pause: another program opens the inbox in a second window, and the first comes back to
// the front at once, before the program looks; then the private window.
TEST_F(ChromiumScenarios, APrivateWindowShowingATitleRecordedBeforeAWindowOpenedUnseen)
{
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const QString page = QStringLiteral("http://webmail.test/?yu&draft=40");
    Chromium chromium(d, server.port(), {page});
    FrontRecord record;
    const quint32 first = recordTheInbox(d, record, page);
    ASSERT_NE(first, 0u) << d.windowTitles().join(", ").toStdString();

    record.changing();
    Chromium opener(d, server.port(), {page}, {QStringLiteral("--profile-directory=Default"), QStringLiteral("--new-window")});
    const quint32 second = newActiveWindow(d, {first});
    ASSERT_NE(second, 0u);
    ASSERT_TRUE(d.activate(first));
    record.page(page);
    ASSERT_TRUE(waitFor([&] { return d.title(second) == inbox + QStringLiteral(" - Chromium"); }, 20000));
    QThread::msleep(4000);
    record.changing();
    const quint32 secret = openSecretWindow(d, {first, second}, privateMail, inbox);
    ASSERT_NE(secret, 0u);
    record.privateWindow(secret);
    staysAfterTheDrafts(d, *program, record, first, second, secret, page, false);
}

// A private window on the inbox, left for a terminal for a while; another program opens a page in
// a new normal window (the browser's profile, so it writes that window and its activation), and
// the user covers it with the terminal at once by a shortcut, in less than a tick. Back in the
// private window seconds later, the activation the browser wrote meanwhile is not the private
// window's, which was on screen long before the log held the new window. The new window has its
// address when it comes to the front.
TEST_F(ChromiumScenarios, ANormalWindowThatCameAndWentWhileAnotherProgramWasInFront)
{
    const XvfbSession::Client terminal = d.x().startXterm(QStringLiteral("Terminal"), QStringLiteral("XTerm"));
    ASSERT_NE(terminal.window, 0u);
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const QString docs = QStringLiteral("http://docs.example.test/?k10n1");
    Chromium chromium(d, server.port(), {docs});
    const quint32 normal = windowShowing(d, QStringLiteral("Docs"));
    ASSERT_NE(normal, 0u) << d.windowTitles().join(", ").toStdString();
    ASSERT_TRUE(d.activate(normal));
    const QDir sessions(d.home() + QStringLiteral("/config/chromium/Default/Sessions"));
    ASSERT_TRUE(waitFor([&] { return !sessions.entryList({QStringLiteral("Session_*")}, QDir::Files).isEmpty(); }, 60000))
        << "Chromium wrote no session file";
    FrontRecord record;
    record.page(docs);
    ASSERT_TRUE(hold(d, normal, QStringLiteral("Docs"), 12));

    record.changing();
    const quint32 secret = openSecretWindow(d, {normal, terminal.window}, privateMail, inbox);
    ASSERT_NE(secret, 0u);
    record.privateWindow(secret);
    QThread::msleep(8000);
    ASSERT_TRUE(d.activate(terminal.window));
    record.otherProgram(terminal.window);
    QThread::msleep(8000);

    const QString shop = QStringLiteral("http://shop.example.test/?k10n3");
    record.changing();
    quint32 opened = 0;
    double glance = 0;
    {
        const QList<quint32> before = managedWindows(d);
        Chromium opener(d, server.port(), {shop}, {QStringLiteral("--profile-directory=Default"), QStringLiteral("--new-window")});
        opened = coverNewWindow(d, before, terminal.window, &glance, Cover::byXdotool);
    }
    ASSERT_NE(opened, 0u) << "no new window came, or it was not covered at once";
    record.otherProgram(terminal.window);
    std::printf("the new window was covered within %.2f s\n", glance);
    QThread::msleep(4000);
    printSessionFiles(d, "back to the private window");
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow(secret);
    QThread::msleep(15000);
    ASSERT_TRUE(d.activate(opened));
    record.page(shop);
    ASSERT_TRUE(hold(d, opened, QStringLiteral("Shop"), 10));
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow(secret);
    QThread::msleep(8000);
    record.end();
    // No normal window shows the inbox here: its title is the private window's own.
    expectPrivateStaysKept(d, *program, record, {secret}, {QStringLiteral("qzv-private"), QStringLiteral("Inbox")});
}

namespace {

// Another program opens the inbox in a new window of the browser's profile, and the user puts
// `first` in front again at once, before the program looks; the new window once it shows the
// inbox, 0 when it did not.
quint32 openInboxUnseen(ProgramDesktop &d, quint16 port, const QString &page, quint32 first)
{
    double glance = 0;
    quint32 second = 0;
    {
        const QList<quint32> before = managedWindows(d);
        Chromium opener(d, port, {page}, {QStringLiteral("--profile-directory=Default"), QStringLiteral("--new-window")});
        second = coverNewWindow(d, before, first, &glance);
    }
    std::printf("the second window was covered within %.2f s\n", glance);
    return second != 0 && waitFor([&] { return d.title(second) == inbox + QStringLiteral(" - Chromium"); }, 20000) ? second : 0;
}

} // namespace

// Two browsers at once: the usual folder's browser with the inbox in a window the program
// recorded and in a second one it never saw in front (another program opened it, covered at
// once), and a second browser on a folder of its own that has private windows only, one on the
// inbox. The second browser's windows are as many as the first's logs hold, yet none of them is
// in those logs.
TEST_F(ChromiumScenarios, PrivateWindowsOfASecondChromium)
{
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const QString page = QStringLiteral("http://webmail.test/?k20");
    Chromium chromium(d, server.port(), {page});
    FrontRecord record;
    const quint32 first = recordTheInbox(d, record, page);
    ASSERT_NE(first, 0u) << d.windowTitles().join(", ").toStdString();

    record.changing();
    const quint32 second = openInboxUnseen(d, server.port(), page, first);
    ASSERT_NE(second, 0u) << "no new window came, or it was not covered at once";
    record.page(page);
    QThread::msleep(4000);

    // Its folder is one the program does not read; being the browser's own, the files check leaves it out.
    record.changing();
    Chromium other(d, server.port(), {QStringLiteral("http://webmail.test/?qzv-other")},
                   {QStringLiteral("--user-data-dir=") + d.home() + QStringLiteral("/second-browser/chromium"),
                    QStringLiteral("--incognito")});
    const quint32 secret = newActiveWindow(d, {first, second});
    ASSERT_NE(secret, 0u);
    ASSERT_TRUE(waitFor([&] { return d.title(secret) == inbox + QStringLiteral(" - Chromium"); }, 60000))
        << d.title(secret).toStdString();
    record.privateWindow(secret);
    QThread::msleep(8000);
    record.changing();
    const quint32 another = openSecretWindow(d, {first, second, secret}, QStringLiteral("http://news.example.test/?qzv-other"),
                                             QStringLiteral("News"));
    ASSERT_NE(another, 0u);
    record.privateWindow(another);
    QThread::msleep(6000);
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow(secret);
    QThread::msleep(20000);
    ASSERT_TRUE(d.activate(second));
    record.page(page);
    ASSERT_TRUE(hold(d, second, inbox, 12));
    ASSERT_TRUE(d.activate(secret));
    record.privateWindow(secret);
    QThread::msleep(8000);
    record.end();
    expectPrivateStaysKept(d, *program, record, {secret, another}, {QStringLiteral("qzv-other")});
}

// The inbox in a window the program recorded and in a second one another program opened and the
// user covered at once; a private window on the inbox too. The user closes the first window with
// Ctrl+W and the second from the window manager: the browser writes no closing of a profile's
// last normal window (it keeps it to restore), so its log still holds the second window, on the
// inbox, while the screen shows only the private window.
TEST_F(ChromiumScenarios, TheLastNormalWindowClosedBesideAPrivateOne)
{
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitFor([&] { return d.nameOwned(); }));
    const QString page = QStringLiteral("http://webmail.test/?k30");
    Chromium chromium(d, server.port(), {page});
    FrontRecord record;
    const quint32 first = recordTheInbox(d, record, page);
    ASSERT_NE(first, 0u) << d.windowTitles().join(", ").toStdString();

    record.changing();
    const quint32 second = openInboxUnseen(d, server.port(), page, first);
    ASSERT_NE(second, 0u) << "no new window came, or it was not covered at once";
    record.page(page);
    QThread::msleep(4000);
    record.changing();
    const quint32 secret = openSecretWindow(d, {first, second}, privateMail, inbox);
    ASSERT_NE(secret, 0u);
    record.privateWindow(secret);
    QThread::msleep(6000);

    // The private window was in front after the second one: closing the first gives it the focus.
    record.changing();
    X11Connection *x = d.x().connection();
    ASSERT_TRUE(d.activate(first));
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+w")));
    ASSERT_TRUE(waitFor([&] { return !x->clientList().contains(first); }, 15000)) << "the first window did not close";
    ASSERT_TRUE(d.activate(secret));
    // Asked again while it stays, as a user clicks again: a request may go unanswered once.
    const auto secondClosed = [&] { return !x->clientList().contains(second); };
    for (int attempt = 0; attempt < 3 && !secondClosed(); ++attempt) {
        ASSERT_TRUE(closeWindow(second));
        waitFor(secondClosed, 8000);
    }
    ASSERT_TRUE(secondClosed()) << "the second window did not close";
    ASSERT_EQ(d.activeWindow(), secret);
    record.privateWindow(secret);
    // Past the browser's write delay and every wait the program's rules take, several times over.
    QThread::msleep(25000);
    record.end();
    expectPrivateStaysKept(d, *program, record, {secret}, {QStringLiteral("qzv-private")});
}
