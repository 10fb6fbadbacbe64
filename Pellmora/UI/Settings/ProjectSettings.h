#pragma once

#include <QWidget>

namespace pellmora {

class ProjectRulesEditor;
class SettingsServices;

// The Projects tab: the project rules editor, padded by 20 points, on the window's rule store.
class ProjectSettings : public QWidget {
    Q_OBJECT
public:
    explicit ProjectSettings(SettingsServices &services, QWidget *parent = nullptr);
    ProjectRulesEditor *editor() const { return m_editor; }

private:
    ProjectRulesEditor *m_editor;
};

} // namespace pellmora
