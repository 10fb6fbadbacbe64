// Reports over seeded random sessions: every field of every report, written out as text, must
// stay exactly what the builder has always produced, whatever is done to make it faster.
#include "Analytics/ReportBuilder.h"
#include "ReportTestSupport.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>

using namespace pellmora;
using namespace pellmora::test;

namespace {

// Text of every field; doubles exactly (hexadecimal), texts bracketed and marked when null.
class Describer {
public:
    QString text() const { return m_out; }

    void report(const ActivityReport &r, const Calendar &calendar)
    {
        line("interval", time(r.interval.start), time(r.interval.end), QString::number(int(r.granularity)));
        for (const auto &s : r.sessions)
            session(s);
        for (const auto &s : r.alongsideSessions)
            session(s);
        line("times", number(r.watchingTime), number(r.listeningTime), number(r.youtubeAlongsideTime),
             number(r.total), number(r.youtubeTime));
        for (const auto &a : r.alongsideItems)
            line("alongside", text(a.id), kind(a.kind), text(a.bundleID), text(a.appName), text(a.title),
                 text(a.url), text(a.domain), number(a.duration), time(a.lastSeen));
        for (const auto &[p, seconds] : r.productivity)
            line("productivity", QString::number(int(p)), number(seconds));
        for (const auto &c : r.categories)
            line("category", rawValue(c.category), number(c.duration));
        for (const auto &a : r.apps) {
            line("app", text(a.bundleID), text(a.name), rawValue(a.category), number(a.duration),
                 number(a.alongside), QString::number(a.visits));
            items("title", a.items);
            items("alongside title", a.alongsideItems);
        }
        for (const auto &d : r.domains) {
            line("domain", text(d.domain), rawValue(d.category), number(d.duration), number(d.alongside),
                 QString::number(d.visits));
            items("page", d.pages);
        }
        for (const auto &v : r.videos)
            line("video", text(v.videoID), text(v.title), text(v.url), number(v.duration), number(v.alongside),
                 QString::number(v.views), QString::number(v.isShort), time(v.firstWatched), time(v.lastWatched));
        items("search", r.youtubeSearches);
        for (const auto &p : r.projects) {
            line("project", text(p.name), number(p.duration), time(p.firstSeen), time(p.lastSeen));
            items("project app", p.apps);
            items("project item", p.items);
        }
        for (const auto &b : r.buckets)
            line("bucket", time(b.start), rawValue(b.category), number(b.duration));
        for (const auto &b : r.blocks) {
            line("block", QString::number(b.id), text(b.bundleID), text(b.appName), time(b.start), time(b.end),
                 number(b.active), kind(b.kind), rawValue(b.category), text(b.headline));
            for (const auto &[c, seconds] : b.categoryTimes)
                line("category time", rawValue(c), number(seconds));
            for (const auto &e : b.entries)
                line("entry", QString::number(e.id), time(e.start), time(e.end), number(e.active), text(e.title),
                     text(e.url), text(e.domain));
        }
        line("activity", r.firstActivity ? time(*r.firstActivity) : QStringLiteral("none"),
             r.lastActivity ? time(*r.lastActivity) : QStringLiteral("none"), QString::number(r.activeDays),
             QString::number(r.switches));
        for (const auto &b : ReportBuilder::buckets(r.sessions, r.granularity, calendar))
            line("simple bucket", time(b.start), number(b.duration));
    }

private:
    static QString number(double d)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%a", d);
        return QString::fromLatin1(buffer);
    }
    static QString time(Timestamp t) { return number(t.secondsSince1970()); }
    static QString text(const QString &s) { return u'[' + s + u']' + (s.isNull() ? QStringLiteral("null") : QString()); }
    static QString text(const std::optional<QString> &s) { return s ? text(*s) : QStringLiteral("none"); }
    static QString kind(SessionKind k) { return QString::number(rawValue(k)); }

    template <class... Parts>
    void line(const char *what, const Parts &...parts)
    {
        m_out += QLatin1String(what);
        ((m_out += u' ', m_out += parts), ...);
        m_out += u'\n';
    }

