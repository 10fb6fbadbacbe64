#include "Platform/BrowserSessions.h"
#include "Platform/SnssReader.h"
#include "support/SnssWriter.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#include <unistd.h>

using namespace pellmora;
using pellmora::test::SnssWriter;

namespace {

SnssLog logOf(const QByteArray &bytes)
{
    SnssLog log;
    log.feed(bytes.constData(), std::size_t(bytes.size()));
    return log;
}

QByteArray withHeader(SnssWriter &w, qint32 version = 3)
{
    return SnssWriter::header(version) + w.take();
}

QString activeUrl(const SessionWindow &w)
{
    return w.activeTab ? w.tabs[*w.activeTab].url : QString();
}

const QList<std::pair<QString, QString>> threePages = {
    {"https://example.org/a", "Alpha"},
    {"https://example.org/b", "Beta"},
    {"https://example.org/c", "Gamma"},
};

} // namespace

TEST(SessionLog, ReadsWindowsTabsAndTheSelectedTab)
{
    SnssWriter w;
    w.openWindow(7, 100, threePages, 1).activeWindow(7).record(SnssWriter::marker, {});
    const SnssLog log = logOf(withHeader(w));
    ASSERT_FALSE(log.broken());
    EXPECT_EQ(log.version(), 3);
    const QList<SessionWindow> windows = log.windows();
    ASSERT_EQ(windows.size(), 1);
    const SessionWindow &win = windows[0];
    EXPECT_EQ(win.id, 7);
    EXPECT_EQ(win.bounds, QRect(10, 20, 1200, 800));
    ASSERT_EQ(win.tabs.size(), 3);
    EXPECT_EQ(win.tabs[0], (SessionTab {100, "https://example.org/a", "Alpha"}));
    EXPECT_EQ(win.tabs[2], (SessionTab {102, "https://example.org/c", "Gamma"}));
    EXPECT_EQ(activeUrl(win), "https://example.org/b");
}

TEST(SessionLog, FollowsNavigationsBackAndForwardAndPruning)
{
    SnssWriter w;
    w.openWindow(1, 10, {{"https://one.test/", "One"}}, 0);
    w.navigation(10, 1, "https://two.test/", "Two").selectedNavigation(10, 1);
    w.navigation(10, 2, "https://three.test/", "Three").selectedNavigation(10, 2);
    SnssLog log = logOf(withHeader(w));
    EXPECT_EQ(activeUrl(log.windows()[0]), "https://three.test/");

    // Back twice: the older entry is selected without being written again.
    QByteArray more = w.selectedNavigation(10, 0).take();
    log.feed(more.constData(), std::size_t(more.size()));
    EXPECT_EQ(activeUrl(log.windows()[0]), "https://one.test/");

    // A new page from there replaces the forward entries.
    more = w.ints(SnssWriter::prunedFromBack, {10, 1}).navigation(10, 1, "https://four.test/", "Four")
               .selectedNavigation(10, 1).take();
    log.feed(more.constData(), std::size_t(more.size()));
    EXPECT_EQ(activeUrl(log.windows()[0]), "https://four.test/");

    // The oldest entry dropped from the front moves every index down by one.
    more = w.ints(SnssWriter::prunedFromFront, {10, 1}).take();
    log.feed(more.constData(), std::size_t(more.size()));
    EXPECT_EQ(activeUrl(log.windows()[0]), "https://four.test/");
    more = w.selectedNavigation(10, 0).take();
    log.feed(more.constData(), std::size_t(more.size()));
    EXPECT_EQ(activeUrl(log.windows()[0]), "https://four.test/");

    // Pruning the selected entry leaves the tab's address unknown, never another one.
    more = w.ints(SnssWriter::pruned, {10, 0, 1}).take();
    log.feed(more.constData(), std::size_t(more.size()));
    EXPECT_EQ(activeUrl(log.windows()[0]), QString());
}

