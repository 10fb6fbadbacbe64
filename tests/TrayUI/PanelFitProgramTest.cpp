// The built program on small and late desktops: at 1920 x 1080 pixels and scale 2 every panel and
// window lies inside the screen; an XEmbed tray that starts after the program gets readable icons.
#include "support/NotifierHost.h"
#include "support/RunningProgram.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

using namespace pellmora;
using namespace pellmora::test;

namespace {

bool programFitWaitFor(const std::function<bool()> &pred, int timeoutMs = 20000)
{
    return XvfbSession::waitFor(pred, timeoutMs);
}

// What an X tool run on the test's desktop prints; empty when it did not finish.
QString programFitToolOutput(ProgramDesktop &d, const QString &program, const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(d.x().display()));
    tool.setProcessEnvironment(env);
    makeTestHelper(tool);
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000)) {
        endTestHelper(tool);
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The numbers after "=" of an xprop line ("_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 1").
QList<int> programFitCardinals(const QString &xpropLine)
{
    QList<int> out;
    if (!xpropLine.contains(u'='))
        return out;
    for (const QString &n : xpropLine.section(u'=', 1).split(u','))
        out << n.trimmed().toInt();
    return out;
}

// A managed window's rectangle with its frame (title bar and borders), in pixels: the window's
// own place widened by the extents its window manager gives it. (xwininfo's -frame applies only
// to a window picked with the pointer, not to one given by its id.)
QRect programFitFrame(ProgramDesktop &d, quint32 window)
{
    int x = 0, y = 0, w = 0, h = 0;
    const QString id = QString::number(window);
    for (const QString &line : programFitToolOutput(d, QStringLiteral("xwininfo"), { QStringLiteral("-id"), id }).split(u'\n')) {
        const QString value = line.section(u':', 1).trimmed();
        if (line.contains(QLatin1String("Absolute upper-left X")))
            x = value.toInt();
        else if (line.contains(QLatin1String("Absolute upper-left Y")))
            y = value.toInt();
        else if (line.trimmed().startsWith(QLatin1String("Width:")))
            w = value.toInt();
        else if (line.trimmed().startsWith(QLatin1String("Height:")))
            h = value.toInt();
    }
    if (w == 0 || h == 0)
        return {};
    const QList<int> extents = programFitCardinals(
        programFitToolOutput(d, QStringLiteral("xprop"), { QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS") }));
    const QRect client(x, y, w, h);
    if (extents.size() != 4)
        return client;
    // Left, right, top, bottom.
    return client.adjusted(-extents[0], -extents[2], extents[1], extents[3]);
}

// The work area of the first workspace (_NET_WORKAREA): the screen less the panels' struts.
QRect programFitWorkArea(ProgramDesktop &d)
{
    const QList<int> n = programFitCardinals(
        programFitToolOutput(d, QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA") }));
    return n.size() >= 4 ? QRect(n[0], n[1], n[2], n[3]) : QRect();
}

// How much of an icon's height its picture covers: the rows that differ from the corner's colour.
double programFitInkHeight(const QImage &image)
{
    if (image.isNull() || image.height() == 0)
        return 0;
    const QRgb ground = image.pixel(0, 0);
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground)) + std::abs(qBlue(p) - qBlue(ground)) > 90) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    return first < 0 ? 0 : double(last - first + 1) / image.height();
}

} // namespace

TEST(PanelFitProgram, AtScaleTwoOnAFullHdScreenEveryPanelAndWindowLiesInside)
{
    ProgramDesktop::Options options;
    options.screen = QStringLiteral("1920x1080x24");
    options.scale = 2;
    ProgramDesktop d(options);
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    const QRect screen(0, 0, 1920, 1080);
    // Started by the user: the dashboard opens by itself.
    QProcess *program = d.launch({});
    ASSERT_NE(program, nullptr);
    const qint64 pid = program->processId();
    quint32 dashboard = 0;
    ASSERT_TRUE(programFitWaitFor([&] {
        return (dashboard = d.windowOf(pid, [](const QString &t) { return t.endsWith(QStringLiteral("— Pellmora")); })) != 0;
    })) << "the dashboard did not open";
    QRect frame;
    EXPECT_TRUE(programFitWaitFor([&] { return screen.contains(frame = programFitFrame(d, dashboard)); }, 10000))
        << "dashboard " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();

    // Each item's panel, opened with a click on its icon, lies inside the screen below the tray.
    QList<ProgramDesktop::Unmanaged> icons;
    ASSERT_TRUE(programFitWaitFor([&] { return (icons = d.trayIconsOf(pid)).size() == 2; })) << "two tray icons";
    for (int item = 0; item < 2; ++item) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(d.clickAt(icons.at(item), 6, 6));
        const ProgramDesktop::Unmanaged panel = d.openPanelOf(pid, 20000);
        ASSERT_NE(panel.id, 0u) << "no panel";
        EXPECT_TRUE(screen.contains(panel.geometry))
            << panel.geometry.x() << "," << panel.geometry.y() << " " << panel.geometry.width() << "x" << panel.geometry.height();
        EXPECT_GE(panel.geometry.top(), icons.at(item).geometry.bottom());
        if (qEnvironmentVariableIsSet("PELLMORA_FIT_SHOTS"))
            d.screenshot(qEnvironmentVariable("PELLMORA_FIT_SHOTS") + QStringLiteral("/panel-%1.png").arg(item));
        if (item == 0) {
            // The settings window, from the panel's shortcut.
            ASSERT_TRUE(d.key(QStringLiteral("ctrl+comma")));
            quint32 settings = 0;
            ASSERT_TRUE(programFitWaitFor([&] {
                return (settings = d.windowOf(pid, [](const QString &t) { return t.startsWith(QStringLiteral("Pellmora Settings")); })) != 0;
            })) << "the settings window did not open";
            EXPECT_TRUE(programFitWaitFor([&] { return screen.contains(frame = programFitFrame(d, settings)); }, 10000))
                << "settings " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        } else {
            ASSERT_TRUE(d.key(QStringLiteral("Escape")));
        }
        EXPECT_TRUE(d.noPanelOf(pid, 20000));
    }
}

TEST(PanelFitProgram, AnXEmbedTrayStartedLateShowsReadableIconsAtOnce)
{
    ProgramDesktop::Options options;
    options.tray = false;
    ProgramDesktop d(options);
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    QProcess *program = d.launch();
    ASSERT_NE(program, nullptr);
    const qint64 pid = program->processId();
    // The autostart race: the tray comes 4 seconds after the program.
    QThread::msleep(4000);
    OwnTray tray(d);
    ASSERT_TRUE(tray.start(OwnTray::light()));
    QElapsedTimer clock;
    clock.start();
    QList<ProgramDesktop::Unmanaged> icons;
    ASSERT_TRUE(programFitWaitFor([&] { return (icons = d.trayIconsOf(pid)).size() == 2; })) << "the tray took no icons";
    // The square slots get square pictures (symbol and light), not the wide label shrunk into them.
    test::TempFolder folder;
    double covered[2] = { 0, 0 };
    const bool readable = programFitWaitFor([&] {
        icons = d.trayIconsOf(pid);
        for (int i = 0; i < 2 && i < icons.size(); ++i) {
            const QString file = folder.file(QStringLiteral("icon-%1.png").arg(i));
            covered[i] = d.screenshot(file, icons.at(i).id) ? programFitInkHeight(QImage(file)) : 0;
        }
        return icons.size() == 2 && covered[0] >= 0.6 && covered[1] >= 0.6;
    }, 10000);
    std::fprintf(stderr, "late tray: icons readable %.1f s after the tray started (ink covers %.0f%% and %.0f%% of their height)\n",
                 clock.elapsed() / 1000.0, covered[0] * 100, covered[1] * 100);
    EXPECT_TRUE(readable) << "ink covers " << covered[0] << " and " << covered[1] << " of the icons' height";
    ProgramDesktop::terminate(*program);
    tray.end();
}

TEST(PanelFitProgram, AHostsClickAtScaleTwoOpensThePanelBesideItsPoint)
{
    ProgramDesktop::Options options;
    options.screen = QStringLiteral("1920x1080x24");
    options.scale = 2;
    options.tray = false;
    ProgramDesktop d(options);
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    // A StatusNotifierItem host on the program's bus: it clicks in the screen's pixels.
    const QString connectionName = QStringLiteral("panel-fit-watcher");
    NotifierWatcher watcher(QDBusConnection::connectToBus(d.busAddress(), connectionName));
    ASSERT_TRUE(watcher.start());
    QProcess *program = d.launch();
    ASSERT_NE(program, nullptr);
    const qint64 pid = program->processId();
    ASSERT_TRUE(test::waitUntil([&] { return watcher.registered().size() == 2; }, 20000)) << "the items did not register";
    const QRect screen(0, 0, 1920, 1080);
    const QPoint click(1890, 14);
    for (const QString &registered : watcher.registered()) {
        const QString service = registered.section(u'/', 0, 0);
        SCOPED_TRACE(service.toStdString());
        ASSERT_TRUE(watcher.call(service, QStringLiteral("Activate"), click.x(), click.y()));
        const ProgramDesktop::Unmanaged panel = d.openPanelOf(pid, 20000);
        ASSERT_NE(panel.id, 0u) << "no panel";
        const QRect g = panel.geometry;
        EXPECT_TRUE(screen.contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
        // Below the point, at the right edge where the host's item is.
        EXPECT_GT(g.top(), click.y());
        EXPECT_LT(g.top() - click.y(), 24);
        EXPECT_GT(g.right(), 1800);
        ASSERT_TRUE(d.key(QStringLiteral("Escape")));
        EXPECT_TRUE(d.noPanelOf(pid, 20000));
    }
    ProgramDesktop::terminate(*program);
    watcher.stop();
    QDBusConnection::disconnectFromBus(connectionName);
}

// The settings window opened from the activity panel's gear lies inside the work area: on a screen
// 1000 lines high with a window across its top, which leaves the window manager room for it only
// at the bottom edge, and on one 640 lines high under the dashboard, the tray along the bottom
// keeping its strip free.
TEST(PanelFitProgram, SettingsFromThePanelsGearLiesInsideTheWorkArea)
{
    struct Case {
        const char *name;
        const char *screen;
        bool trayAtBottom; // with its strip kept free: the work area ends above it
        bool dashboard;    // the dashboard is open when the gear is clicked
        const char *top;   // the geometry of an xlogo across the top of the screen
    };
    const Case cases[] = {
        {"1000 lines, a window across the top", "1280x1000x24", false, false, "1280x400+0+0"},
        {"640 lines, the dashboard open, the tray at the bottom", "1280x640x24", true, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDesktop::Options options;
        options.screen = QString::fromLatin1(c.screen);
        options.tray = false;
        ProgramDesktop d(options);
        if (!d.isReady())
            GTEST_SKIP() << d.error().toStdString();
        OwnTray tray(d);
        QStringList trayPlace;
        if (c.trayAtBottom)
            trayPlace = {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--SetPartialStrut"), QStringLiteral("true")};
        ASSERT_TRUE(tray.start(trayPlace));
        if (c.top) {
            ASSERT_NE(d.startClient(QStringLiteral("xlogo"), {QStringLiteral("-geometry"), QString::fromLatin1(c.top)}).window, 0u);
        }
        // Started by the user the dashboard opens by itself; at login nothing opens.
        QProcess *program = d.launch(c.dashboard ? QStringList{} : QStringList{QStringLiteral("--login")});
        ASSERT_NE(program, nullptr);
        const qint64 pid = program->processId();
        if (c.dashboard) {
            ASSERT_TRUE(programFitWaitFor([&] {
                return d.windowOf(pid, [](const QString &t) { return t.endsWith(QStringLiteral("— Pellmora")); }) != 0;
            })) << "the dashboard did not open";
        }
        QList<ProgramDesktop::Unmanaged> icons;
        ASSERT_TRUE(programFitWaitFor([&] { return (icons = d.trayIconsOf(pid)).size() == 2; })) << "two tray icons";
        ASSERT_TRUE(d.clickAt(icons.at(0), 6, 6));
        const ProgramDesktop::Unmanaged panel = d.openPanelOf(pid, 20000);
        ASSERT_NE(panel.id, 0u) << "no panel";
        ASSERT_TRUE(d.clickAt(panel, -67, -59)); // the gear
        quint32 settings = 0;
        ASSERT_TRUE(programFitWaitFor([&] {
            return (settings = d.windowOf(pid, [](const QString &t) { return t.startsWith(QStringLiteral("Pellmora Settings")); })) != 0;
        })) << "the settings window did not open";
        QRect area;
        ASSERT_TRUE(programFitWaitFor([&] { return !(area = programFitWorkArea(d)).isEmpty(); }));
        if (c.trayAtBottom) {
            ASSERT_LT(area.bottom(), 639) << "the tray keeps no strip";
        }
        QRect frame;
        EXPECT_TRUE(programFitWaitFor([&] {
            frame = programFitFrame(d, settings);
            return frame.height() > 300 && area.contains(frame);
        }, 10000)) << "settings " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                   << " in " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
        if (qEnvironmentVariableIsSet("PELLMORA_FIT_SHOTS"))
            d.screenshot(qEnvironmentVariable("PELLMORA_FIT_SHOTS") + QStringLiteral("/settings-%1.png").arg(&c - cases));
        EXPECT_TRUE(ProgramDesktop::terminate(*program));
        tray.end();
    }
}
