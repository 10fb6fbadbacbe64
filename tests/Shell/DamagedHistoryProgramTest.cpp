// The built program on a private X session while another program cuts its activity file to half
// its length: the tray item and its notification say the file is damaged, so does a banner above
// the dashboard's page (whose button shows the file), the program goes on and leaves the file as
// it is. A file cut just before Quit is found at the latest as the program closes it, and said
// before it ends.
#include "support/NotificationStandIn.h"
#include "support/RunningProgram.h"
#include "support/TestSupport.h"

#include "Storage/Database.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

// A history of 200,000 sessions, one every ten seconds up to now: a month's read of it is a big
// one, shared with a helper connection.
bool writeHistory(const QString &path)
{
    { Database made(path); } // the program's own tables
    sqlite3 *db = nullptr;
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    const QByteArray sql = QByteArrayLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199999)\n"
        "INSERT INTO sessions (start, end, bundle_id, app_name, title, kind)\n"
        "SELECT %1 + i * 10, %1 + i * 10 + 9, 'org.example.app' || (i % 40), 'App ' || (i % 40),\n"
        "       printf('Window %d of a day of work', i % 997), 0 FROM n")
        .replace("%1", QByteArray::number(QDateTime::currentSecsSinceEpoch() - 2'000'000));
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The program's tables, empty, then 2 MB of another table at the file's end: a cut of that end
// leaves every page the program reads whole, so only the length tells.
bool writeTablesAndFiller(const QString &path)
{
    { Database made(path); }
    sqlite3 *db = nullptr;
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    return sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_exec(db, "CREATE TABLE filler (b BLOB); INSERT INTO filler VALUES (zeroblob(2000000))", nullptr,
                        nullptr, nullptr) == SQLITE_OK;
}

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// The damaged file's banner in a picture of the dashboard: the rows of its pale red strip (the
// only one the window has) and, inside them on the right half, its red button. Empty when absent.
QRect damagedBannerButton(const QImage &shot)
{
    const auto pale = [](QColor c) { return c.red() > 200 && c.red() - c.green() >= 12 && c.red() - c.blue() >= 12; };
    const auto strong = [](QColor c) { return c.red() > 170 && c.green() < 80 && c.blue() < 80; };
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        int run = 0;
        for (int x = shot.width() / 4; x < shot.width(); ++x)
            run += pale(shot.pixelColor(x, y)) ? 1 : 0;
        if (run >= shot.width() / 3) {
            if (top < 0)
                top = y;
            bottom = y;
        } else if (top >= 0) {
            break;
        }
    }
    if (top < 0)
        return {};
    QRect button;
    for (int y = top; y <= bottom; ++y)
        for (int x = shot.width() / 2; x < shot.width(); ++x)
            if (strong(shot.pixelColor(x, y)))
                button |= QRect(x, y, 1, 1);
    return button.width() >= 40 ? button : QRect();
}

} // namespace

