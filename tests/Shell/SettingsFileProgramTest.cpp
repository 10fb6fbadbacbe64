// The built program on a private X session whose settings file cannot be written (read-only for a
// user; immutable for root, whom modes do not stop): what the user changes keeps applying, is said
// once, reaches the file when it can be written, and Quit says what would be lost.
#include "support/NotificationStandIn.h"
#include "support/RunningProgram.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString notSaved = QStringLiteral("Pellmora can’t save its settings");

// Takes the right to write a file away as a user would (root: the immutable attribute), and
// gives it back.
bool setWritable(const QString &path, bool writable)
{
    const QByteArray native = QFile::encodeName(path);
    if (::geteuid() != 0)
        return ::chmod(native.constData(), writable ? 0600 : 0400) == 0;
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = writable ? (flags & ~FS_IMMUTABLE_FL) : (flags | FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

class SettingsFileProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgramDesktop::Options options;
        options.config = "[General]\nhasOnboarded=true\ndashboardSection=overview\n";
        m_desktop = std::make_unique<ProgramDesktop>(options);
        if (!m_desktop->isReady())
            GTEST_SKIP() << m_desktop->error().toStdString();
        m_notifications = std::make_unique<NotificationStandIn>(d().busAddress());
        ASSERT_TRUE(m_notifications->isServing());
    }
    void TearDown() override
    {
        if (m_desktop)
            setWritable(d().configFile(), true); // the home goes with the test
    }

    ProgramDesktop &d() { return *m_desktop; }

    // Starts the program, takes the right to write its settings away and opens the dashboard.
    QProcess *startWithSettingsUnwritable()
    {
        QProcess *program = d().launch();
        if (!program || !XvfbSession::waitFor([&] { return d().nameOwned(); }, 20000))
            return nullptr;
        if (!setWritable(d().configFile(), false))
            return nullptr;
        QProcess *second = d().launch({});
        if (!second || !second->waitForFinished(20000))
            return nullptr;
        return XvfbSession::waitFor([&] { return dashboard() != 0; }, 20000) ? program : nullptr;
    }
    quint32 dashboard()
    {
        return d().windowTitled([](const QString &t) { return t.endsWith(QStringLiteral("— Pellmora")); });
    }
    bool titleStartsWith(const char *section)
    {
        const quint32 window = dashboard();
        return window && d().title(window).startsWith(QString::fromUtf8(section));
    }
    // Picks a section in the dashboard's sidebar, as the user does: a click on its row.
    bool pick(double y, const char *section)
    {
        const quint32 window = dashboard();
        return window && d().click(window, 60, y) && XvfbSession::waitFor([&] { return titleStartsWith(section); }, 10000);
    }

    std::unique_ptr<ProgramDesktop> m_desktop;
    std::unique_ptr<NotificationStandIn> m_notifications;
};

} // namespace

TEST_F(SettingsFileProgram, ChangesThatCannotBeSavedAreSaidOnceKeptAndWrittenWhenTheFileCan)
{
    QProcess *program = startWithSettingsUnwritable();
    ASSERT_TRUE(program);
    ASSERT_TRUE(titleStartsWith("Overview · "));
    // Two changes of the saved section (the sidebar's rows: Timeline, then Apps).
    ASSERT_TRUE(pick(72, "Timeline · "));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return m_notifications->count(notSaved) == 1; }, 20000))
        << "nothing said that the settings cannot be saved";
    const QString body = m_notifications->shown().constLast().body;
    EXPECT_TRUE(body.contains(d().configFile())) << body.toStdString();
    ASSERT_TRUE(pick(100, "Apps · "));
    QTest::qWait(1500);
    EXPECT_EQ(m_notifications->count(notSaved), 1) << "said once";
    EXPECT_EQ(d().setting(QStringLiteral("dashboardSection")).toString(), QStringLiteral("overview"));

    // Kept: the window opened again shows the section last picked.
    ASSERT_TRUE(d().x().xdotool({"key", "--clearmodifiers", "ctrl+w"}));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return dashboard() == 0; }, 10000));
    QProcess *again = d().launch({});
    ASSERT_TRUE(again && again->waitForFinished(20000));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return titleStartsWith("Apps · "); }, 20000));

    // Written on its own once the file can be, without another change.
    ASSERT_TRUE(setWritable(d().configFile(), true));
    EXPECT_TRUE(XvfbSession::waitFor([&] { return d().setting(QStringLiteral("dashboardSection")).toString() == "apps"; },
                                     30000));
    EXPECT_EQ(m_notifications->count(notSaved), 1);
    EXPECT_TRUE(ProgramDesktop::terminate(*program));
}

TEST_F(SettingsFileProgram, QuitSaysFirstWhenChangesToTheSettingsWouldBeLost)
{
    QProcess *program = startWithSettingsUnwritable();
    ASSERT_TRUE(program);
    ASSERT_TRUE(pick(100, "Apps · "));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return m_notifications->count(notSaved) == 1; }, 20000));

    // Quit from the activity panel (its Ctrl+Q), as the user quits.
    const qint64 pid = program->processId();
    QList<ProgramDesktop::Unmanaged> icons;
    ASSERT_TRUE(XvfbSession::waitFor([&] { return !(icons = d().trayIconsOf(pid)).isEmpty(); }, 20000));
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        if (attempt > 0)
            icons = d().trayIconsOf(pid);
        ASSERT_FALSE(icons.isEmpty());
        ASSERT_TRUE(d().clickAt(icons.first(), 6, 6));
        shown = d().openPanelOf(pid).id != 0;
    }
    ASSERT_TRUE(shown) << "the panel did not open";
    ASSERT_TRUE(d().x().xdotool({"key", "--clearmodifiers", "ctrl+q"}));

    // The program says what is lost before it ends, and ends once the user has read it.
    quint32 dialog = 0;
    ASSERT_TRUE(XvfbSession::waitFor([&] {
        return (dialog = d().windowOf(pid, [](const QString &t) { return t == QStringLiteral("Pellmora"); })) != 0;
    }, 20000)) << "Quit said nothing; exit code " << program->exitCode();
    EXPECT_EQ(program->state(), QProcess::Running);
    if (const QString folder = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !folder.isEmpty())
        d().screenshot(folder + QStringLiteral("/settings-not-saved-at-quit.png"));
    d().activate(dialog);
    ASSERT_TRUE(d().x().xdotool({"key", "--clearmodifiers", "Return"}));
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(d().setting(QStringLiteral("dashboardSection")).toString(), QStringLiteral("overview"));
}
