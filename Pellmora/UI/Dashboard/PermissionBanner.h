#pragma once

#include "Core/Permissions.h"
#include "UI/Kit/Style.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QToolButton;

namespace pellmora {

class Settings;
class SymbolView;
class TextLabel;

// A tinted strip asking for one thing: symbol, title and message, one button and, when it can
// be dismissed, a close button.
class Banner : public QWidget {
    Q_OBJECT
public:
    Banner(const QString &symbol, SystemColor tint, const QString &title, const QString &message,
           const QString &actionTitle, std::function<void()> action, std::function<void()> onDismiss,
           QWidget *parent = nullptr);

    TextLabel *titleLabel() const { return m_title; }
    TextLabel *messageLabel() const { return m_message; }
    QPushButton *actionButton() const { return m_action; }
    QToolButton *dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshColors();

    SystemColor m_tint;
    SymbolView *m_symbol;
    TextLabel *m_title;
    TextLabel *m_message;
    QPushButton *m_action;
    QToolButton *m_dismiss = nullptr;
};

// The one banner above the dashboard's pages that asks for a missing permission: window titles
// first (above every page), then a browser's tabs (above the activity pages only: the computer's
// pages show nothing a browser's tabs would add to). The browser banner can be dismissed for good
// ("dismissedBrowserBanner").
class PermissionBanner : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> grantAccessibility;
        // GNOME under Wayland asks for Pellmora's Shell extension instead; unset: granted route.
        std::function<AccessibilityRoute()> accessibilityRoute;
        std::function<void()> openAutomationSettings;
        std::function<void(const BrowserApp &)> requestBrowserAccess;
    };
    enum class Kind { none, accessibility, browser };
    struct Choice {
        Kind kind = Kind::none;
        std::optional<BrowserPermission> browser;
    };

    PermissionBanner(Settings &settings, Actions actions, QWidget *parent = nullptr);

    void setState(bool accessibilityGranted, const QList<BrowserPermission> &browsers);
    // Whether the page below shows recorded activity, which a browser's tabs add to.
    void setShowsActivity(bool showsActivity);
    static Choice choose(bool accessibilityGranted, bool dismissedBrowserBanner, const QList<BrowserPermission> &browsers,
                         bool showsActivity = true);
    // With no window list at all: what cannot be seen (no button goes with it).
    static QString noWindowListTitle();
    static QString noWindowListText();

    Kind kind() const { return m_choice.kind; }
    // The banner shown, or null.
    Banner *banner() const { return m_banner; }

private:
    void rebuild();

    Settings &m_settings;
    Actions m_actions;
    AccessibilityRoute m_route = AccessibilityRoute::granted;
    bool m_accessibility = true;
    bool m_showsActivity = true;
    QList<BrowserPermission> m_browsers;
    Choice m_choice;
    bool m_built = false;
    Banner *m_banner = nullptr;
};

// The banner above the activity pages while the activity database is damaged: what they show
// may lack what the file held, and nothing new reaches it. It cannot be dismissed; it goes when
// the file is no longer known to be damaged.
class DamagedHistoryBanner : public QWidget {
    Q_OBJECT
public:
    // `showFile` shows the activity database in the file manager.
    explicit DamagedHistoryBanner(std::function<void()> showFile, QWidget *parent = nullptr);

    void setDamaged(bool damaged);
    // Whether the page below shows recorded activity, which the damage concerns.
    void setShowsActivity(bool showsActivity);

    static QString titleText();
    static QString messageText();
    Banner *banner() const { return m_banner; }

private:
    void showOrHide();

    bool m_damaged = false;
    bool m_showsActivity = true;
    Banner *m_banner;
};

} // namespace pellmora