TEST(SessionLog, TabSwitchesClosedTabsAndWindowsInActivationOrder)
{
    SnssWriter w;
    w.openWindow(1, 10, threePages, 0).activeWindow(1);
    w.openWindow(2, 20, {{"https://video.test/watch", "Video"}}, 0, QRect(1300, 0, 600, 400)).activeWindow(2);
    SnssLog log = logOf(withHeader(w));
    QList<SessionWindow> windows = log.windows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0].id, 2); // the active window first
    EXPECT_EQ(windows[1].id, 1);

    // Back to the first window, third tab; then its second tab closes and the strip renumbers.
    QByteArray more = w.activeWindow(1).selectedTab(1, 2).take();
    log.feed(more.constData(), std::size_t(more.size()));
    windows = log.windows();
    EXPECT_EQ(windows[0].id, 1);
    EXPECT_EQ(activeUrl(windows[0]), "https://example.org/c");

    more = w.closedTab(11).tabIndex(12, 1).selectedTab(1, 1).take();
    log.feed(more.constData(), std::size_t(more.size()));
    windows = log.windows();
    ASSERT_EQ(windows[0].tabs.size(), 2);
    EXPECT_EQ(activeUrl(windows[0]), "https://example.org/c");

    more = w.closedWindow(2).take();
    log.feed(more.constData(), std::size_t(more.size()));
    windows = log.windows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].id, 1);
    EXPECT_EQ(log.tabCount(), 2);
}

TEST(SessionLog, OlderFormatAndUnicodeTitles)
{
    SnssWriter w;
    w.openWindow(3, 30, {{"https://xn--bcher-kva.test/", "Bücher — 本 \U0001F4DA"}}, 0);
    const SnssLog log = logOf(withHeader(w, 1));
    ASSERT_FALSE(log.broken());
    EXPECT_EQ(log.version(), 1);
    EXPECT_EQ(log.windows()[0].tabs[0].title, QString("Bücher — 本 \U0001F4DA"));
}

TEST(SessionLog, AnIncompleteRecordWaitsForTheRest)
{
    SnssWriter w;
    w.openWindow(1, 10, {{"https://one.test/", "One"}}, 0);
    const QByteArray whole = withHeader(w);
    const QByteArray next = w.navigation(10, 1, "https://two.test/", "Two").selectedNavigation(10, 1).take();
    SnssLog log;
    QByteArray pending = whole + next.left(7);
    std::size_t used = log.feed(pending.constData(), std::size_t(pending.size()));
    EXPECT_EQ(used, std::size_t(whole.size()));
    EXPECT_FALSE(log.broken());
    EXPECT_EQ(activeUrl(log.windows()[0]), "https://one.test/");
    pending = next;
    used = log.feed(pending.constData(), std::size_t(pending.size()));
    EXPECT_EQ(used, std::size_t(next.size()));
    EXPECT_EQ(activeUrl(log.windows()[0]), "https://two.test/");
}

