#pragma once

#include "OrvantaCore/Uuid.h"
#include "UI/Settings/KnownApps.h"

#include <QList>
#include <QWidget>

#include <array>
#include <functional>
#include <utility>

class QCheckBox;
class QLineEdit;
class QTimeEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace orvanta {
struct OptimizerRules;
struct Schedule;
}

namespace pellmora {

class Optimizer;

// Edits one schedule of the optimizer's rules: its switch, name, weekdays, time window and the
// applications it gives a tier. It keeps no copy: every change is written at once into the
// engine's rules by the schedule's id, and `sync` redraws it in place from the rules, so a field
// being typed in keeps its focus while each keystroke is stored.
class ScheduleEditor : public QWidget {
    Q_OBJECT
public:
    // The weekday buttons in their order, Monday first in every locale: (weekday number with
    // 1 = Sunday, letter).
    static const std::array<std::pair<int, const char *>, 7> &days();

    ScheduleEditor(const orvanta::Uuid &id, OptimizationServices &services, QWidget *parent = nullptr);

    const orvanta::Uuid &scheduleId() const { return m_id; }
    // Redraws from the engine's rules; `apps` is what the add menu may offer.
    void sync(const QList<KnownApp> &apps);

    QCheckBox *enabledSwitch() const { return m_enabled; }
    QLineEdit *nameField() const { return m_name; }
    QToolButton *deleteButton() const { return m_delete; }
    QTimeEdit *fromField() const { return m_from; }
    QTimeEdit *toField() const { return m_to; }
    QToolButton *dayButton(int weekday) const;
    QPushButton *addButton() const { return m_add; }
    // The ids of the application rows, in their order.
    QStringList appRows() const;

    // Writes a change into the schedule with this editor's id; nothing when it is gone.
    bool write(const std::function<void(orvanta::Schedule &)> &change);

private:
    const orvanta::Schedule *schedule() const;
    void rebuildApps(const orvanta::Schedule &schedule);
    void fillAddMenu();

    orvanta::Uuid m_id;
    OptimizationServices &m_services;
    QList<KnownApp> m_apps;
    QCheckBox *m_enabled;
    QLineEdit *m_name;
    QToolButton *m_delete;
    QList<QToolButton *> m_days;
    QTimeEdit *m_from;
    QTimeEdit *m_to;
    QVBoxLayout *m_appRows;
    QStringList m_appIds;
    QPushButton *m_add;
    bool m_updating = false;
};

// The three tier choices of a picker, in their order.
QStringList tierTitles();

} // namespace pellmora