    void session(const ClassifiedSession &s)
    {
        line("session", QString::number(s.id), time(s.start), time(s.end), text(s.bundleID), text(s.appName),
             text(s.title), text(s.url), text(s.domain), text(s.project), rawValue(s.category), kind(s.kind));
    }

    void items(const char *what, const std::vector<UsageItem> &list)
    {
        for (const auto &i : list)
            line(what, text(i.id), text(i.title), text(i.subtitle), text(i.url), number(i.duration),
                 QString::number(i.count), time(i.lastSeen));
    }

    QString m_out;
};

// Sessions of a few applications over days around a clock change: overlaps, gaps, sessions
// outside the period, null and empty texts, "|" in ids and titles, addresses of videos, shorts,
// searches and other sites, in upper case and with other scripts, projects.
std::vector<ActivitySession> randomSessions(unsigned seed, bool distinctStarts = false)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const QString titles[] = { QStringLiteral(""), QStringLiteral("T1"), QStringLiteral("T2"),
                                      QStringLiteral("t1"), QStringLiteral("Video X - YouTube"),
                                      QStringLiteral("YouTube"), QStringLiteral("Shorts"), QString(),
                                      QStringLiteral("Caf\u00e9"), QStringLiteral("Cafe\u0301"),
                                      QStringLiteral("T1|x"), QStringLiteral("1|T1"),
                                      QStringLiteral("Untitled window"), QStringLiteral(" - YouTube") };
    const int count = 1 + pick(seed % 10 == 0 ? 1500 : 200);
    // Drawn one at a time: compilers evaluate a call's arguments in different orders.
    const int hour = pick(24);
    const int day = 20 + pick(10);
    const Timestamp base = at(2026, 10, day, hour);
    const int apps = 1 + pick(6);
    std::vector<ActivitySession> out;
    double t = 0;
    for (int i = 0; i < count; ++i) {
        ActivitySession s;
        s.id = i + 1 + pick(3) * 1000;
        if (pick(8) == 0 && !distinctStarts)
            t -= pick(100);
        t += pick(4) == 0 ? pick(3000) : pick(40);
        s.start = base + t + pick(10) * 0.25;
        if (distinctStarts) {
            t += 3;
            s.start = base + t;
        }
        s.end = s.start + (pick(10) == 0 ? -5.0 : pick(600) + 0.5);
        s.kind = pick(5) == 0 ? SessionKind(1 + pick(2)) : SessionKind::focus;
        s.bundleID = pick(15) == 0 ? QStringLiteral("app|%1").arg(pick(2))
            : pick(15) == 0        ? QStringLiteral("app")
                                   : QStringLiteral("app%1").arg(pick(apps));
        s.appName = pick(20) == 0 ? QStringLiteral("Name%1").arg(pick(3)) : s.bundleID;
        s.title = titles[pick(14)];
        if (pick(3) == 0)
            s.title = QStringLiteral("W%1").arg(pick(30));
        switch (pick(16)) {
        case 0:
            s.url = QStringLiteral("https://www.youtube.com/watch?v=v%1").arg(pick(8));
            s.domain = QStringLiteral("youtube.com");
            break;
        case 1:
            s.url = QStringLiteral("https://www.youtube.com/shorts/s%1").arg(pick(4));
            s.domain = QStringLiteral("youtube.com");
            break;
        case 2:
            s.url = QStringLiteral("https://www.youtube.com/results?search_query=Topic+%1").arg(pick(4));
            s.domain = QStringLiteral("youtube.com");
            break;
        case 3:
            s.url = QStringLiteral("https://youtu.be/b%1").arg(pick(3));
            s.domain = QStringLiteral("youtu.be");
            break;
        case 4:
            s.domain = QStringLiteral("youtube.com");
            break;
        case 5:
            s.url = QStringLiteral("https://d%1.example/p%2").arg(pick(5)).arg(pick(5));
            s.domain = QStringLiteral("d%1.example").arg(pick(5));
            break;
        case 6:
            s.url = QStringLiteral("https://d%1.example/%25%2").arg(pick(5)).arg(pick(5));
            break;
        case 7:
            s.domain = QStringLiteral("d%1.example").arg(pick(5));
            break;
        case 8:
            s.url = QStringLiteral("");
            s.domain = QStringLiteral("");
            break;
        case 9:
            s.url = QStringLiteral("https://www.YOUTUBE.com/watch?v=\u00e4%1").arg(pick(3));
            s.domain = QStringLiteral("youtube.com");
            break;
        case 10:
            s.url = QStringLiteral("https://WWW.YouTu.be/x%1").arg(pick(3));
            s.domain = QStringLiteral("youtu.be");
            break;
        case 11:
            s.url = QStringLiteral("https://www.youtube.com/results?search_query=%C3%A9+Topic+%1").arg(pick(3));
            s.domain = QStringLiteral("youtube.com");
            break;
        case 12:
            s.url = QString();
            s.domain = QString();
            break;
        default:
            break;
        }
        if (pick(3) == 0)
            s.project = pick(5) == 0 ? QStringLiteral("") : QStringLiteral("P%1").arg(pick(4));
        out.push_back(s);
    }
    return out;
}

