#pragma once

#include "Core/Settings.h"

#include <QWidget>

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;

namespace pellmora {

class Settings;
class SettingsServices;

// The everyday settings: launch at login (the autostart entry), the panel items, the system
// item's look, the idle time and video thumbnails. Every control writes its setting at once.
class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<int, 6> idleChoices { 1, 2, 3, 5, 10, 15 };

    explicit GeneralSettings(SettingsServices &services, QWidget *parent = nullptr);

    static QString styleLabel(SystemMenuStyle style);
    // "5 minutes without input"
    static QString idleLabel(int minutes);
    // The system item's look as the picker shows it: Hidden while the item is switched off.
    static SystemMenuStyle systemMenuChoice(const Settings &settings);
    static void setSystemMenuChoice(Settings &settings, SystemMenuStyle style);

    QCheckBox *launchAtLoginSwitch() const { return m_launch; }
    QCheckBox *showTimeSwitch() const { return m_showTime; }
    QCheckBox *showLightSwitch() const { return m_showLight; }
    QCheckBox *thumbnailsSwitch() const { return m_thumbnails; }
    QButtonGroup *systemMenuGroup() const { return m_styles; }
    QComboBox *idlePicker() const { return m_idle; }

    // Reads the autostart entry into the switch.
    void refreshLaunchAtLogin();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshFromSettings(const QString &key);

    SettingsServices &m_services;
    Settings &m_settings;
    QCheckBox *m_launch;
    QCheckBox *m_showTime;
    QCheckBox *m_showLight;
    QCheckBox *m_thumbnails;
    QButtonGroup *m_styles;
    QComboBox *m_idle;
    bool m_updating = false;
};

} // namespace pellmora
