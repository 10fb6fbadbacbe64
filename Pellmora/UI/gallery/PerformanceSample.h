#pragma once

// A busy afternoon on a 16 GB computer for the performance page's gallery and benchmark: five
// minutes of readings two seconds apart and a latest reading with 75 applications.

#include "Platform/AppIdentity.h"
#include "Platform/Workspace.h"
#include "System/ResourceSampler.h"
#include "UI/Performance/PerformanceServices.h"

#include <QDateTime>

#include <cmath>
#include <deque>

namespace pellmora::gallery {

inline LiveResources sampleReading(const QDateTime &at, int i, bool hybrid)
{
    constexpr uint64_t GiB = 1ull << 30;
    const double wave = 0.5 + 0.5 * std::sin(i / 9.0);
    LiveResources r;
    r.at = at;
    r.cpuPerformance = 0.18 + 0.5 * wave * wave;
    r.cpuEfficiency = hybrid ? 0.25 + 0.2 * (1 - wave) : 0;
    r.cpu = hybrid ? (r.cpuPerformance + r.cpuEfficiency) / 2 : r.cpuPerformance;
    r.memoryTotal = 16 * GiB;
    r.breakdown = {uint64_t(8.1 * double(GiB)), uint64_t(1.4 * double(GiB)), uint64_t(0.6 * double(GiB)),
                   uint64_t(3.9 * double(GiB)), 0};
    r.breakdown.free = r.memoryTotal - r.breakdown.apps - r.breakdown.wired - r.breakdown.compressed - r.breakdown.cached;
    r.memoryUsed = r.breakdown.apps + r.breakdown.wired + r.breakdown.compressed;
    r.compressed = r.breakdown.compressed;
    r.swapUsed = uint64_t(1.6 * double(GiB));
    // Bursts of memory read back now and then, and some pushed out before them.
    r.swapInRate = (i % 37 < 3) ? (8 + 20 * wave) * 1048576.0 : 0;
    r.swapOutRate = (i % 37 >= 33) ? (4 + 12 * wave) * 1048576.0 : 0;
    SSDTraffic ssd;
    ssd.read = 42e6 + 30e6 * wave;
    ssd.write = 8e6;
    ssd.requestsPerSecond = 310 + 90 * wave;
    ssd.wait = 0.0021;
    r.ssd = ssd;
    if (hybrid) {
        RAMTraffic ram;
        ram.read = 9.5e9 + 3e9 * wave;
        ram.write = 3.1e9;
        r.ram = ram;
    }
    r.hasCPU = true;
    return r;
}

inline std::deque<LiveResources> sampleHistory(const QDateTime &now, bool hybrid)
{
    std::deque<LiveResources> history;
    for (int i = 0; i < 300; ++i)
        history.push_back(sampleReading(now.addSecs(2 * (i - 299)), i, hybrid));
    return history;
}

inline LiveResources sampleLive(const QDateTime &now, bool hybrid)
{
    LiveResources r = sampleReading(now, 299, hybrid);
    r.swapInRate = 3.2 * 1048576.0;
    // Applications by their Linux ids, as the identity resolver records them; the rest are
    // background helpers without a desktop entry, known by their executables.
    static const char *const apps[][2] = {{"firefox-esr", "Firefox ESR"}, {"code", "Visual Studio Code"}, {"slack", "Slack"},
                                          {"spotify", "Spotify"}, {"org.gnome.Nautilus", "Files"},
                                          {"org.gnome.Terminal", "Terminal"}, {"libreoffice-writer", "LibreOffice Writer"},
                                          {"thunderbird", "Thunderbird"}, {"gimp", "GNU Image Manipulation Program"},
                                          {"org.inkscape.Inkscape", "Inkscape"}, {"org.gnome.Evince", "Document Viewer"},
                                          {"org.gnome.Calculator", "Calculator"}};
    for (int i = 0; i < 75; ++i) {
        AppProcesses a;
        if (i < 12) {
            a.id = AppIdentityResolver::alias(QString::fromLatin1(apps[i][0]));
            a.name = QString::fromLatin1(apps[i][1]);
            a.bundleID = a.id;
        } else {
            a.id = QStringLiteral("/usr/libexec/helper-%1").arg(i);
            a.name = QStringLiteral("helper-%1").arg(i);
        }
        a.footprint = uint64_t(2.6e9 / (1 + i * 0.7));
        a.resident = a.footprint * 9 / 10;
        a.cpuCores = i < 6 ? 0.9 / (1 + i) : 0.004;
        a.cpu = a.cpuCores / 8;
        a.processes = {ProcessKey {1000 + i, 1}};
        r.apps.push_back(a);
    }
    return r;
}

// The sample's applications as the desktop's running ones, so the applications card lists them,
// and no installed names or frontmost application to look up.
inline void useSampleDesktop(PerformanceServices &services, const LiveResources &live)
{
    QList<RunningApp> running;
    for (const AppProcesses &a : live.apps) {
        RunningApp r;
        r.id = a.bundleID.value_or(a.id);
        r.name = a.name;
        r.pid = a.processes.empty() ? 0 : a.processes.front().pid;
        running << r;
    }
    services.runningApps = [running] { return running; };
    services.frontmostApp = [] { return std::optional<RunningApp>(); };
    services.installedName = [](const QString &) { return std::optional<QString>(); };
}

} // namespace pellmora::gallery
