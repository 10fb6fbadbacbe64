#include "UI/Settings/PermissionsSettings.h"
#include "UI/Kit/PushButton.h"

#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Settings/SettingsServices.h"
#include "UI/Kit/TextLabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellmora {

namespace {

QString trPermissionsSettings(const char *text)
{
    return QCoreApplication::translate("pellmora::PermissionsSettings", text);
}

QWidget *titledColumn(const QString &title, const QString &detail, TextLabel **detailLabel = nullptr)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new TextLabel(title));
    auto *second = new TextLabel(detail, Style::font(TextStyle::Caption), Tone::Secondary);
    second->setWrap(true);
    layout->addWidget(second);
    if (detailLabel)
        *detailLabel = second;
    return column;
}

} // namespace

QString PermissionsSettings::statusText(const BrowserPermission &permission)
{
    if (permission.status == AutomationStatus::denied) {
        switch (permission.problem) {
        case BrowserAccessProblem::declined: return trPermissionsSettings("Turned off");
        case BrowserAccessProblem::notFound: return trPermissionsSettings("Denied: its session files were not found");
        case BrowserAccessProblem::noPermission: return trPermissionsSettings("Denied: its session files may not be read");
        case BrowserAccessProblem::none: break;
        }
    }
    return statusText(permission.status);
}

QString PermissionsSettings::statusText(AutomationStatus status)
{
    switch (status) {
    case AutomationStatus::granted: return trPermissionsSettings("Allowed");
    case AutomationStatus::denied: return trPermissionsSettings("Denied");
    case AutomationStatus::notDetermined: return trPermissionsSettings("Not yet allowed");
    case AutomationStatus::notRunning: return trPermissionsSettings("Open the browser to check");
    case AutomationStatus::unknown: return trPermissionsSettings("Unknown");
    }
    return {};
}

PermissionsSettings::PermissionsSettings(SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_shield(new SymbolView(QStringLiteral("checkmark.shield.fill"), 28))
    , m_allowed(new TextLabel(trPermissionsSettings("Allowed"), Style::font(TextStyle::Body), Tone::Secondary))
    , m_grant(new PushButton(trPermissionsSettings("Grant Access")))
    , m_state(new TextLabel(QString(), Style::font(TextStyle::Caption), Tone::Secondary))
    , m_refresh(new LinkButton(trPermissionsSettings("Refresh")))
    , m_browsers(new QWidget)
    , m_browserRows(new QVBoxLayout(m_browsers))
{
    auto *form = new SettingsForm;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);

    const AccessibilityRoute route =
        m_services.accessibilityRoute ? m_services.accessibilityRoute() : AccessibilityRoute::granted;
    QVBoxLayout *titles = form->addSection(
        trPermissionsSettings("Window Titles"),
        route == AccessibilityRoute::noWindowList
            ? trPermissionsSettings("Pellmora reads window titles from the X server, or under Wayland from the compositor "
                                    "or the desktop's shell. Here no X server answers and the compositor does not list its "
                                    "windows, so apps and window titles cannot be recorded; nothing can be allowed to "
                                    "change that.")
        : route == AccessibilityRoute::granted
            ? trPermissionsSettings("Pellmora reads window titles from the X server, or under Wayland from the compositor "
                                    "or the desktop's shell, so this is allowed whenever one of them answers. Where none "
                                    "does, only the windows of X programs can be seen.")
            : route == AccessibilityRoute::gnomeExtensionOff
            ? trPermissionsSettings("Under GNOME on Wayland only a GNOME Shell extension can see other programs' windows. "
                                    "Pellmora's tells it which window is in front, with its title, and sends nothing "
                                    "anywhere else. Turned on again, it starts at once.")
            : trPermissionsSettings("Under GNOME on Wayland only a GNOME Shell extension can see other programs' windows. "
                                    "Pellmora's tells it which window is in front, with its title, and sends nothing "
                                    "anywhere else. GNOME starts it at your next login."));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(m_shield);
    row->addWidget(titledColumn(trPermissionsSettings("Accessibility"),
                                trPermissionsSettings("Reads window titles, so you can see which file, document or chat you "
                                          "were in.")),
                   1);
    row->addWidget(m_allowed);
    row->addWidget(m_grant);
    titles->addLayout(row);
    m_state->setWrap(true);
    titles->addWidget(m_state);

    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(SettingsForm::headerLabel(trPermissionsSettings("Browser Tabs")), 1);
    m_refresh->setTextFont(Style::font(TextStyle::Caption));
    m_refresh->setAccessibleName(trPermissionsSettings("Refresh"));
    headerRow->addWidget(m_refresh);
    QVBoxLayout *browsers = form->addSection(
        header,
        trPermissionsSettings("Lets Pellmora read the address and title of the active tab (not its contents) from the "
                              "browser's own session files. Private windows are never written there. Firefox and other "
                              "browsers without such files are followed by their window titles only. Nothing ever leaves "
                              "your computer."));
    m_browserRows->setContentsMargins(0, 0, 0, 0);
    m_browserRows->setSpacing(10);
    browsers->addWidget(m_browsers);
    form->finish();

    connect(m_grant, &QPushButton::clicked, this, [this] {
        if (m_services.requestAccessibility)
            m_services.requestAccessibility();
        if (m_services.openPrivacyPane)
            m_services.openPrivacyPane(QStringLiteral("Privacy_Accessibility"));
        refreshAccessibility(); // an installed extension waits for the next login
    });
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        if (m_services.refreshBrowserPermissions)
            m_services.refreshBrowserPermissions();
    });
    connect(&m_services, &SettingsServices::accessibilityChanged, this, &PermissionsSettings::refreshAccessibility);
    connect(&m_services, &SettingsServices::browserPermissionsChanged, this, &PermissionsSettings::refreshBrowsers);
    refreshAccessibility();
    refreshBrowsers();
}

