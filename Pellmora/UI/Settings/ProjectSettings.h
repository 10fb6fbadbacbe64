#pragma once

#include <QWidget>

namespace pellmora {

class SettingsServices;

// The Projects tab: hosts the project rules editor, padded by 20 points, with the stored rules
// read when the tab is built.
class ProjectSettings : public QWidget {
    Q_OBJECT
public:
    explicit ProjectSettings(SettingsServices &services, QWidget *parent = nullptr);
    QWidget *editor() const { return m_editor; }

private:
    QWidget *m_editor = nullptr;
};

} // namespace pellmora
