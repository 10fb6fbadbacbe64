#pragma once

#include <QPointer>
#include <QToolButton>

#include "System/Insights.h"
#include "System/SystemSampler.h"
#include "UI/Kit/Style.h"
#include "UI/Tray/TrayParts.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace pellmora {

class SystemMonitor;
class TextLabel;

// What the optimizer tells the system panel.
struct OptimizerSummary {
    bool isEnabled = false;
    std::int64_t frozenCount = 0;
    std::int64_t efficientCount = 0;
    std::uint64_t frozenMemory = 0;
    bool hasManaged = false;
};

// Everything the system panel shows.
struct SystemPanelInputs {
    std::optional<SystemSnapshot> snapshot;
    std::vector<double> cpuHistory;
    std::vector<SystemInsight> insights;
    QString chipName;
    double uptimeSeconds = 0;
    std::uint64_t physicalMemory = 0;
    int activeProcessorCount = 1;
    OptimizerSummary optimizer;
    bool resourceLogFails = false; // the resource log's rows do not reach its file

    // The monitor's current values with this computer's uptime, memory and processor count.
    static SystemPanelInputs from(const SystemMonitor &monitor, const OptimizerSummary &optimizer);
};

struct SystemPanelActions {
    std::function<void()> openProcessViewer;
    // Whether a process viewer is installed; without one "System Monitor" is greyed out.
    std::function<bool()> hasProcessViewer;
    std::function<void()> openPerformance;
    std::function<void()> openSettings;
    std::function<void()> releaseAll;
    std::function<void(bool)> visibilityChanged;
};

// The system tray item's panel: header with the verdict, four tiles, battery, findings, the
// optimizer's line, the heaviest applications and the footer.
class SystemMonitorView : public TrayPanel {
    Q_OBJECT
public:
    enum class TopAppsMode { memory, power };
    static constexpr int width = 340;

    explicit SystemMonitorView(SystemPanelActions actions, QWidget *parent = nullptr);
    void setInputs(const SystemPanelInputs &inputs);
    const SystemPanelInputs &inputs() const { return m_inputs; }
    TopAppsMode topAppsMode() const { return m_mode; }
    void setTopAppsMode(TopAppsMode mode);

    static QString rawValue(TopAppsMode mode);
    // "3d 4h", "23h 59m", "0m".
    static QString uptimeText(double seconds);
    // Whole percent, halves up.
    static QString percentText(double share);
    static SystemColor cpuTint(double cpu);
    static QString pressureWord(MemoryPressure pressure);
    static SystemColor pressureTint(MemoryPressure pressure);
    static SystemColor storageTint(const DiskUsage &disk);
    static double storageShare(const DiskUsage &disk);
    struct Heat {
        QString value;
        QString detail;
        double fraction = 0;
        SystemColor tint = SystemColor::Green;
    };
    static Heat heat(const SystemSnapshot &snapshot);
    static SystemInsight::Level verdict(const std::vector<SystemInsight> &insights);
    static QString verdictWord(SystemInsight::Level level);
    static QString optimizerText(const OptimizerSummary &optimizer);
    // "The resource log is not being saved: …", shown while its file cannot be written.
    static QString resourceLogFailsText();
    // Why "System Monitor" is greyed: no process viewer is installed.
    static QString noViewerText();
    // "<1%" below one percent.
    static QString powerValue(double cpu);
    // Each application's bar: a share of the largest one shown, with the floors of the two modes
    // (1 byte of memory, 1 % of CPU).
    static std::vector<double> fractions(TopAppsMode mode, const std::vector<AppResource> &apps);

private:
    void rebuild() override;
    QWidget *header();
    QWidget *tiles(const SystemSnapshot &s);
    QWidget *insightsBox();
    QWidget *optimizerLine();
    QWidget *resourceLogWarning();
    QWidget *topApps(const SystemSnapshot &s);
    QWidget *footer();

    SystemPanelActions m_actions;
    QPointer<QToolButton> m_viewer;
    QPointer<TextLabel> m_viewerNote;
    void updateViewer();
    SystemPanelInputs m_inputs;
    TopAppsMode m_mode = TopAppsMode::memory;
    QVBoxLayout *m_content;
};

} // namespace pellmora
