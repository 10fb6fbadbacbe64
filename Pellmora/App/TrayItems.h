#pragma once

#include "UI/MenuBarLabel.h"
#include "UI/MenuBarView.h"
#include "UI/SystemMonitorView.h"

#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

namespace pellmora {

class AppModel;
class Settings;
class SystemMonitor;
class TrayPopup;

// The activity tray item: symbol, status light and today's time, opening the activity panel.
class ActivityTrayItem : public QObject {
    Q_OBJECT
public:
    ActivityTrayItem(AppModel &model, Settings &settings, QObject *parent = nullptr);
    ~ActivityTrayItem() override;

    QSystemTrayIcon *icon() const { return m_icon; }
    MenuBarView *view() const { return m_view; }
    TrayPopup *popup() const { return m_popup; }
    MenuBarLabelState labelState() const;
    MenuBarState panelState() const;

    void show();
    void togglePanel();
    void refreshLabel();
    void refreshPanel();
    // Opens the dashboard shortly after launch when the user started the program, or at login
    // before onboarding or without the desktop's permission.
    void scheduleFirstRun();

private:
    AppModel &m_model;
    Settings &m_settings;
    QSystemTrayIcon *m_icon;
    MenuBarView *m_view;
    TrayPopup *m_popup;
};

// The system tray item: CPU symbol and load, opening the system panel; present while
// "showSystemMonitor" is on.
class SystemTrayItem : public QObject {
    Q_OBJECT
public:
    SystemTrayItem(SystemMonitor &monitor, AppModel &model, Settings &settings, QObject *parent = nullptr);
    ~SystemTrayItem() override;

    QSystemTrayIcon *icon() const { return m_icon; }
    SystemMonitorView *view() const { return m_view; }
    TrayPopup *popup() const { return m_popup; }

    void updatePresence();
    void togglePanel();
    void refreshLabel();
    void refreshPanel();

    static OptimizerSummary optimizerSummary();
    // The desktop's process viewer, if one is installed.
    static QString processViewer();

private:
    SystemMonitor &m_monitor;
    AppModel &m_model;
    Settings &m_settings;
    QSystemTrayIcon *m_icon;
    SystemMonitorView *m_view;
    TrayPopup *m_popup;
};

namespace Tray {
// Where a panel should hang: the icon's place, else the pointer.
QRect anchor(const QSystemTrayIcon *icon);
// Whether the tray gives the icon a square slot (XEmbed trays do), too narrow for text beside
// the symbol.
bool isSquareSlot(const QSystemTrayIcon *icon);
// The icons' pixel height and ink.
int iconHeight(const QSystemTrayIcon *icon);
QColor labelColor();
// Says once, in the log and as a notification, that there is no tray to show the items in.
void warnIfNoTray();
} // namespace Tray

} // namespace pellmora
