#include "CaptureTestSupport.h"

#include "Core/TextTools.h"

using namespace pellmora;
using namespace pellmora::test;

namespace {

struct SampleCase {
    const char *name;
    CaptureApp app;
    std::optional<QString> windowTitle;
    std::optional<CaptureTab> tab;
    ActivitySample expected;
};

ActivitySample focus(QString id, QString name, QString title, std::optional<QString> url = {},
                     std::optional<QString> domain = {}, std::optional<QString> project = {})
{
    return ActivitySample { std::move(id), std::move(name), std::move(title), std::move(url), std::move(domain),
                            std::move(project), SessionKind::focus };
}

} // namespace

TEST(Samples, FieldsComeFromTheFrontApplicationItsWindowAndItsTab)
{
    const QString chrome = QStringLiteral("com.google.Chrome");
    const QString firefox = QStringLiteral("org.mozilla.firefox");
    const QString code = QStringLiteral("com.microsoft.VSCode");
    const QList<SampleCase> cases {
        { "plain window", { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 10 },
          QStringLiteral("notes.txt"), std::nullopt,
          focus(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), QStringLiteral("notes.txt")) },
        { "no window title", { QStringLiteral("xclock"), QStringLiteral("xclock"), 11 }, std::nullopt, std::nullopt,
          focus(QStringLiteral("xclock"), QStringLiteral("xclock"), {}) },
        { "unread counter cleaned", { QStringLiteral("thunderbird"), QStringLiteral("Thunderbird"), 12 },
          QStringLiteral("(12) Inbox"), std::nullopt,
          focus(QStringLiteral("thunderbird"), QStringLiteral("Thunderbird"), QStringLiteral("Inbox")) },
        { "title equal to the name stays", { QStringLiteral("thunderbird"), QStringLiteral("Thunderbird"), 12 },
          QStringLiteral("Thunderbird"), std::nullopt,
          focus(QStringLiteral("thunderbird"), QStringLiteral("Thunderbird"), QStringLiteral("Thunderbird")) },
        { "no id: keyed by name", { QString(), QStringLiteral("Tool\u200B"), 13 }, QStringLiteral("x"), std::nullopt,
          focus(QStringLiteral("Tool\u200B"), QStringLiteral("Tool"), QStringLiteral("x")) },
        { "no id and no name", { QString(), QString(), 14 }, QStringLiteral("x"), std::nullopt,
          focus(QStringLiteral("unknown"), QStringLiteral("unknown"), QStringLiteral("x")) },
        { "title-only browser", { firefox, QStringLiteral("Firefox"), 15 },
          QStringLiteral("Release notes \u2014 Firefox"), std::nullopt,
          focus(firefox, QStringLiteral("Firefox"), QStringLiteral("Release notes")) },
        { "scriptable browser that did not answer", { chrome, QStringLiteral("Google Chrome"), 16 },
          QStringLiteral("Docs - Google Chrome"), std::nullopt,
          focus(chrome, QStringLiteral("Google Chrome"), QStringLiteral("Docs")) },
        { "tab", { chrome, QStringLiteral("Google Chrome"), 16 }, QStringLiteral("ignored"),
          CaptureTab { QStringLiteral("https://user:pw@www.example.org/a?b=1"), QStringLiteral("(2) Example"), false },
          focus(chrome, QStringLiteral("Google Chrome"), QStringLiteral("Example"),
                QStringLiteral("https://user:pw@www.example.org/a?b=1"), QStringLiteral("example.org")) },
        { "private tab", { chrome, QStringLiteral("Google Chrome"), 16 }, QStringLiteral("ignored"),
          CaptureTab { QStringLiteral("https://secret.example/"), QStringLiteral("Secret"), true },
          focus(chrome, QStringLiteral("Google Chrome"), QStringLiteral("Private Browsing")) },
        { "project from a decorated editor title", { code, QStringLiteral("Visual Studio Code"), 17 },
          QStringLiteral("\u25CF main.cpp \u2014 pellmora \u2014 Visual Studio Code"), std::nullopt,
          focus(code, QStringLiteral("Visual Studio Code"), QStringLiteral("main.cpp \u2014 pellmora"), {}, {},
                QStringLiteral("pellmora")) },
    };
    for (const SampleCase &c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        rig.sources->setScriptable({ chrome });
        rig.sources->setTitleOnly({ firefox });
        rig.sources->setFrontmost(c.app);
        rig.sources->setWindowTitle(c.app.pid, c.windowTitle);
        rig.sources->setActiveTab(c.app.id, c.tab);
        rig.tick();
        ASSERT_TRUE(rig.monitor->live());
        const ActivitySample s = rig.monitor->live()->sample;
        EXPECT_EQ(s.bundleID, c.expected.bundleID);
        EXPECT_EQ(s.appName, c.expected.appName);
        EXPECT_EQ(s.title, c.expected.title);
        EXPECT_EQ(s.url, c.expected.url);
        EXPECT_EQ(s.domain, c.expected.domain);
        EXPECT_EQ(s.project, c.expected.project);
        EXPECT_EQ(s.kind, SessionKind::focus);
    }
}