const Calendar calendar(berlin, Qt::Monday);

Classification classification(unsigned seed)
{
    if (seed / 4 % 2 == 0)
        return Classification::from({}, {});
    Categorizer::Snapshot categories;
    categories.appOverrides.insert(QStringLiteral("app1"), ActivityCategory::development);
    categories.domainOverrides.insert(QStringLiteral("d3.example"), ActivityCategory::work);
    categories.domainOverrides.insert(QStringLiteral("youtube.com"), ActivityCategory::entertainment);
    return Classification::from(categories, { ProjectRule::create(QStringLiteral("T1"), QStringLiteral("RuleProj")),
                                              ProjectRule::create(QStringLiteral("d2"), QStringLiteral("Other")) });
}

// The report of a period near the sessions (from before the earliest one when `fromFirst`).
std::string describe(const std::vector<ActivitySession> &sessions, unsigned seed, bool fromFirst = false)
{
    static const CalendarUnit units[] = { CalendarUnit::hour, CalendarUnit::day, CalendarUnit::weekOfYear,
                                          CalendarUnit::month };
    std::mt19937 rng(seed + 7919);
    const auto earliest = std::min_element(sessions.begin(), sessions.end(), [](const auto &a, const auto &b) {
        return a.start < b.start;
    });
    const Timestamp start = fromFirst ? earliest->start - 1.0 : sessions.front().start + double(rng() % 3600);
    const DateInterval interval { start, start + 3600.0 * (1 + rng() % (seed % 3 == 0 ? 400 : 30)) };
    Describer d;
    d.report(ReportBuilder::build(sessions, interval, units[seed % 4], calendar, classification(seed)), calendar);
    return d.text().toStdString();
}

template <class T>
void shuffle(std::vector<T> &list, unsigned seed)
{
    // The swaps go to positions, then the items move once (swapping whole sessions makes GCC warn
    // of moved-from fields at -O1).
    std::mt19937 rng(seed);
    std::vector<size_t> order(list.size());
    std::iota(order.begin(), order.end(), size_t(0));
    for (size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[rng() % i]);
    std::vector<T> shuffled;
    shuffled.reserve(list.size());
    for (size_t from : order)
        shuffled.push_back(std::move(list[from]));
    list = std::move(shuffled);
}

} // namespace

// The digest was taken from the builder's first, plain form; a deliberate change to what reports
// say is the only reason to take it again.
TEST(ReportBuilderRandomTest, ReportsKeepTheirRecordedFingerprint)
{
    QCryptographicHash all(QCryptographicHash::Sha256);
    for (unsigned seed = 0; seed < 160; ++seed) {
        auto sessions = randomSessions(seed);
        if (seed % 4 == 1)
            shuffle(sessions, seed);
        const std::string text = describe(sessions, seed);
        all.addData(QByteArrayView(text.data(), qsizetype(text.size())));
    }
    EXPECT_EQ(all.result().toHex().toStdString(),
              "6269c9665de5aed49222d6d33eba0b8ce71fdc3aa2c64e43e8467217e9169f9a");
}

