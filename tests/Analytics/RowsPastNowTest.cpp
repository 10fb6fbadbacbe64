// Rows that run past now (an import, another tool, a clock set back) written into a real activity
// file before the program reads it: every figure of a period counts at most the time that has
// passed in it, and the stored rows stay as they are.
#include "Analytics/ReportStore.h"
#include "ReportTestSupport.h"
#include "Storage/Database.h"
#include "Storage/DatabaseFixture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <map>

using namespace pellmora;
using namespace pellmora::test;

namespace {

// A Wednesday morning, 09:50 in Berlin.
const Timestamp present = at(2024, 6, 5, 9, 50);

struct Row {
    const char *start; // SQL expressions of the stored times, `now` standing for the present
    const char *end;
    int kind = 0;
};

struct Case {
    const char *name;
    std::vector<Row> rows;
    double today; // seconds the day's report counts
};

// The present as SQL text, for the rows' times.
QString nowText()
{
    return QString::number(present.secondsSince1970(), 'f', 1);
}

class RowsPastNow : public ::testing::Test {
protected:
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    QString path() const { return m_folder.file(QStringLiteral("activity.sqlite")); }

    // A new activity file holding `rows`, written by another program before Pellmora opens it.
    void write(const std::vector<Row> &rows)
    {
        m_database.reset();
        QFile::remove(path());
        Database(path()).close(); // the program's own schema
        RawConnection raw(path());
        for (const Row &r : rows) {
            const QString sql = QStringLiteral("INSERT INTO sessions (start, end, bundle_id, app_name, title, kind) "
                                               "VALUES (%1, %2, 'org.example.Editor', 'Editor', 'Notes', %3)")
                                    .arg(QString::fromLatin1(r.start).replace(QStringLiteral("now"), nowText()),
                                         QString::fromLatin1(r.end).replace(QStringLiteral("now"), nowText()))
                                    .arg(r.kind);
            ASSERT_TRUE(raw.exec(sql.toUtf8().constData()));
        }
        m_database = std::make_unique<Database>(path());
    }

    std::unique_ptr<ReportStore> store(RangeMode mode)
    {
        ReportStore::Environment environment { [] { return Classification::from(Categorizer::Snapshot {}, {}); },
                                               [this] { return now; },
                                               [] { return Calendar(berlin, Qt::Monday); } };
        return std::make_unique<ReportStore>(mode, true, std::make_shared<DatabaseSessionSource>(*m_database),
                                             environment);
    }

    static void load(ReportStore &store)
    {
        store.reload();
        ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    }

    Timestamp now = present;
    TempFolder m_folder;
    std::unique_ptr<Database> m_database;
};

// What no figure of `report` may pass, `store`'s period having run to `now`.
void expectNothingPastNow(const ActivityReport &report, const ReportStore &store, Timestamp now)
{
    const DateInterval period = store.period();
    const double passed = now - period.start;
    EXPECT_LE(report.total, passed);
    EXPECT_LE(report.watchingTime + report.listeningTime, passed);
    for (const AppUsage &app : report.apps)
        EXPECT_LE(app.duration + app.alongside, passed) << app.name.toStdString();
    for (const CategoryUsage &c : report.categories)
        EXPECT_LE(c.duration, passed);

    // The bars: an hour of a day, a day of a week or month, holds at most what passed in it.
    const double length = store.mode() == RangeMode::day ? 3600 : 86400;
    std::map<double, double> bars;
    for (const TimeBucket &b : report.buckets)
        bars[b.start.secondsSince1970()] += b.duration;
    for (const auto &[start, seconds] : bars)
        EXPECT_LE(seconds, std::clamp(now.secondsSince1970() - start, 0.0, length))
            << "bar at " << Timestamp::fromSecondsSince1970(start).toDateTime().toString().toStdString();

    // The first and last times lie in the period and not after now.
    if (report.firstActivity) {
        EXPECT_GE(*report.firstActivity, period.start);
        EXPECT_LE(*report.firstActivity, now);
    }
    if (report.lastActivity) {
        EXPECT_GE(*report.lastActivity, period.start);
        EXPECT_LE(*report.lastActivity, now);
    }
    for (const SessionList *list : { &report.sessions, &report.alongsideSessions })
        for (size_t i = 0; i < list->size(); ++i) {
            EXPECT_GE(list->start(i), period.start);
            EXPECT_LE(list->end(i), now);
        }
}

} // namespace

TEST_F(RowsPastNow, NoFigureOfAPeriodHoldsMoreThanHasPassedInIt)
{
    const double sinceMidnight = present - at(2024, 6, 5);
    const std::vector<Case> cases {
        { "from 1970 to now", { { "0", "now" } }, sinceMidnight },
        { "from now to the year 3000", { { "now", "32503680000" } }, 0 },
        { "from an hour ago to +Inf", { { "now - 3600", "9e999" } }, 3600 },
        { "from 13 minutes ago to 2 hours ahead", { { "now - 780", "now + 7200" } }, 780 },
        { "starting 10 minutes ahead", { { "now + 600", "now + 4000" } }, 0 },
        { "ending before it starts", { { "now - 60", "now - 3600" } }, 0 },
        { "listening from yesterday to the year 3000", { { "now - 86400", "32503680000", 2 } }, 0 },
        { "far past to now, then now to +Inf", { { "1e9", "now" }, { "now", "9e999" } }, sinceMidnight },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.rows);
        const QString stored = RawConnection(path()).scalar("SELECT group_concat(end, ' ') FROM sessions");
        for (const RangeMode mode : allRangeModes) {
            SCOPED_TRACE(rawValue(mode).toStdString());
            auto s = store(mode);
            load(*s);
            const ActivityReport &report = *s->report();
            expectNothingPastNow(report, *s, now);
            if (mode == RangeMode::day) {
                EXPECT_DOUBLE_EQ(report.total, c.today);
            }
        }
        // The rows themselves are left as they were written.
        EXPECT_EQ(RawConnection(path()).scalar("SELECT group_concat(end, ' ') FROM sessions"), stored);
    }
}

TEST_F(RowsPastNow, ARowRunningPastNowCountsMoreAtEveryRefresh)
{
    // Nothing is written between the refreshes, so the file's stamp stays: the figure must still
    // follow the clock.
    write({ { "now - 600", "9e999" } });
    auto today = store(RangeMode::day);
    load(*today);
    EXPECT_DOUBLE_EQ(today->report()->total, 600);
    now = now + 60;
    today->autoRefreshTick();
    ASSERT_TRUE(waitUntil([&] { return !today->isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(today->report()->total, 660);
    ASSERT_TRUE(today->report()->lastActivity);
    EXPECT_EQ(*today->report()->lastActivity, now);
}