TEST(Samples, LongAddressesAreCutByCharactersAndTheirDomainComesFromTheWhole)
{
    CaptureRig rig;
    const QString chrome = QStringLiteral("com.google.Chrome");
    rig.sources->setScriptable({ chrome });
    rig.sources->setFrontmost(CaptureApp { chrome, QStringLiteral("Chrome"), 5 });
    // Each "e" + combining acute is one character of two code units.
    QString url = QStringLiteral("https://media.example.com/q=");
    while (text::characterCount(url) < 2100)
        url += QStringLiteral("e\u0301");
    rig.sources->setActiveTab(chrome, CaptureTab { url, QStringLiteral("Long"), false });
    rig.tick();
    rig.step();
    const ActivitySample s = rig.monitor->live()->sample;
    ASSERT_TRUE(s.url);
    EXPECT_EQ(text::characterCount(*s.url), 2048);
    EXPECT_TRUE(url.startsWith(*s.url));
    EXPECT_TRUE(s.url->endsWith(QStringLiteral("e\u0301")));
    EXPECT_EQ(s.domain, QStringLiteral("media.example.com"));
    const auto rows = rig.rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].url, s.url);
}

TEST(Samples, PrivateTabsAndCountersNeverSplitASession)
{
    CaptureRig rig;
    const QString chrome = QStringLiteral("com.google.Chrome");
    rig.sources->setScriptable({ chrome });
    rig.sources->setFrontmost(CaptureApp { chrome, QStringLiteral("Chrome"), 5 });
    const QList<CaptureTab> tabs {
        { QStringLiteral("https://a.example/"), QStringLiteral("A"), true },
        { QStringLiteral("https://b.example/"), QStringLiteral("B"), true },
        { QStringLiteral("https://mail.example/"), QStringLiteral("(1) Inbox"), false },
        { QStringLiteral("https://mail.example/"), QStringLiteral("(4) Inbox"), false },
    };
    QList<Timestamp> starts;
    for (const CaptureTab &tab : tabs) {
        rig.sources->setActiveTab(chrome, tab);
        rig.step();
        starts.append(rig.monitor->live()->start);
    }
    EXPECT_EQ(starts[0], starts[1]);
    EXPECT_NE(starts[1], starts[2]);
    EXPECT_EQ(starts[2], starts[3]);
    for (const ActivitySession &row : rig.rows()) {
        EXPECT_FALSE(row.url.has_value() && row.url->contains(QStringLiteral("a.example")));
        EXPECT_NE(row.title, QStringLiteral("A"));
    }
}

// A browser's session file names the page a few seconds after its title is on screen: the open
// session takes the address when it comes, instead of a second session starting, whether or not
// its row was written meanwhile (the row then takes it too); another title is another session.
TEST(Samples, AnAddressThatArrivesLateJoinsTheOpenSession)
{
    CaptureRig rig;
    const QString chrome = QStringLiteral("com.google.Chrome");
    rig.sources->setScriptable({ chrome });
    rig.front(chrome, QStringLiteral("Docs - Google Chrome"), 5, QStringLiteral("Google Chrome"));
    rig.sources->setActiveTab(chrome, std::nullopt);
    rig.step();
    const Timestamp start = rig.monitor->live()->start;
    EXPECT_FALSE(rig.monitor->live()->sample.url);
    rig.sources->setActiveTab(chrome, CaptureTab { QStringLiteral("https://docs.example/d/1"), QStringLiteral("Docs"), false });
    rig.step(3);
    ASSERT_TRUE(rig.monitor->live());
    EXPECT_EQ(rig.monitor->live()->start, start);
    EXPECT_EQ(rig.monitor->live()->sample.url, QStringLiteral("https://docs.example/d/1"));
    EXPECT_EQ(rig.monitor->live()->sample.domain, QStringLiteral("docs.example"));

    // Another page whose address is not known yet is a session of its own...
    rig.front(chrome, QStringLiteral("Sheet - Google Chrome"), 5, QStringLiteral("Google Chrome"));
    rig.sources->setActiveTab(chrome, std::nullopt);
    rig.step();
    EXPECT_NE(rig.monitor->live()->start, start);
    // ...written before its address came: the same session, and its row, take the address.
    rig.run(ActivityMonitor::flushInterval + 1);
    const Timestamp written = rig.monitor->live()->start;
    ASSERT_TRUE(rig.monitor->live()->rowID);
    rig.sources->setActiveTab(chrome, CaptureTab { QStringLiteral("https://sheets.example/s/2"), QStringLiteral("Sheet"), false });
    rig.step();
    EXPECT_EQ(rig.monitor->live()->start, written);
    EXPECT_EQ(rig.monitor->live()->sample.url, QStringLiteral("https://sheets.example/s/2"));
    rig.step(2);
    rig.monitor->stop();
    int docs = 0, sheets = 0;
    for (const ActivitySession &row : rig.rows()) {
        EXPECT_TRUE(row.url) << row.title.toStdString() << ": every row has its address";
        docs += row.title == QStringLiteral("Docs") && row.url == QStringLiteral("https://docs.example/d/1");
        sheets += row.title == QStringLiteral("Sheet") && row.url == QStringLiteral("https://sheets.example/s/2");
    }
    EXPECT_EQ(docs, 1);
    EXPECT_EQ(sheets, 1);
}

