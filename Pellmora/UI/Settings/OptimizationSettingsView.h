#pragma once

#include "UI/Settings/KnownApps.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace orvanta {
struct OptimizerTuning;
}

namespace pellmora {

class HelpHeader;
class ScheduleEditor;
class SegmentedControl;
class SettingsForm;
class SettingRow;
class SettingsServices;
class TextLabel;

// The Optimization tab: the optimizer's main switch and behaviour, each application's tier, the
// schedules, the never-touch list, the alerts and the resource log. It keeps no copy of the
// optimizer's state: it shows the engine's values, follows their changes in place (a field
// being edited keeps its focus), and sends every change straight to the engine or the settings.
class OptimizationSettingsView : public QWidget {
    Q_OBJECT
public:
    // Fixed choices of the pickers (stored values).
    static const QList<double> &idleChoices();        // 5, 10, 15, 30, 60 minutes
    static const QList<double> &focusIdleChoices();   // 1, 2, 3, 5 minutes
    static const QList<double> &checkEveryChoices();  // 5, 10, 15, 30 minutes
    static const QList<double> &wakeChoices();        // 30, 45, 60, 90 seconds
    static const QList<int> &detailChoices();         // 1, 5, 10, 0 seconds
    static const QList<int> &detailDayChoices();      // 1, 3, 7, 14, 30
    static const QList<int> &logDayChoices();         // 30, 90, 180, 365
    static QString focusIdleLabel(double minutes);     // "1 minute unused", "2 minutes unused"
    static QString detailLabel(int seconds);
    static QString dayLabel(int days);                 // "1 day", "7 days"

    explicit OptimizationSettingsView(SettingsServices &services, QWidget *parent = nullptr);
    explicit OptimizationSettingsView(OptimizationServices services, QWidget *parent = nullptr);
    ~OptimizationSettingsView() override;

    const OptimizationServices &services() const { return m_services; }

    // The controls, for tests and keyboard use.
    QCheckBox *mainSwitch() const { return m_main; }
    SegmentedControl *modePicker() const { return m_mode; }
    QComboBox *idlePicker() const { return m_idle; }
    QComboBox *focusIdlePicker() const { return m_focusIdle; }
    QComboBox *checkEveryPicker() const { return m_checkEvery; }
    QComboBox *wakePicker() const { return m_wake; }
    QCheckBox *efficiencySwitch() const { return m_efficiency; }
    TextLabel *switchCaption() const { return m_switchCaption; }
    const QList<SettingRow *> &behaviourRows() const { return m_behaviour; }
    // "Each app": the row's tier picker, or none for an essential application (it reads
    // "Never touched").
    QStringList appRowIds() const { return m_appIds; }
    QComboBox *tierPicker(const QString &id) const;
    // "Never touch": the listed ids and the add menu.
    QStringList neverTouchIds() const { return m_neverIds; }
    QPushButton *addNeverTouchButton() const { return m_addNever; }
    QStringList addNeverTouchChoices() const;
    void removeNeverTouch(const QString &id);
    // "Schedules".
    QPushButton *addScheduleButton() const { return m_addSchedule; }
    QList<ScheduleEditor *> scheduleEditors() const;
    // "Alerts" and "Log".
    QCheckBox *memoryAlertsSwitch() const { return m_memoryAlerts; }
    QCheckBox *runawayAlertsSwitch() const { return m_runawayAlerts; }
    TextLabel *notificationNote() const { return m_notificationNote; }
    QCheckBox *logSwitch() const { return m_log; }
    QComboBox *detailPicker() const { return m_detail; }
    QComboBox *detailDaysPicker() const { return m_detailDays; }
    QComboBox *logDaysPicker() const { return m_logDays; }
    TextLabel *logSizeLabel() const { return m_logSize; }
    QPushButton *revealLogButton() const { return m_revealLog; }
    QPushButton *deleteLogButton() const { return m_deleteLog; }
    int64_t logSize() const { return m_logBytes; }

    // Asks "Delete the whole resource log?"; tests answer it through this hook (true: Delete).
    std::function<bool(QWidget *parent)> confirmDeleteLog;
    // Deletes the log on a worker and measures the size again afterwards.
    void deleteLog();
    // Reads the log's size again (done each time the tab is shown).
    void measureLog();

Q_SIGNALS:
    void logDeleted();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void syncSwitch();
    void syncTuning();
    void syncRules();
    void syncApps(const QList<KnownApp> &apps);
    void syncSchedules(const QList<KnownApp> &apps);
    void syncNeverTouch();
    void syncSettings();
    void writeTuning(const std::function<void(orvanta::OptimizerTuning &)> &change);
    void requestNotifications();

    OptimizationServices m_services;
    bool m_updating = false;
    SettingsForm *m_form = nullptr;
    TextLabel *m_switchCaption = nullptr;

    QCheckBox *m_main = nullptr;
    SegmentedControl *m_mode = nullptr;
    QComboBox *m_idle = nullptr;
    QComboBox *m_focusIdle = nullptr;
    QComboBox *m_checkEvery = nullptr;
    QComboBox *m_wake = nullptr;
    QCheckBox *m_efficiency = nullptr;
    QList<SettingRow *> m_behaviour;

    QVBoxLayout *m_appsLayout = nullptr;
    QStringList m_appIds;
    QList<KnownApp> m_appsShown;

    QVBoxLayout *m_schedulesLayout = nullptr;
    QPushButton *m_addSchedule = nullptr;

    QVBoxLayout *m_neverLayout = nullptr;
    QStringList m_neverIds;
    QPushButton *m_addNever = nullptr;

    QCheckBox *m_memoryAlerts = nullptr;
    QCheckBox *m_runawayAlerts = nullptr;
    TextLabel *m_notificationNote = nullptr;
    QCheckBox *m_log = nullptr;
    QComboBox *m_detail = nullptr;
    QComboBox *m_detailDays = nullptr;
    QComboBox *m_logDays = nullptr;
    SettingRow *m_detailRow = nullptr;
    SettingRow *m_detailDaysRow = nullptr;
    SettingRow *m_logDaysRow = nullptr;
    TextLabel *m_logSize = nullptr;
    QPushButton *m_revealLog = nullptr;
    QPushButton *m_deleteLog = nullptr;
    int64_t m_logBytes = 0;
    int m_logGeneration = 0;
};

} // namespace pellmora
