#include "UI/Dashboard/PermissionBanner.h"
#include "UI/Kit/PushButton.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellmora {

Banner::Banner(const QString &symbol, SystemColor tint, const QString &title, const QString &message,
               const QString &actionTitle, std::function<void()> action, std::function<void()> onDismiss,
               QWidget *parent)
    : QWidget(parent)
    , m_tint(tint)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    m_symbol = new SymbolView(symbol, 24, this);
    m_symbol->setFixedWidth(30);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new TextLabel(title, Style::font(TextStyle::Body, QFont::DemiBold), Tone::Primary, this);
    m_title->setWrap(true);
    m_message = new TextLabel(message, Style::font(TextStyle::Callout), Tone::Secondary, this);
    m_message->setWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    row->addLayout(texts, 1);

    m_action = new PushButton(actionTitle, this);
    m_action->setDefault(false);
    m_action->setAutoDefault(false);
    connect(m_action, &QPushButton::clicked, this, [action] {
        if (action)
            action();
    });
    row->addWidget(m_action, 0, Qt::AlignVCenter);

    if (onDismiss) {
        m_dismiss = new QToolButton(this);
        m_dismiss->setAutoRaise(true);
        m_dismiss->setToolTip(tr("Dismiss"));
        m_dismiss->setAccessibleName(tr("Dismiss"));
        connect(m_dismiss, &QToolButton::clicked, this, [onDismiss] { onDismiss(); });
        row->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    }
    setAccessibleName(title);
    refreshColors();
}

void Banner::refreshColors()
{
    const QColor tint = Style::color(m_tint, palette());
    m_symbol->setColor(tint);
    if (m_dismiss)
        m_dismiss->setIcon(Symbol::icon(QStringLiteral("xmark"), Style::secondaryLabel(palette()), 14));
    // The prominent button: white text on the tint, deepened until the text reads (4.5:1).
    const QColor fill = Style::readable(tint, Qt::white, 4.5);
    m_action->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                                           " padding: 4px 12px; font-weight: 600; }"
                                           "QPushButton:hover { background: %2; }"
                                           "QPushButton:focus { border: 2px solid %3; }")
                                .arg(fill.name(), fill.darker(115).name(), Style::label(palette()).name()));
}

void Banner::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshColors();
    QWidget::changeEvent(event);
}

void Banner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor fill = Style::color(m_tint, palette());
    fill.setAlphaF(0.10);
    p.fillRect(rect(), Style::windowBackground(palette()));
    p.fillRect(rect(), fill);
    p.fillRect(QRect(0, height() - 1, width(), 1), Style::primary(palette(), 0.12));
}

// --- PermissionBanner

PermissionBanner::PermissionBanner(Settings &settings, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_actions(std::move(actions))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    connect(&m_settings, &Settings::changed, this, [this](const QString &key) {
        if (key == QLatin1String(SettingsKey::dismissedBrowserBanner))
            rebuild();
    });
    rebuild();
}

PermissionBanner::Choice PermissionBanner::choose(bool accessibilityGranted, bool dismissedBrowserBanner,
                                                  const QList<BrowserPermission> &browsers, bool showsActivity)
{
    if (!accessibilityGranted)
        return { Kind::accessibility, std::nullopt };
    if (dismissedBrowserBanner || !showsActivity)
        return {};
    // A browser the user turned off in the Permissions tab is their decision: no banner asks again.
    for (const BrowserPermission &b : browsers)
        if ((b.status == AutomationStatus::denied && b.problem != BrowserAccessProblem::declined)
            || b.status == AutomationStatus::notDetermined)
            return { Kind::browser, b };
    return {};
}

void PermissionBanner::setState(bool accessibilityGranted, const QList<BrowserPermission> &browsers)
{
    m_accessibility = accessibilityGranted;
    m_browsers = browsers;
    rebuild();
}

void PermissionBanner::setShowsActivity(bool showsActivity)
{
    m_showsActivity = showsActivity;
    rebuild();
}

QString PermissionBanner::noWindowListTitle()
{
    return tr("Pellmora cannot see the windows of this desktop");
}

QString PermissionBanner::noWindowListText()
{
    return tr("No X server answers and the compositor does not list its windows, so apps and window titles cannot be "
              "recorded here. Nothing can be allowed to change that.");
}