// A browser window that cannot be told from a private one yet is recorded as private browsing,
// without title or address; once the browser's files show it is a normal window, the session it
// opened, written or not, takes what was learned. A window that stays undetermined stays private.
TEST(Samples, AWindowToldFromAPrivateOneGivesItsSessionWhatWasLearned)
{
    CaptureRig rig;
    const QString chrome = QStringLiteral("com.google.Chrome");
    rig.sources->setScriptable({ chrome });
    rig.front(chrome, QStringLiteral("Secret diary - Google Chrome"), 5, QStringLiteral("Google Chrome"));
    CaptureTab pending { QString(), QString(), true, true, false };
    rig.sources->setActiveTab(chrome, pending);
    rig.step();
    ASSERT_TRUE(rig.monitor->live());
    EXPECT_EQ(rig.monitor->live()->sample.title, QStringLiteral("Private Browsing"));
    EXPECT_FALSE(rig.monitor->live()->sample.url);
    const Timestamp start = rig.monitor->live()->start;
    rig.run(ActivityMonitor::flushInterval + 1);
    ASSERT_TRUE(rig.monitor->live()->rowID);

    rig.front(chrome, QStringLiteral("Mail - Google Chrome"), 5, QStringLiteral("Google Chrome"));
    rig.sources->setActiveTab(chrome, CaptureTab { QStringLiteral("https://mail.example/"), QStringLiteral("Mail"), false, false, true });
    rig.step();
    EXPECT_EQ(rig.monitor->live()->start, start);
    EXPECT_EQ(rig.monitor->live()->sample.title, QStringLiteral("Mail"));
    EXPECT_EQ(rig.monitor->live()->sample.url, QStringLiteral("https://mail.example/"));
    rig.sources->setActiveTab(chrome, CaptureTab { QStringLiteral("https://mail.example/"), QStringLiteral("Mail"), false });
    rig.step(2);

    // Another undetermined window that never turns out normal: private; a second undetermined
    // window is a session of its own, and what is learned of it is its own; a normal window's
    // answer (not learned) is a session of its own.
    rig.front(chrome, QStringLiteral("Diary - Google Chrome"), 5, QStringLiteral("Google Chrome"));
    rig.sources->setActiveTab(chrome, CaptureTab { QString(), QString(), true, true, false, 7 });
    rig.run(4);
    const Timestamp diaryStart = rig.monitor->live()->start;
    rig.front(chrome, QStringLiteral("New Tab - Google Chrome"), 5, QStringLiteral("Google Chrome"));
    rig.sources->setActiveTab(chrome, CaptureTab { QString(), QString(), true, true, false, 8 });
    rig.run(4);
    EXPECT_NE(rig.monitor->live()->start, diaryStart);
    rig.sources->setActiveTab(chrome, CaptureTab { QStringLiteral("https://blog.example/"), QStringLiteral("Blog"), false, false, true, 8 });
    rig.step(2);
    EXPECT_EQ(rig.monitor->live()->sample.title, QStringLiteral("Blog"));
    rig.front(chrome, QStringLiteral("Diary - Google Chrome"), 5, QStringLiteral("Google Chrome"));
    rig.sources->setActiveTab(chrome, pending);
    rig.run(4);
    const Timestamp privateStart = rig.monitor->live()->start;
    rig.front(chrome, QStringLiteral("News - Google Chrome"), 5, QStringLiteral("Google Chrome"));
    rig.sources->setActiveTab(chrome, CaptureTab { QStringLiteral("https://news.example/"), QStringLiteral("News"), false });
    rig.step();
    EXPECT_NE(rig.monitor->live()->start, privateStart);
    rig.step();
    rig.monitor->stop();

    QStringList titles;
    for (const ActivitySession &row : rig.rows()) {
        titles << row.title;
        EXPECT_FALSE(row.title.contains(QStringLiteral("iary"))) << "a private window's title was stored";
        if (row.title == QStringLiteral("Private Browsing")) {
            EXPECT_FALSE(row.url);
        }
    }
    EXPECT_EQ(titles, QStringList({QStringLiteral("Mail"), QStringLiteral("Private Browsing"), QStringLiteral("Blog"),
                                   QStringLiteral("Private Browsing"), QStringLiteral("News")}));
}
