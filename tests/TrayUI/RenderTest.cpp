// Renders both tray panels and the two labels with fixture data. The images land in the test's
// temporary folder; set PELLMORA_RENDER_DIR to keep copies for a look.
#include "support/TestSupport.h"
#include "UI/Tray/MenuBarLabel.h"
#include "UI/Tray/MenuBarView.h"
#include "UI/Kit/Style.h"
#include "UI/Tray/SystemMenuLabel.h"
#include "UI/Tray/SystemMonitorView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>

using namespace pellmora;

namespace {

void save(const QImage &image, const QString &name, const test::TempFolder &folder)
{
    ASSERT_TRUE(image.save(folder.file(name)));
    const QString keep = qEnvironmentVariable("PELLMORA_RENDER_DIR");
    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        image.save(keep + u'/' + name);
    }
}

// How many distinct colours an image holds: a blank or one-colour render has very few.
int colours(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

std::shared_ptr<ActivityReport> day()
{
    auto r = std::make_shared<ActivityReport>(ActivityReport::empty({}, CalendarUnit::hour));
    r->total = 5 * 3600 + 12 * 60;
    r->productivity[Productivity::productive] = 3 * 3600 + 40 * 60;
    r->switches = 148;
    r->categories = { { ActivityCategory::development, 2.5 * 3600 }, { ActivityCategory::work, 3600 },
                      { ActivityCategory::communication, 2400 }, { ActivityCategory::learning, 1500 },
                      { ActivityCategory::entertainment, 720 } };
    const std::pair<const char *, const char *> apps[] = { { "com.microsoft.VSCode", "Visual Studio Code" },
                                                           { "org.mozilla.firefox", "Firefox" },
                                                           { "com.tinyspeck.slackmacgap", "Slack" },
                                                           { "org.gnome.Terminal", "Terminal" },
                                                           { "org.gnome.Nautilus", "Files" } };
    const ActivityCategory cats[] = { ActivityCategory::development, ActivityCategory::learning,
                                      ActivityCategory::communication, ActivityCategory::development, ActivityCategory::work };
    // A player heard all morning heads the list with no focused time.
    r->apps.push_back({ QStringLiteral("spotify"), QStringLiteral("Spotify"), ActivityCategory::entertainment, 0, 2.5 * 3600, 1, {}, {} });
    double d = 2.2 * 3600;
    for (int i = 0; i < 4; ++i, d *= 0.55)
        r->apps.push_back({ QString::fromLatin1(apps[i].first), QString::fromLatin1(apps[i].second), cats[i], d, 0, 1, {}, {} });
    r->apps[2].alongside = 1800; // a video in Firefox while writing elsewhere
    const char *sites[] = { "github.com", "docs.qt.io", "stackoverflow.com", "youtube.com" };
    const ActivityCategory siteCats[] = { ActivityCategory::development, ActivityCategory::learning,
                                          ActivityCategory::development, ActivityCategory::entertainment };
    d = 1.4 * 3600;
    for (int i = 0; i < 4; ++i, d *= 0.6)
        r->domains.push_back({ QString::fromLatin1(sites[i]), siteCats[i], d, 0, 1, {} });
    return r;
}

MenuBarState activity()
{
    MenuBarState s;
    s.report = day();
    LiveActivity now;
    now.sample = { QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), QStringLiteral("Qt 6.4 — QSystemTrayIcon"),
                   std::nullopt, QStringLiteral("docs.qt.io"), std::nullopt, SessionKind::focus };
    now.start = Timestamp::fromSecondsSince1970(0);
    now.lastSeen = now.start + 754;
    s.live = now;
    LiveActivity music;
    music.sample = { QStringLiteral("spotify"), QStringLiteral("Spotify"), QString(), std::nullopt, std::nullopt, std::nullopt,
                     SessionKind::listening };
    music.start = now.start;
    music.lastSeen = now.start + 1830;
    s.liveAlongside = { music };
    return s;
}

SystemPanelInputs system()
{
    SystemPanelInputs in;
    SystemSnapshot s;
    s.cpu = 0.23;
    s.memoryUsed = 10'200'000'000;
    s.memoryTotal = 16ull << 30;
    s.pressure = MemoryPressure::normal;
    s.temperature = 52.4;
    s.disk = DiskUsage { 182'000'000'000, 512'000'000'000 };
    s.battery = BatteryInfo { 76, false, false, 185, std::nullopt };
    s.topMemory = { { "firefox", "Firefox", std::nullopt, 0.08, 3'100'000'000, 11 },
                    { "code", "Visual Studio Code", std::nullopt, 0.05, 1'900'000'000, 7 },
                    { "slack", "Slack", std::nullopt, 0.01, 820'000'000, 4 },
                    { "pellmora", "Pellmora", std::nullopt, 0.004, 96'000'000, 1 } };
    s.topCPU = s.topMemory;
    s.hasAppCPU = true;
    in.snapshot = s;
    for (int i = 0; i < 60; ++i)
        in.cpuHistory.push_back(0.18 + 0.12 * std::sin(i / 3.0) + (i % 7 == 0 ? 0.2 : 0));
    in.insights = { { "memory", SystemInsight::Level::info, "memorychip", "Firefox holds 3.1 GB across 11 processes." },
                    { "ok", SystemInsight::Level::good, "checkmark.circle", "Everything is running smoothly." } };
    in.chipName = QStringLiteral("Intel Core i7-1260P");
    in.uptimeSeconds = 3 * 86400 + 4 * 3600;
    in.activeProcessorCount = 12;
    in.optimizer = { true, 2, 1, 1'610'612'736, true };
    return in;
}

} // namespace

TEST(TrayRender, BothPanelsAndLabelsInLightAndDark)
{
    test::TempFolder folder;
    for (bool dark : { false, true }) {
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        MenuBarView menu({});
        menu.setPalette(Style::palette(dark));
        menu.setState(activity());
        menu.adjustSize();
        const QImage menuImage = test::grabInPoints(&menu);
        EXPECT_EQ(menuImage.width(), MenuBarView::width);
        EXPECT_GT(menuImage.height(), 400);
        EXPECT_GT(colours(menuImage), 50);
        save(menuImage, QStringLiteral("activity-panel") + suffix, folder);

        SystemMonitorView panel({});
        panel.setPalette(Style::palette(dark));
        panel.setInputs(system());
        panel.adjustSize();
        const QImage systemImage = test::grabInPoints(&panel);
        EXPECT_EQ(systemImage.width(), SystemMonitorView::width);
        EXPECT_GT(systemImage.height(), 400);
        EXPECT_GT(colours(systemImage), 50);
        save(systemImage, QStringLiteral("system-panel") + suffix, folder);
    }
    const QColor ink = Style::palette(false).color(QPalette::WindowText);
    save(MenuBarLabel::image({ TrackingState::tracking, 5 * 3600 + 12 * 60, true, true }, 44, ink),
         QStringLiteral("activity-label.png"), folder);
    save(SystemMenuLabel::image(SystemMenuStyle::iconAndPercent, system().snapshot, 44, ink),
         QStringLiteral("system-label.png"), folder);
}