void PermissionsSettings::refreshAccessibility()
{
    const bool granted = m_services.accessibilityGranted ? m_services.accessibilityGranted() : false;
    const AccessibilityRoute route =
        m_services.accessibilityRoute ? m_services.accessibilityRoute() : AccessibilityRoute::granted;
    const bool atLogin = !granted && route == AccessibilityRoute::gnomeExtensionAtLogin;
    // No window list at all: nothing to grant, the row says so and offers no button.
    const bool unseen = !granted && route == AccessibilityRoute::noWindowList;
    m_shield->setName(granted ? QStringLiteral("checkmark.shield.fill") : QStringLiteral("exclamationmark.shield.fill"));
    m_shield->setColor(Style::color(granted ? SystemColor::Green : SystemColor::Orange, palette()));
    m_allowed->setText(atLogin   ? trPermissionsSettings("Starts at your next login")
                       : unseen ? trPermissionsSettings("No window list here")
                                : trPermissionsSettings("Allowed"));
    m_allowed->setVisible(granted || atLogin || unseen);
    m_grant->setText(route == AccessibilityRoute::gnomeExtension      ? trPermissionsSettings("Install Extension")
                     : route == AccessibilityRoute::gnomeExtensionOff ? trPermissionsSettings("Turn On Extension")
                                                                      : trPermissionsSettings("Grant Access"));
    m_state->setText(route == AccessibilityRoute::gnomeExtensionOff
                         ? trPermissionsSettings("Pellmora's GNOME Shell extension is switched off: no window is seen "
                                                 "and your time is not recorded until it is on again.")
                         : QString());
    m_state->setVisible(!granted && route == AccessibilityRoute::gnomeExtensionOff);
    m_grant->setVisible(!granted && !atLogin && !unseen);
}

void PermissionsSettings::refreshBrowsers()
{
    const QList<BrowserPermission> list =
        m_services.browserPermissions ? m_services.browserPermissions() : QList<BrowserPermission>();
    if (m_hasShown && list == m_shown)
        return;
    m_hasShown = true;
    m_shown = list;
    SettingsForm::clearLayout(m_browserRows);
    if (list.isEmpty()) {
        auto *none = new TextLabel(
            trPermissionsSettings("No supported browsers found (Chrome, Chromium, Brave, Edge, Vivaldi, Opera)."),
            Style::font(TextStyle::Body), Tone::Secondary);
        none->setWrap(true);
        m_browserRows->addWidget(none);
        return;
    }
    for (const BrowserPermission &permission : list) {
        auto *row = new QWidget;
        row->setObjectName(permission.browser.bundleID);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(new AppIconView(permission.browser.bundleID, 24));
        line->addWidget(titledColumn(permission.browser.name, statusText(permission)), 1);
        if (permission.status == AutomationStatus::granted) {
            // The green check says it; the text keeps the secondary colour, which stays legible.
            auto *check = new SymbolView(QStringLiteral("checkmark.circle.fill"), 18);
            check->setColor(Style::color(SystemColor::Green, palette()));
            line->addWidget(check);
        }
        const BrowserApp browser = permission.browser;
        if (permission.allowed) {
            // The user's consent is theirs to take back.
            auto *off = new PushButton(trPermissionsSettings("Turn Off"));
            off->setAccessibleName(trPermissionsSettings("Turn Off") + QStringLiteral(" — ") + browser.name);
            connect(off, &QPushButton::clicked, this, [this, browser] {
                if (m_services.settings)
                    BrowserConsent::decide(*m_services.settings, browser.bundleID, false);
                if (m_services.refreshBrowserPermissions)
                    m_services.refreshBrowserPermissions();
            });
            line->addWidget(off);
        } else {
            // Undecided or turned off here: "Allow" is the user's consent.
            auto *allow = new PushButton(trPermissionsSettings("Allow"));
            allow->setAccessibleName(trPermissionsSettings("Allow") + QStringLiteral(" — ") + browser.name);
            connect(allow, &QPushButton::clicked, this, [this, browser] {
                if (m_services.requestBrowserAccess)
                    m_services.requestBrowserAccess(browser);
            });
            line->addWidget(allow);
        }
        m_browserRows->addWidget(row);
    }
}

void PermissionsSettings::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        refreshAccessibility();
        m_hasShown = false; // the rows' colours follow the new palette
        refreshBrowsers();
    }
    QWidget::changeEvent(event);
}

void PermissionsSettings::showEvent(QShowEvent *event)
{
    if (m_services.pollStatus)
        m_services.pollStatus();
    if (m_services.refreshBrowserPermissions)
        m_services.refreshBrowserPermissions();
    refreshAccessibility();
    QWidget::showEvent(event);
}

} // namespace pellmora
