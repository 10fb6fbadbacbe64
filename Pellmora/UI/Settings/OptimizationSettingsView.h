#pragma once

#include <QWidget>

namespace pellmora {

class SettingsServices;

// The Optimization tab of the settings window. The settings window creates it with the window's
// services each time the window is built; the tab owns everything inside it.
class OptimizationSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit OptimizationSettingsView(SettingsServices &services, QWidget *parent = nullptr);
    SettingsServices &services() const { return m_services; }

private:
    SettingsServices &m_services;
};

} // namespace pellmora
