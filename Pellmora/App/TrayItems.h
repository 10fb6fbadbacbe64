#pragma once

#include "Platform/DBusMenu.h"
#include "Platform/DesktopLook.h"
#include "UI/Tray/MenuBarLabel.h"
#include "UI/Tray/MenuBarView.h"
#include "UI/Tray/SystemMonitorView.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class QSystemTrayIcon;

namespace pellmora {

class AppModel;
class Settings;
class StatusNotifierItem;
class SystemMonitor;
class TrayPopup;

// What both tray items share: the XEmbed icon and the slot a tray gives it, with the ink chosen
// for that slot's background; the StatusNotifierItem standing for it where a host is; the panel.
class TrayItem : public QObject {
    Q_OBJECT
public:
    QSystemTrayIcon *icon() const { return m_icon; }
    // The item as StatusNotifierItem hosts see it (used whenever a watcher is on the bus).
    StatusNotifierItem *notifierItem() const { return m_sni; }
    TrayPopup *popup() const { return m_popup; }

    void togglePanel();
    // Opens (or closes) the panel beside a point the tray host gave.
    virtual void togglePanelAt(QPoint at) = 0;
    virtual void refreshLabel() = 0;

protected:
    // The item's StatusNotifierItem is made with `id`, `title` and `category`.
    TrayItem(const QString &id, const QString &title, const QString &category, QObject *parent);
    // Gives the item its panel, and starts following the icon's slot and the desktop's look:
    // the last step of an item's construction.
    void setPanel(QWidget *view);
    // Closes and deletes the panel: in the item's own destructor, since the panel's actions
    // reach the item's own members as it closes.
    void deletePanel();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Asks the tray's ink again in a moment, once a tray that just took the icon has drawn it.
    void recheckInkSoon();
    // Gives the XEmbed icon the picture for its slot, in the ink for the slot's background:
    // `wide` takes a height, `square` a side.
    void showSlotPicture(const std::function<QImage(int, const QColor &)> &wide,
                         const std::function<QImage(int, const QColor &)> &square);

    QSystemTrayIcon *m_icon;
    StatusNotifierItem *m_sni;
    TrayPopup *m_popup = nullptr;

private:
    void checkSlot();

    QRect m_slot;
    qint64 m_shownPicture = 0;
    QColor m_xembedInk; // the ink of the XEmbed picture shown
    QList<QPointer<QObject>> m_docks; // the XEmbed icon windows seen
    bool m_newDock = false;
};

// The activity tray item: symbol, status light and today's time, opening the activity panel.
class ActivityTrayItem : public TrayItem {
    Q_OBJECT
public:
    ActivityTrayItem(AppModel &model, Settings &settings, QObject *parent = nullptr);
    ~ActivityTrayItem() override;

    MenuBarView *view() const { return m_view; }
    MenuBarLabelState labelState() const;
    MenuBarState panelState() const;

    void show();
    void togglePanelAt(QPoint at) override;
    void refreshLabel() override;
    void refreshPanel();
    // Opens the dashboard (or calls `open` instead) once launching has finished, when the user
    // started the program, or at login before onboarding or without the desktop's permission.
    void scheduleFirstRun(std::function<void()> open = {});
    // The host's right-click menu: what the panel's buttons do, the pause choices included.
    QList<DBusMenuEntry> menuEntries();
    void togglePause();

private:
    void updateHost();
    bool inputSinceIdle() const;

    AppModel &m_model;
    Settings &m_settings;
    MenuBarView *m_view;
    bool m_shown = false;
    // Input read afresh as the panel opened, newer than the capture loop's idle state: the
    // panel says the user is active until the loop's state changes.
    bool m_inputAtOpen = false;
};

// The system tray item: CPU symbol and load, opening the system panel; present while
// "showSystemMonitor" is on.
class SystemTrayItem : public TrayItem {
    Q_OBJECT
public:
    SystemTrayItem(SystemMonitor &monitor, AppModel &model, Settings &settings, QObject *parent = nullptr);
    ~SystemTrayItem() override;

    SystemMonitorView *view() const { return m_view; }

    void updatePresence();
    void togglePanelAt(QPoint at) override;
    void refreshLabel() override;
    void refreshPanel();

    static OptimizerSummary optimizerSummary();
    // The desktop's process viewer, if one is installed.
    static QString processViewer();
    static void openProcessViewer();
    // The host's right-click menu: what the panel's buttons do.
    QList<DBusMenuEntry> menuEntries();

private:
    void updateHost();
    QString shownLabel() const;
    void tellShownKey();