// The timeline's fields read in place (what lists, filters and searches the blocks) say what the
// block made whole says.
TEST(ReportBuilderRandomTest, TimelineFieldsReadInPlaceAreTheMadeBlocks)
{
    std::vector<const QString *> texts;
    size_t checked = 0;
    for (unsigned seed = 0; seed < 60; ++seed) {
        const auto sessions = randomSessions(seed);
        const DateInterval interval { sessions.front().start - 3600.0, sessions.front().start + 3600.0 * 400 };
        const ActivityReport r = ReportBuilder::build(sessions, interval, CalendarUnit::day, calendar, classification(seed));
        for (size_t i = 0; i < r.blocks.size(); ++i, ++checked) {
            const TimelineBlock b = r.blocks[i];
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", block " << i);
            EXPECT_EQ(r.blocks.id(i), b.id);
            EXPECT_EQ(r.blocks.start(i), b.start);
            EXPECT_EQ(r.blocks.end(i), b.end);
            EXPECT_EQ(r.blocks.active(i), b.active);
            EXPECT_EQ(r.blocks.kind(i), b.kind);
            EXPECT_EQ(r.blocks.category(i), b.category);
            ASSERT_EQ(r.blocks.entryCount(i), b.entries.size());
            r.blocks.texts(i, texts);
            ASSERT_EQ(texts.size(), 1 + 2 * b.entries.size());
            EXPECT_EQ(*texts[0], b.appName);
            for (size_t e = 0; e < b.entries.size(); ++e) {
                EXPECT_EQ(*texts[1 + 2 * e], b.entries[e].title);
                EXPECT_EQ(texts[2 + 2 * e] ? std::optional<QString>(*texts[2 + 2 * e]) : std::nullopt, b.entries[e].url);
            }
        }
    }
    EXPECT_GT(checked, 1000u);
}

TEST(ReportBuilderRandomTest, InputOrderDoesNotMatter)
{
    for (unsigned seed = 0; seed < 40; ++seed) {
        auto sessions = randomSessions(seed, true);
        const std::string inOrder = describe(sessions, seed, true);
        shuffle(sessions, seed);
        EXPECT_EQ(describe(sessions, seed, true), inOrder) << "seed " << seed;
    }
}

// A month of tens of thousands of sessions has its timeline made on another thread while the
// tallies are taken; with no thread to spare the builder makes it itself. Both say the same.
TEST(ReportBuilderRandomTest, ABigPeriodSaysTheSameWithOrWithoutAThreadToSpare)
{
    std::vector<ActivitySession> sessions;
    for (unsigned seed = 0; sessions.size() < 30000; ++seed) {
        const auto more = randomSessions(seed);
        sessions.insert(sessions.end(), more.begin(), more.end());
    }
    const DateInterval month = *calendar.dateInterval(CalendarUnit::month, at(2026, 10, 25, 12));
    const auto describeMonth = [&] {
        Describer d;
        d.report(ReportBuilder::build(sessions, month, CalendarUnit::day, calendar, classification(4)), calendar);
        return d.text();
    };
    const QString beside = describeMonth();
    EXPECT_GT(beside.count(QStringLiteral("\nblock ")), 10000);
    // Taken from a build that made the whole timeline in one piece.
    EXPECT_EQ(QCryptographicHash::hash(beside.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString(),
              "d5b8bf4822d24fc418d626681f198e5ce903b2d4e8ab67bf8b88875ee3b221f3");

    QThreadPool &pool = *QThreadPool::globalInstance();
    QSemaphore started;
    QSemaphore release;
    const int threads = pool.maxThreadCount();
    const auto done = qScopeGuard([&] {
        release.release(threads);
        pool.waitForDone();
    });
    for (int i = 0; i < threads; ++i)
        pool.start([&] {
            started.release();
            release.acquire();
        });
    ASSERT_TRUE(started.tryAcquire(threads, 10000)) << "the pool's threads did not all start";
    EXPECT_EQ(describeMonth(), beside);
}
