#pragma once

#include "Analytics/Report.h"
#include "Core/Models.h"
#include "Core/Permissions.h"
#include "UI/Kit/TrackingStatusPanel.h"
#include "UI/Tray/TrayParts.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace pellmora {

class PauseControl;
class TextLabel;

// Everything the activity panel shows, copied from the application model.
struct MenuBarState {
    TrackingState trackingState = TrackingState::tracking;
    std::optional<Timestamp> pausedUntil;
    std::optional<LiveActivity> live;
    QList<LiveActivity> liveAlongside;
    bool isAccessibilityGranted = true;
    // Where titles are missing for want of GNOME's Shell extension, the hint offers it instead.
    AccessibilityRoute accessibilityRoute = AccessibilityRoute::granted;
    std::shared_ptr<const ActivityReport> report;
    int idleMinutes = 3;
    // A Wayland session: only X programs' windows and input are seen.
    bool waylandSession = false;
    // Idle because no application is in front (the desktop itself), not for want of input.
    bool nothingInFront = false;
    SavingState saving = SavingState::saving; // whether recorded time reaches the database
};

struct MenuBarActions {
    std::function<void()> openDashboard;
    std::function<void()> openSettings;
    std::function<void()> quit;
    std::function<void()> allowAccessibility;
    PauseActions pause;
    // The panel's window came on screen (true) or left it.
    std::function<void(bool)> visibilityChanged;
};

// The explanation of the status light in words.
namespace ActivityBanner {
// "Not being saved" in place of the state while recorded time cannot be saved.
QString title(TrackingState state, SavingState saving = SavingState::saving);
QString detail(TrackingState state, const std::optional<Timestamp> &pausedUntil, const std::optional<QString> &appName,
               int idleMinutes, bool waylandSession = false, bool nothingInFront = false);
// The note of a Wayland session: native Wayland windows are not seen.
QString waylandNote();
} // namespace ActivityBanner

// What is being recorded right now: the focus line or the state line, then one line per medium
// playing alongside.
namespace LiveActivityRow {
struct StateLine {
    QString symbol;
    QString title;
};
StateLine stateLine(TrackingState state);
// "github.com — Pull requests", the title, or "—".
QString focusDetail(const ActivitySample &sample);
QString kindSymbol(SessionKind kind);
// "Watching · youtube.com"
QString alongsideTitle(const ActivitySample &sample);
} // namespace LiveActivityRow

// The activity tray item's panel: banner, today's figures, live activity, top lists, footer.
class MenuBarView : public TrayPanel {
    Q_OBJECT
public:
    static constexpr int width = 340;
    static constexpr int topApps = 5;
    static constexpr int topWebsites = 4;

    explicit MenuBarView(MenuBarActions actions, QWidget *parent = nullptr);
    void setState(const MenuBarState &state);
    const MenuBarState &state() const { return m_state; }

    // Each shown row's share of the largest shown value (0 when that is not above 0).
    static std::vector<double> fractions(const std::vector<double> &values);

    PauseControl *pauseControl() const { return m_pause; }

private:
    void rebuild() override;
    QWidget *banner();
    QWidget *header();
    QWidget *accessibilityHint();
    QWidget *liveRow();
    template <class Item, class Make>
    QWidget *topList(const QString &heading, const std::vector<Item> &items, size_t limit, Make make);
    QWidget *footer();

    MenuBarActions m_actions;
    MenuBarState m_state;
    QVBoxLayout *m_content;
    PauseControl *m_pause = nullptr;
};

} // namespace pellmora
