#pragma once

#include "Core/Permissions.h"

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace pellmora {

class LinkButton;
class SettingsServices;
class SymbolView;
class TextLabel;

// Whether Pellmora may read window titles and browsers' tabs, with the one action that helps in
// each state. Draws what the application model publishes; asks it to read the permissions again
// when shown.
class PermissionsSettings : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsSettings(SettingsServices &services, QWidget *parent = nullptr);

    static QString statusText(AutomationStatus status);
    // With the reason of a denial: turned off here, or the browser's files not found or unreadable.
    static QString statusText(const BrowserPermission &permission);

    SymbolView *accessibilitySymbol() const { return m_shield; }
    TextLabel *accessibilityState() const { return m_allowed; }
    QPushButton *grantButton() const { return m_grant; }
    LinkButton *refreshButton() const { return m_refresh; }
    // The browser rows' container, one child row per browser.
    QWidget *browserList() const { return m_browsers; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshAccessibility();
    void refreshBrowsers();

    SettingsServices &m_services;
    SymbolView *m_shield;
    TextLabel *m_allowed;
    QPushButton *m_grant;
    TextLabel *m_state; // what the extension's state means, when it is off
    LinkButton *m_refresh;
    QWidget *m_browsers;
    QVBoxLayout *m_browserRows;
    QList<BrowserPermission> m_shown;
    bool m_hasShown = false;
};

} // namespace pellmora
