// The built program's dashboard as a native Wayland window on a real headless sway, tiled beside
// a terminal in a column far narrower than the dashboard's least size: the window takes the tile
// (a Wayland client held at its minimum would be cut at the tile's edge with no way to scroll).
#include "support/RunningProgram.h"
#include "support/SwaySession.h"
#include "support/TestSupport.h"
#include "support/XvfbFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace pellmora;
using namespace pellmora::test;

namespace {

// The width of the tile sway gives a program's window, from sway's tree; 0 when it has none.
int tileWidthOf(SwaySession &sway, qint64 pid)
{
    const std::optional<QByteArray> out = sway.swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!out)
        return 0;
    std::function<int(const QJsonObject &)> find = [&](const QJsonObject &node) {
        if (node.value(QStringLiteral("pid")).toInteger() == pid)
            return node.value(QStringLiteral("rect")).toObject().value(QStringLiteral("width")).toInt();
        for (const char *key : {"nodes", "floating_nodes"})
            for (const QJsonValue &child : node.value(QLatin1String(key)).toArray())
                if (const int width = find(child.toObject()))
                    return width;
        return 0;
    };
    return find(QJsonDocument::fromJson(*out).object());
}

} // namespace

TEST(SwayDashboard, InATileNarrowerThanItsLeastSizeTheDashboardTakesTheTile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty())
        GTEST_SKIP() << "foot is needed (scripts/setup installs it)";
    SwaySession sway;
    if (!sway.isRunning())
        GTEST_SKIP() << sway.error().toStdString();

    QProcess *foot = sway.start(QStringLiteral("foot"), {QStringLiteral("sleep"), QStringLiteral("600")});
    ASSERT_TRUE(foot);
    ASSERT_TRUE(sway.waitForWindowOf(foot->processId())) << "foot shows no window";

    const QString home = sway.folder() + QStringLiteral("/pellmora-home");
    ASSERT_TRUE(ProgramDesktop::prepareHome(home, "[General]\nhasOnboarded=true\n") && sway.handOver(home));
    QProcessEnvironment env = sway.environment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char *kind : {"config", "data", "cache", "state"})
        env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(kind).toUpper()), home + QLatin1Char('/') + QLatin1String(kind));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // A bus of the session's own: without one the program's bus library would launch a daemon
    // that outlives the test.
    const QString socket = sway.folder() + QStringLiteral("/run/bus-dashboard");
    const QString bus = QStringLiteral("unix:path=") + socket;
    ASSERT_TRUE(sway.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                           QStringLiteral("--address=") + bus}));
    ASSERT_TRUE(XvfbSession::waitFor([&] { return QFile::exists(socket); }, 10000));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);

    QProcess *program = sway.start(ProgramDesktop::programPath(), {QStringLiteral("--login")}, env);
    ASSERT_TRUE(program);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return QFile::exists(home + QStringLiteral("/data/Pellmora/activity.sqlite")); }))
        << "the program never started";
    // A second start asks the running copy for its dashboard.
    QProcess *second = sway.start(ProgramDesktop::programPath(), {}, env);
    ASSERT_TRUE(second);
    ASSERT_TRUE(sway.waitForWindowOf(program->processId())) << "no dashboard";

    // The dashboard's column made narrow beside the terminal.
    ASSERT_TRUE(sway.swaymsg({QStringLiteral("[pid=%1] resize set width 320 px").arg(program->processId())}).has_value());
    int tile = 0;
    ASSERT_TRUE(XvfbSession::waitFor([&] { return (tile = tileWidthOf(sway, program->processId())) > 0 && tile <= 330; }, 10000))
        << "sway gave a tile " << tile << " wide";
    QThread::msleep(1500); // the tile's configure reaches the window; nothing outside it tells when
    // Closed, the window says how large it was: the frame it saves for the next opening.
    ASSERT_TRUE(sway.swaymsg({QStringLiteral("[pid=%1] kill").arg(program->processId())}).has_value());
    const QString config = home + QStringLiteral("/config/Pellmora/Pellmora.conf");
    QStringList frame;
    EXPECT_TRUE(XvfbSession::waitFor(
        [&] {
            frame = QSettings(config, QSettings::IniFormat).value(QStringLiteral("dashboardWindowFrame")).toString().split(u',');
            return frame.size() >= 4;
        },
        10000))
        << "the dashboard saved no frame";
    if (frame.size() >= 4) {
        EXPECT_GT(frame[2].toInt(), 0) << frame.join(u',').toStdString();
        EXPECT_LE(frame[2].toInt(), tile) << "the window stayed " << frame[2].toStdString() << " wide in a tile " << tile << " wide";
    }

    ::kill(pid_t(program->processId()), SIGTERM);
    program->waitForFinished(20000);
}