// Damaged and hostile inputs: reading stops with what was known, and no address appears that
// the log did not hold for that tab.
TEST(SessionLog, DamagedInputsGiveNoWrongAddress)
{
    auto navWith = [](auto edit) {
        QByteArray p = SnssWriter::navigationPayload(10, 1, "https://evil.test/", "Evil");
        edit(p);
        return p;
    };
    auto setInt = [](QByteArray &p, int at, qint32 v) { std::memcpy(p.data() + at, &v, 4); };
    struct Case {
        const char *name;
        QByteArray bytes; // appended after a good window
        bool breaks;
    };
    SnssWriter good;
    good.openWindow(1, 10, {{"https://one.test/", "One"}}, 0);
    const QByteArray base = withHeader(good);
    auto rec = [](quint8 id, const QByteArray &payload) {
        SnssWriter w;
        w.record(id, payload);
        return w.take();
    };
    const QList<Case> cases = {
        {"zero-length record", QByteArray("\0\0", 2), true},
        {"huge url length", rec(SnssWriter::updateTabNavigation, navWith([&](QByteArray &p) { setInt(p, 12, 0x7fffffff); })), true},
        {"negative url length", rec(SnssWriter::updateTabNavigation, navWith([&](QByteArray &p) { setInt(p, 12, -4); })), true},
        {"huge title length", rec(SnssWriter::updateTabNavigation, navWith([&](QByteArray &p) { setInt(p, 36, 0x40000000); })), true},
        {"pickle larger than its record", rec(SnssWriter::updateTabNavigation, navWith([&](QByteArray &p) { setInt(p, 0, 5000); })), true},
        {"navigation cut short", rec(SnssWriter::updateTabNavigation, navWith([](QByteArray &p) { p.truncate(14); })), true},
        {"negative navigation index", rec(SnssWriter::updateTabNavigation, navWith([&](QByteArray &p) { setInt(p, 8, -1); })), true},
        {"short fixed record", rec(SnssWriter::setSelectedTabInIndex, QByteArray(5, '\1')), true},
        {"empty active window", rec(SnssWriter::setActiveWindow, QByteArray()), true},
        {"unknown command", rec(200, QByteArray(40, '\x7f')), false},
        {"selection out of range", rec(SnssWriter::setSelectedTabInIndex, QByteArray("\1\0\0\0\x09\0\0\0", 8)), false},
        {"selected navigation never written", rec(SnssWriter::setSelectedNavigationIndex, QByteArray("\x0a\0\0\0\x05\0\0\0", 8)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SnssLog log = logOf(base + c.bytes + SnssWriter().navigation(10, 2, "https://after.test/", "After").selectedNavigation(10, 2).take());
        EXPECT_EQ(log.broken(), c.breaks);
        for (const SessionWindow &w : log.windows())
            for (const SessionTab &t : w.tabs) {
                EXPECT_NE(t.url, "https://evil.test/");
                EXPECT_TRUE(t.url.isEmpty() || t.url == "https://one.test/" || t.url == "https://after.test/") << t.url.toStdString();
            }
        if (c.breaks) {
            EXPECT_EQ(activeUrl(log.windows().value(0)), "https://one.test/"); // what was known stays
        }
    }

    for (const QByteArray &header : {QByteArray("SNSX\3\0\0\0"), QByteArray("SNSS\2\0\0\0"), QByteArray("SNSS\4\0\0\0")}) {
        SnssLog log;
        const QByteArray bytes = header + base.mid(8);
        EXPECT_EQ(log.feed(bytes.constData(), std::size_t(bytes.size())), 0u);
        EXPECT_TRUE(log.broken());
        EXPECT_TRUE(log.windows().isEmpty());
    }
}

// Random damage to a real-looking log: never a crash, never an address that was not written.
TEST(SessionLog, FuzzedLogsNeverInventAddresses)
{
    SnssWriter w;
    w.openWindow(1, 10, threePages, 2).activeWindow(1);
    w.openWindow(2, 20, {{"https://video.test/watch", "Video"}}, 0).activeWindow(2);
    w.navigation(10, 1, "https://example.org/a2", "Alpha 2").selectedNavigation(10, 1).closedTab(11);
    const QByteArray clean = withHeader(w);
    const QSet<QString> written = {"", "https://example.org/a", "https://example.org/b", "https://example.org/c",
                                   "https://video.test/watch", "https://example.org/a2"};
    QRandomGenerator random(30);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = clean;
        // A log cut anywhere (a browser killed while writing) keeps only addresses it held;
        // damage inside a record may change the text it holds (the format has no checksum),
        // but never reaches past the record.
        const bool cutOnly = round % 3 == 0;
        const int edits = cutOnly ? 1 : 1 + int(random.bounded(4));
        for (int e = 0; e < edits && bytes.size() > 9; ++e) {
            const int at = 8 + int(random.bounded(bytes.size() - 8));
            switch (cutOnly ? 1 : random.bounded(3)) {
            case 0: bytes[at] = char(random.bounded(256)); break;
            case 1: bytes.truncate(at); break;
            default: bytes.insert(at, QByteArray(int(random.bounded(1, 9)), char(random.bounded(256)))); break;
            }
        }
        const SnssLog log = logOf(bytes);
        for (const SessionWindow &win : log.windows()) {
            if (win.activeTab) {
                ASSERT_LT(*win.activeTab, win.tabs.size());
            }
            for (const SessionTab &t : win.tabs) {
                ASSERT_LE(t.url.size(), bytes.size());
                if (cutOnly) {
                    ASSERT_TRUE(written.contains(t.url)) << t.url.toStdString();
                }
            }
        }
    }
}

TEST(SessionLog, BoundsTheStateAHostileFileCanGrow)
{
    SnssWriter w;
    for (qint32 i = 0; i < SnssLog::maxTabs + 50; ++i)
        w.tabWindow(1, i);
    for (qint32 i = 0; i < SnssLog::maxNavigationsPerTab + 50; ++i)
        w.navigation(0, i, "https://n.test/" + QString::number(i), "N");
    w.selectedNavigation(0, SnssLog::maxNavigationsPerTab + 49).selectedTab(1, 0);
    const SnssLog log = logOf(withHeader(w));
    EXPECT_FALSE(log.broken());
    EXPECT_EQ(log.tabCount(), SnssLog::maxTabs);
    // The newest entry, next to the selection, was kept.
    EXPECT_EQ(activeUrl(log.windows()[0]), "https://n.test/" + QString::number(SnssLog::maxNavigationsPerTab + 49));
}

// Crafted numbers are read without overflow (the sanitizer build checks the arithmetic): bounds
// whose edge lies beyond an int, a selection of INT_MIN beside a full history, prunings of huge
// counts.
TEST(SessionLog, CraftedNumbersAreReadWithoutOverflow)
{
    constexpr qint32 big = std::numeric_limits<qint32>::max(), small = std::numeric_limits<qint32>::min();
    SnssWriter w;
    w.openWindow(1, 10, {{"https://a.test/", "A"}}, 0).activeWindow(1);
    w.ints(SnssWriter::setWindowBounds3, {1, big - 10, 5, 100, 100, 1});
    w.ints(SnssWriter::setWindowBounds3, {1, 5, small, 100, 0, 1});
    w.ints(SnssWriter::setWindowBounds3, {1, small, 5, 0, 100, 1});
    for (qint32 i = 1; i <= SnssLog::maxNavigationsPerTab + 20; ++i)
        w.navigation(10, i, "https://a.test/" + QString::number(i), "A");
    w.selectedNavigation(10, small);
    w.navigation(10, big, "https://a.test/last", "A");
    w.ints(SnssWriter::pruned, {10, 1, big});
    w.selectedNavigation(10, big);
    w.ints(SnssWriter::prunedFromFront, {10, big});
    w.ints(SnssWriter::pruned, {10, big, big});
    SnssLog log = logOf(withHeader(w));
    EXPECT_FALSE(log.broken());
    const QList<SessionWindow> windows = log.windows();
    ASSERT_EQ(windows.size(), 1);
    // The last bounds that fit stand; none of the crafted ones was taken.
    EXPECT_EQ(windows[0].bounds, QRect(10, 20, 1200, 800));
}

// 20,000 tabs, then 200,000 records closing windows that hold none of them: each record costs a
// bounded number of steps (closing a window visits its own tabs only), so the whole file is
// read in a few times as many steps as it has records. The time it takes is a benchmark figure.
TEST(SessionLog, ClosingWindowsOverAndOverCostsBoundedStepsPerRecord)
{
    const qint32 tabs = 20000, closes = 200000;
    const QByteArray flood = SnssWriter::closeFlood(tabs, closes);
    EXPECT_GT(flood.size(), 4'000'000);
    SnssLog log;
    EXPECT_EQ(log.feed(flood.constData(), std::size_t(flood.size())), std::size_t(flood.size()));
    EXPECT_FALSE(log.broken());
    EXPECT_EQ(log.tabCount(), 0); // the tabs went with their window, at the end
    const quint64 records = 1 + tabs + closes + 1;
    EXPECT_LE(log.steps(), 2 * records) << "steps per record grew with the tabs";
}

// ---- The file on disk ----

namespace {

struct SessionDir {
    QTemporaryDir dir;
    QString path() const { return dir.filePath("Session_13441766384727889"); }
};

} // namespace

TEST(SessionFileTest, ReadsOnlyWhatWasAppended)
{
    SessionDir d;
    SnssWriter w;
    w.openWindow(1, 10, threePages, 0).activeWindow(1);
    ASSERT_TRUE(w.appendTo(d.path()));
    SessionFile file(d.path());
    EXPECT_EQ(file.refresh(), SessionFile::Result::updated);
    const qint64 first = file.offset();
    EXPECT_EQ(first, QFileInfo(d.path()).size());
    EXPECT_EQ(file.refresh(), SessionFile::Result::unchanged);

    ASSERT_TRUE(w.selectedTab(1, 2).appendTo(d.path()));
    EXPECT_EQ(file.refresh(), SessionFile::Result::updated);
    EXPECT_EQ(file.offset() - first, 11); // one record of two numbers
    EXPECT_EQ(activeUrl(file.log().windows()[0]), "https://example.org/c");
}

TEST(SessionFileTest, StartsOverWhenTheFileIsReplacedShrinksOrIsRewritten)
{
    SessionDir d;
    SnssWriter w;
    w.openWindow(1, 10, threePages, 0);
    ASSERT_TRUE(w.appendTo(d.path()));
    SessionFile file(d.path());
    file.refresh();
    ASSERT_EQ(file.log().windows().size(), 1);

    // Replaced by a new file (another inode) holding another window.
    const QString next = d.dir.filePath("next");
    ASSERT_TRUE(w.openWindow(5, 50, {{"https://new.test/", "New"}}, 0).appendTo(next));
    ASSERT_TRUE(QFile::remove(d.path()));
    ASSERT_TRUE(QFile::rename(next, d.path()));
    EXPECT_EQ(file.refresh(), SessionFile::Result::updated);
    ASSERT_EQ(file.log().windows().size(), 1);
    EXPECT_EQ(file.log().windows()[0].id, 5);

    // Shrunk in place.
    {
        QFile f(d.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        SnssWriter small;
        small.openWindow(6, 60, {{"https://small.test/", "S"}}, 0);
        f.write(SnssWriter::header() + small.take());
    }
    EXPECT_EQ(file.refresh(), SessionFile::Result::updated);
    EXPECT_EQ(activeUrl(file.log().windows()[0]), "https://small.test/");

    // Rewritten in place to a larger size: what was read before is gone, so it starts over.
    {
        QFile f(d.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        SnssWriter big;
        big.openWindow(8, 80, threePages, 1).openWindow(9, 90, threePages, 2);
        f.write(SnssWriter::header() + big.take());
    }
    EXPECT_EQ(file.refresh(), SessionFile::Result::updated);
    QStringList actives;
    for (const SessionWindow &win : file.log().windows())
        actives << activeUrl(win);
    actives.sort();
    EXPECT_EQ(actives, QStringList({"https://example.org/b", "https://example.org/c"}));

    ASSERT_TRUE(QFile::remove(d.path()));
    EXPECT_EQ(file.refresh(), SessionFile::Result::missing);
}

TEST(SessionFileTest, ABrokenLogAnswersNothingOnceTheFileMovesOn)
{
    SessionDir d;
    SnssWriter w;
    w.openWindow(1, 10, threePages, 0);
    ASSERT_TRUE(w.appendTo(d.path()));
    {
        QFile f(d.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(QByteArray("\0\0", 2));
    }
    SessionFile file(d.path());
    file.refresh();
    EXPECT_TRUE(file.log().broken());
    EXPECT_FALSE(file.stale());
    ASSERT_TRUE(w.selectedTab(1, 2).appendTo(d.path()));
    file.refresh();
    EXPECT_TRUE(file.stale());
}

// A large file is read in slices: each refresh reads a bounded part and says the log is not
// current yet; the next ones read on from where it stopped, whole records only.
TEST(SessionFileTest, ALargeFileIsReadInSlicesAcrossRefreshes)
{
    SessionDir d;
    QFile out(d.path());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const QByteArray flood = SnssWriter::closeFlood(2000, 40000);
    out.write(flood);
    out.close();
    SessionFile file(d.path());
    const qint64 slice = 64 * 1024;
    file.setSlice(slice, 0);
    int refreshes = 0;
    qint64 before = 0;
    SessionFile::Result result = SessionFile::Result::partial;
    while (result == SessionFile::Result::partial && refreshes < 1000) {
        result = file.refresh();
        ++refreshes;
        EXPECT_LE(file.offset() - before, slice) << "a refresh read more than its slice";
        before = file.offset();
    }
    EXPECT_EQ(result, SessionFile::Result::updated);
    EXPECT_GE(refreshes, int(flood.size() / slice));
    EXPECT_EQ(file.offset(), flood.size());
    EXPECT_FALSE(file.log().broken());
    EXPECT_EQ(file.refresh(), SessionFile::Result::unchanged);
}