    SystemMonitor &m_monitor;
    AppModel &m_model;
    Settings &m_settings;
    SystemMonitorView *m_view;
    bool m_present = false;
    // What the label showed at its last refresh: a reading that shows the same leaves it be.
    QString m_shownLabel;
};

namespace Tray {
// Says when an XEmbed icon has learned its tray's ink: the other item may have drawn before
// with a guess (its slot not yet painted by a slow tray) and keeps that picture until its
// figures change.
class InkNews : public QObject {
    Q_OBJECT
public:
    static InkNews &shared();
Q_SIGNALS:
    void learned();
};

// Where a panel should hang: the icon's place, else the pointer.
QRect anchor(const QSystemTrayIcon *icon);
// The XEmbed icon's place on the screen; empty while the icon is not in a tray.
QRect iconArea(const QSystemTrayIcon *icon);
// Whether a slot is square (XEmbed trays give such), too narrow for text beside the symbol.
bool isSquareSlot(const QRect &slot);
// Whether an event tells that an XEmbed tray took, moved or resized one of the icons (a tray
// that starts after Pellmora docks them late): their slot's shape is then known anew.
bool isDockingEvent(QObject *watched, QEvent *event);
// Whether `window`, an XEmbed icon's window (see isDockingEvent), is one not in `seen` (which it
// is then added to). Qt makes an icon's window anew for each tray that takes it, so a new one
// means a new tray, perhaps in other colours with slots of the same size.
bool isNewDock(QObject *window, QList<QPointer<QObject>> &seen);
// The icons' pixel height in a slot, and their ink.
int iconHeight(const QRect &slot);
// The slot an XEmbed icon sits in: the one last seen docked, else asked of the tray (a round
// trip to the X server).
QRect slotOf(const QSystemTrayIcon *icon, const QRect &docked);
// The slot's size in device pixels; empty while no tray has taken the icon.
QSize slotPixels(const QRect &slot);
// The picture for an XEmbed slot of `pixels`: the wide label (symbol, light, text beside) where
// the slot shows it at its own size, else the square picture whose figure fills the slot's
// height. A tray shrinks a picture wider than its slot, text and all: at scale 2 trayer's 44 by
// 24 slots would leave the wide label's time 5 pixels tall. `wide` takes a height, `square` a
// side, in pixels.
QImage slotPicture(QSize pixels, const std::function<QImage(int)> &wide, const std::function<QImage(int)> &square);
// Gives an XEmbed icon `picture` unless it shows it already (a kept picture keeps its cache
// key): a new icon repaints the slot, and the tray with it.
void showPicture(QSystemTrayIcon *icon, const QImage &picture, qint64 &shown);
// The ink of the tray labels: chosen for the panel, from its own look where its program tells it
// (DesktopLook::panelScheme), else from the desktop's colour scheme.
QColor labelColor();
QColor inkFor(std::optional<DesktopLook::Scheme> scheme, const QString &desktop);
// The ink for a tray background: the light or dark ink, whichever stands out more, and white or
// black where neither reaches 4.5:1 (a mid-grey tray).
QColor inkOn(const QColor &background);
// The ink of an XEmbed icon: the colour its tray asks for, else chosen for the tray's background
// in the icon's slot, else labelColor(). Asked of the tray once, and again after forgetInk().
QColor xembedInk(const QSystemTrayIcon *icon);
// Whether a StatusNotifierItem host program shows an item's label (XAyatanaLabel) beside its
// picture: GNOME Shell's AppIndicator extension does; Plasma (kded), Xfce, LXQt and waybar do
// not, and an unknown host is taken not to, so that the picture holds the text.
bool showsLabels(const QString &hostProgram);
// The same for the program keeping the watcher now; asked once, and again after forgetInk().
bool hostShowsLabels();
// Asks the desktop again at the next label (after a theme change or another host).
void forgetInk();
// A palette or theme change of the whole application.
bool isLookChange(QObject *watched, QEvent *event);
// Says once, in the log and as a notification, that there is no tray to show the items in: only
// after a grace period (the tray may start after Pellmora at login), and not if by then a
// StatusNotifierItem watcher or an XEmbed tray has come.
void warnIfNoTray();
void warnIfNoTray(int graceMs, std::function<bool()> trayPresent);
// Says once, in the log and as a notification, that in this Wayland session only X programs'
// windows are seen, where neither the compositor nor the shell reports them (the activity panel
// says so too).
void noteWaylandSession();
// Quits as the panel's power button does: releases, writes and exits.
void quitProgram();
// The bus the items' StatusNotifierItems use (tests give a private one); empty: the session bus.
void setNotifierBusAddress(const QString &address);
QString notifierBusAddress();
// Icon sizes sent to StatusNotifierItem hosts, each drawn natively.
inline constexpr int notifierSizes[] = {16, 22, 24, 32, 48, 64};
// Where a panel opened from a host's click hangs: the host's point, else the icon, else the pointer.
QRect anchorAt(QPoint at, const QSystemTrayIcon *icon);
} // namespace Tray

} // namespace pellmora
