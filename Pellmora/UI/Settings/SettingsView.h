#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class QTabWidget;

namespace pellmora {

class Settings;
class SettingsServices;

// The tabs of the settings window, in their order; stored under "settingsTab" by raw value.
enum class SettingsTab { general, categories, projects, optimization, permissions, data, about };
inline constexpr std::array<SettingsTab, 7> allSettingsTabs { SettingsTab::general,     SettingsTab::categories,
                                                              SettingsTab::projects,    SettingsTab::optimization,
                                                              SettingsTab::permissions, SettingsTab::data,
                                                              SettingsTab::about };
QString rawValue(SettingsTab tab);
// The tab whose raw value is exactly `raw` (capitals count); none for any other text.
std::optional<SettingsTab> settingsTabFromRaw(const QString &raw);

// The settings window's content: seven tabs whose selection is bound to "settingsTab". A change
// of the setting while the view exists switches the tab; picking a tab stores it. Ctrl+W closes
// the window it is in.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // The size the window is made for; it grows when the tab row needs more room with the
    // user's font, and shrinks to the screen's free area.
    static constexpr QSize windowSize { 680, 600 };
    static constexpr QSize minimumSize { 520, 360 };

    explicit SettingsView(SettingsServices &services, QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsTab tab() const;
    // Shows a tab and stores it.
    void setTab(SettingsTab tab);
    QWidget *page(SettingsTab tab) const;
    QTabWidget *tabWidget() const { return m_tabs; }

    static QString label(SettingsTab tab);
    // "Pellmora Settings — General": task bars and window switchers name the program.
    static QString titleFor(SettingsTab tab);
    // The size for the tab row in the current font, fitted to the screen.
    QSize fittedSize() const;
    static QString symbol(SettingsTab tab);
    // The stored tab, General when none or an unknown text is stored.
    static SettingsTab storedTab(const Settings &settings);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makePage(SettingsTab tab);
    void showStoredTab();
    void refreshIcons();
    void refreshTitle();
    void fitWindow();

    SettingsServices &m_services;
    Settings &m_settings;
    QTabWidget *m_tabs;
    bool m_switching = false;
};

} // namespace pellmora