TEST(DamagedHistoryProgram, AFileCutShortUnderTheProgramIsSaidAsDamagedAndLeftAsItIs)
{
    ProgramDesktop::Options options;
    options.config = "[General]\nhasOnboarded=true\ndashboardSection=overview\n";
    ProgramDesktop d(options);
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    d.expectFileFaults();
    NotificationStandIn notifications(d.busAddress());
    ASSERT_TRUE(notifications.isServing());
    ASSERT_TRUE(writeHistory(d.dataFile()));

    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return d.nameOwned(); }, 20000));
    const qint64 pid = program->processId();
    const auto tooltip = [&] { return d.trayToolTip(pid, QStringLiteral("pellmora-activity")); };
    ASSERT_TRUE(XvfbSession::waitFor([&] { return !tooltip().isEmpty(); }, 20000));
    QProcess *second = d.launch({});
    ASSERT_TRUE(second && second->waitForFinished(20000));
    quint32 window = 0;
    ASSERT_TRUE(XvfbSession::waitFor([&] {
        return (window = d.windowTitled([](const QString &t) { return t.startsWith(QStringLiteral("Overview · ")); })) != 0;
    }, 20000));
    EXPECT_FALSE(tooltip().contains(QStringLiteral("not being saved"))) << tooltip().toStdString();

    // Cut to half, then Month: its read meets the missing pages.
    const qint64 size = QFileInfo(d.dataFile()).size();
    ASSERT_GT(size, 4 << 20);
    ASSERT_TRUE(QFile::resize(d.dataFile(), size / 2 / 4096 * 4096));
    const QByteArray cut = digestOf(d.dataFile());
    ASSERT_TRUE(d.click(window, -88, 20)); // "Month", at the toolbar's right end

    const QString damaged = QStringLiteral("Recording is not being saved: the activity database is damaged");
    EXPECT_TRUE(XvfbSession::waitFor([&] { return tooltip().contains(damaged); }, 30000)) << tooltip().toStdString();
    EXPECT_TRUE(XvfbSession::waitFor([&] { return notifications.count(QStringLiteral("A Pellmora database is damaged")) == 1; },
                                     10000));
    EXPECT_EQ(program->state(), QProcess::Running) << "the program ended: " << program->exitCode();

    // Above the dashboard's page a banner says it, and its button shows the file.
    TempFolder shots;
    const QString picture = shots.file(QStringLiteral("dashboard.png"));
    QRect button;
    EXPECT_TRUE(XvfbSession::waitFor([&] {
        return d.screenshot(picture, window) && (button = damagedBannerButton(QImage(picture))).isValid();
    }, 20000)) << "no damaged-file banner in the dashboard";
    if (button.isValid()) {
        ASSERT_TRUE(d.click(window, button.center().x() / d.scale(), button.center().y() / d.scale()));
        const QString file = QUrl::fromLocalFile(d.dataFile()).toString();
        EXPECT_TRUE(XvfbSession::waitFor([&] { return d.shownInFileManager().contains(file); }, 10000))
            << d.shownInFileManager().join(u' ').toStdString();
    }
    if (const QString folder = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !folder.isEmpty())
        d.screenshot(folder + QStringLiteral("/damaged-history-dashboard.png"));

    // Ended as usual; the file is as the other program left it.
    EXPECT_TRUE(ProgramDesktop::terminate(*program));
    EXPECT_EQ(digestOf(d.dataFile()), cut);
}

TEST(DamagedHistoryProgram, AFileCutJustBeforeQuitIsSaidBeforeTheProgramEnds)
{
    ProgramDesktop::Options options;
    options.config = "[General]\nhasOnboarded=true\n";
    ProgramDesktop d(options);
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    d.expectFileFaults();
    NotificationStandIn notifications(d.busAddress());
    ASSERT_TRUE(notifications.isServing());
    ASSERT_TRUE(writeTablesAndFiller(d.dataFile()));

    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return d.nameOwned(); }, 20000));
    const qint64 pid = program->processId();
    QList<ProgramDesktop::Unmanaged> icons;
    ASSERT_TRUE(XvfbSession::waitFor([&] { return !(icons = d.trayIconsOf(pid)).isEmpty(); }, 20000));
    QTest::qWait(1000); // the check at start has read the whole file

    // Cut inside the filler, then Quit from the activity panel (its Ctrl+Q), as the user quits.
    const qint64 size = QFileInfo(d.dataFile()).size();
    ASSERT_GT(size, 2000000);
    ASSERT_TRUE(QFile::resize(d.dataFile(), size / 2 / 4096 * 4096));
    const QByteArray cut = digestOf(d.dataFile());
    // A write between the cut and Quit finds it first (the look at the file after each write);
    // without one, closing does. Either way it is told once, before the program ends. On a loaded
    // machine the key may reach the panel before it has the keyboard: the user presses it again.
    bool ended = false;
    for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
        bool shown = false;
        for (int tries = 0; tries < 3 && !shown; ++tries) {
            if (attempt > 0 || tries > 0)
                icons = d.trayIconsOf(pid);
            ASSERT_FALSE(icons.isEmpty());
            ASSERT_TRUE(d.clickAt(icons.first(), 6, 6));
            shown = d.openPanelOf(pid).id != 0;
        }
        ASSERT_TRUE(shown) << "the panel did not open";
        ASSERT_TRUE(d.x().xdotool({"key", "--clearmodifiers", "ctrl+q"}));
        ended = program->waitForFinished(attempt < 2 ? 7000 : 20000);
    }
    ASSERT_TRUE(ended) << "Ctrl+Q in the activity panel did not end the program";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    // Told once, before the program ended; the file is as the other program left it.
    EXPECT_EQ(notifications.count(QStringLiteral("A Pellmora database is damaged")), 1);
    if (!notifications.shown().isEmpty()) {
        const QString body = notifications.shown().constLast().body;
        EXPECT_TRUE(body.contains(d.dataFile())) << body.toStdString();
    }
    EXPECT_EQ(digestOf(d.dataFile()), cut);
}