void PermissionBanner::rebuild()
{
    const Choice choice = choose(m_accessibility, m_settings.boolean(QString::fromLatin1(SettingsKey::dismissedBrowserBanner)),
                                 m_browsers, m_showsActivity);
    const AccessibilityRoute route = m_actions.accessibilityRoute ? m_actions.accessibilityRoute() : AccessibilityRoute::granted;
    if (m_built && choice.kind == m_choice.kind && choice.browser == m_choice.browser && route == m_route)
        return;
    m_built = true;
    m_choice = choice;
    m_route = route;
    if (m_banner) {
        // It may be the banner whose button is being handled right now.
        m_banner->hide();
        m_banner->setParent(nullptr);
        m_banner->deleteLater();
        m_banner = nullptr;
    }
    switch (choice.kind) {
    case Kind::none:
        break;
    case Kind::accessibility:
        if (route == AccessibilityRoute::noWindowList) {
            // Nothing the user could allow would change it: say what is missing, offer nothing.
            m_banner = new Banner(QStringLiteral("eye.slash"), SystemColor::Orange, noWindowListTitle(), noWindowListText(),
                                  QString(), {}, {}, this);
            m_banner->actionButton()->hide();
        } else if (route == AccessibilityRoute::granted) {
            m_banner = new Banner(QStringLiteral("lock.shield"), SystemColor::Orange,
                                  tr("Allow Accessibility access to see window titles"),
                                  tr("Without it only app names are recorded — not which file, document or page you were on. "
                                     "After allowing, it takes effect within a few seconds."),
                                  tr("Grant Access"), m_actions.grantAccessibility, {}, this);
        } else if (route == AccessibilityRoute::gnomeExtensionOff) {
            // The extension was switched off (or failed) while GNOME runs: turning it on starts it now.
            m_banner = new Banner(QStringLiteral("lock.shield"), SystemColor::Orange,
                                  tr("Pellmora's GNOME Shell extension is switched off"),
                                  tr("While it is off Pellmora sees no window, so your time is not recorded. Turn it "
                                     "on here or in GNOME's Extensions app; it starts at once."),
                                  tr("Turn On Extension"),
                                  [this] {
                                      if (m_actions.grantAccessibility)
                                          m_actions.grantAccessibility();
                                      QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
                                  },
                                  {}, this);
        } else {
            // GNOME shows other programs' windows only to a Shell extension; installing it is the
            // user's choice, and GNOME starts it at the next login.
            const bool installed = route == AccessibilityRoute::gnomeExtensionAtLogin;
            std::function<void()> install;
            if (!installed)
                install = [this] {
                    if (m_actions.grantAccessibility)
                        m_actions.grantAccessibility();
                    // Its own button is being handled: the banner changes after it.
                    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
                };
            m_banner = new Banner(QStringLiteral("lock.shield"), SystemColor::Orange,
                                  installed ? tr("Log out and back in to start Pellmora's GNOME Shell extension")
                                            : tr("Pellmora needs its GNOME Shell extension to see windows"),
                                  installed ? tr("The extension is installed and enabled. GNOME starts it at your next login; "
                                                 "until then only the windows of X programs are seen.")
                                            : tr("GNOME shows other programs' windows only to a Shell extension. Pellmora's "
                                                 "tells it which window is in front, with its title, and sends nothing anywhere "
                                                 "else. It starts at your next login."),
                                  installed ? QString() : tr("Install Extension"), install, {}, this);
            if (installed)
                m_banner->actionButton()->hide();
        }
        break;
    case Kind::browser: {
        const BrowserPermission b = *choice.browser;
        const bool denied = b.status == AutomationStatus::denied;
        std::function<void()> action;
        if (denied)
            action = m_actions.openAutomationSettings;
        else if (m_actions.requestBrowserAccess)
            action = [request = m_actions.requestBrowserAccess, browser = b.browser] { request(browser); };
        m_banner = new Banner(QStringLiteral("safari"), SystemColor::Blue, tr("Track %1 tabs").arg(b.browser.name),
                              tr("Allow Pellmora to read the active tab's title and address, so websites and YouTube "
                                 "videos are recorded."),
                              denied ? tr("Open Settings") : tr("Allow"), action,
                              [this] { m_settings.setValue(QString::fromLatin1(SettingsKey::dismissedBrowserBanner), true); },
                              this);
        break;
    }
    }
    if (m_banner)
        layout()->addWidget(m_banner);
    setVisible(m_banner != nullptr);
}

// --- DamagedHistoryBanner

DamagedHistoryBanner::DamagedHistoryBanner(std::function<void()> showFile, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_banner = new Banner(QStringLiteral("exclamationmark.triangle.fill"), SystemColor::Red, titleText(), messageText(),
                          tr("Show in File Manager"), std::move(showFile), {}, this);
    m_banner->setAccessibleDescription(messageText());
    layout->addWidget(m_banner);
    showOrHide();
}

QString DamagedHistoryBanner::titleText()
{
    return tr("The activity database is damaged, so what is shown here may be incomplete.");
}

QString DamagedHistoryBanner::messageText()
{
    // A copy of the file alone lacks what its log holds, which Pellmora leaves beside a damaged file.
    return tr("Nothing new is saved to it. To record again, quit Pellmora, copy activity.sqlite and any "
              "activity.sqlite-wal beside it, then repair or remove activity.sqlite; without it, Pellmora makes a "
              "new one at its next start.");
}

void DamagedHistoryBanner::setDamaged(bool damaged)
{
    m_damaged = damaged;
    showOrHide();
}

void DamagedHistoryBanner::setShowsActivity(bool showsActivity)
{
    m_showsActivity = showsActivity;
    showOrHide();
}

void DamagedHistoryBanner::showOrHide()
{
    setVisible(m_damaged && m_showsActivity);
}

} // namespace pellmora
