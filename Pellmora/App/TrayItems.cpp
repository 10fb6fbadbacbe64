#include "App/TrayItems.h"

#include "App/AppDelegate.h"
#include "App/AppModel.h"
#include "Optimizer/Optimizer.h"
#include "App/Permissions.h"
#include "App/WindowHandles.h"
#include "Core/Settings.h"
#include "Platform/AppEvents.h"
#include "Platform/Settings.h"
#include "System/SystemMonitor.h"
#include "UI/MenuBarLabel.h"
#include "UI/SystemMenuLabel.h"
#include "UI/TrayPopup.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

namespace pellmora {

namespace Tray {

QRect anchor(const QSystemTrayIcon *icon)
{
    const QRect g = icon ? icon->geometry() : QRect();
    if (g.isValid() && !g.isEmpty())
        return g;
    return QRect(QCursor::pos(), QSize(1, 1));
}

bool isSquareSlot(const QSystemTrayIcon *icon)
{
    const QRect g = icon ? icon->geometry() : QRect();
    return g.isValid() && g.width() > 0 && g.width() < g.height() * 3 / 2;
}

int iconHeight(const QSystemTrayIcon *icon)
{
    const QRect g = icon ? icon->geometry() : QRect();
    const int h = g.isValid() && g.height() >= 16 ? g.height() : 22;
    return int(h * qApp->devicePixelRatio());
}

QColor labelColor()
{
    return QApplication::palette().color(QPalette::WindowText);
}

void warnIfNoTray()
{
    static bool said = false;
    if (said || QSystemTrayIcon::isSystemTrayAvailable())
        return;
    said = true;
    qWarning("Pellmora: this desktop has no system tray; the panel icons cannot be shown. Recording goes on.");
    QDBusConnection bus = AppDelegate::sessionBusIfPresent();
    if (!bus.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify << QStringLiteral("Pellmora") << uint(0) << QString() << QStringLiteral("Pellmora keeps recording")
           << QStringLiteral("This desktop has no system tray, so Pellmora's panel icons cannot be shown. Your time is "
                             "still being recorded.")
           << QStringList() << QVariantMap() << int(-1);
    bus.asyncCall(notify);
}

} // namespace Tray

// --- ActivityTrayItem

ActivityTrayItem::ActivityTrayItem(AppModel &model, Settings &settings, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_settings(settings)
{
    m_icon = new QSystemTrayIcon(this);
    MenuBarActions actions;
    actions.openDashboard = [this] {
        m_popup->hide();
        DashboardWindow::show();
    };
    actions.openSettings = [this] {
        m_popup->hide();
        SettingsWindow::show();
    };
    actions.quit = [] {
        AppDelegate::allowTermination = true;
        if (AppDelegate *d = AppDelegate::instance())
            d->quit();
        else
            QCoreApplication::exit(0);
    };
    actions.allowAccessibility = [] { Permissions::openPrivacyPane(QStringLiteral("Privacy_Accessibility")); };
    actions.pause.pause = [this](std::optional<double> seconds) { m_model.pause(seconds); };
    actions.pause.resume = [this] { m_model.resume(); };
    actions.visibilityChanged = [this](bool visible) {
        m_model.setMenuPanelVisible(visible);
        if (visible) {
            m_model.today().reload();
            m_model.pollStatus();
            refreshPanel();
        }
    };
    m_view = new MenuBarView(std::move(actions));
    m_popup = new TrayPopup(m_view);

    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
            togglePanel();
    });
    for (auto signal : { &AppModel::trackingStateChanged, &AppModel::pausedUntilChanged })
        connect(&m_model, signal, this, [this] {
            refreshLabel();
            refreshPanel();
        });
    for (auto signal : { &AppModel::liveChanged, &AppModel::liveAlongsideChanged, &AppModel::accessibilityChanged })
        connect(&m_model, signal, this, &ActivityTrayItem::refreshPanel);
    connect(&m_model.today(), &ReportStore::reportChanged, this, [this] {
        refreshLabel();
        refreshPanel();
    });
    connect(&m_settings, &Settings::changed, this, [this](const QString &key) {
        if (key == QLatin1String(SettingsKey::showTimeInMenuBar) || key == QLatin1String(SettingsKey::showActivityLight))
            refreshLabel();
    });
    connect(&AppEvents::shared(), &AppEvents::openDashboard, this,
            [this] { DashboardWindow::show(m_model.requestedSection()); }, Qt::QueuedConnection);
    refreshLabel();
}

ActivityTrayItem::~ActivityTrayItem()
{
    delete m_popup;
}

MenuBarLabelState ActivityTrayItem::labelState() const
{
    MenuBarLabelState s;
    s.trackingState = m_model.trackingState();
    s.todayTotal = m_model.today().report() ? m_model.today().report()->total : 0;
    s.showTime = m_settings.boolean(QString::fromLatin1(SettingsKey::showTimeInMenuBar));
    s.showLight = m_settings.boolean(QString::fromLatin1(SettingsKey::showActivityLight));
    return s;
}

MenuBarState ActivityTrayItem::panelState() const
{
    MenuBarState s;
    s.trackingState = m_model.trackingState();
    s.pausedUntil = m_model.pausedUntil();
    s.live = m_model.live();
    s.liveAlongside = m_model.liveAlongside();
    s.isAccessibilityGranted = m_model.isAccessibilityGranted();
    s.report = m_model.today().report();
    s.idleMinutes = m_settings.integer(QString::fromLatin1(SettingsKey::idleMinutes));
    return s;
}

void ActivityTrayItem::show()
{
    m_icon->show();
    // The slot's shape is known once the tray has taken the icon.
    QTimer::singleShot(1500, this, &ActivityTrayItem::refreshLabel);
}

void ActivityTrayItem::togglePanel()
{
    if (m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    m_view->setState(panelState());
    m_popup->showNear(Tray::anchor(m_icon));
}

void ActivityTrayItem::refreshLabel()
{
    const MenuBarLabelState s = labelState();
    const int h = Tray::iconHeight(m_icon);
    m_icon->setIcon(QIcon(QPixmap::fromImage(Tray::isSquareSlot(m_icon)
                                                  ? MenuBarLabel::compactImage(s, h, Tray::labelColor())
                                                  : MenuBarLabel::image(s, h, Tray::labelColor()))));
    m_icon->setToolTip(MenuBarLabel::toolTip(s));
}

void ActivityTrayItem::refreshPanel()
{
    if (m_popup->isVisible())
        m_view->setState(panelState());
}

void ActivityTrayItem::scheduleFirstRun()
{
    QTimer::singleShot(700, this, [this] {
        const QString onboarded = QString::fromLatin1(SettingsKey::hasOnboarded);
        if (!AppDelegate::launchedByUser && m_settings.boolean(onboarded) && m_model.isAccessibilityGranted())
            return;
        m_settings.setValue(onboarded, true);
        DashboardWindow::show();
    });
}

// --- SystemTrayItem

OptimizerSummary SystemTrayItem::optimizerSummary()
{
    const Optimizer &o = Optimizer::shared();
    return { o.isEnabled(), o.frozenCount(), o.efficientCount(), o.frozenMemory(), !o.managed().isEmpty() };
}

SystemTrayItem::SystemTrayItem(SystemMonitor &monitor, AppModel &model, Settings &settings, QObject *parent)
    : QObject(parent)
    , m_monitor(monitor)
    , m_model(model)
    , m_settings(settings)
{
    m_icon = new QSystemTrayIcon(this);
    SystemPanelActions actions;
    actions.openProcessViewer = [] {
        const QString viewer = processViewer();
        if (!viewer.isEmpty())
            QProcess::startDetached(viewer, {});
    };
    actions.openPerformance = [this] {
        m_popup->hide();
        m_model.setRequestedSection(QStringLiteral("performance"));
        AppEvents::shared().postOpenDashboard();
    };
    actions.openSettings = [this] {
        m_popup->hide();
        SettingsWindow::show();
    };
    actions.releaseAll = [] { Optimizer::shared().releaseAll(); };
    actions.visibilityChanged = [this](bool visible) {
        m_monitor.setPanelVisible(visible);
        if (visible)
            refreshPanel();
    };
    m_view = new SystemMonitorView(std::move(actions));
    m_popup = new TrayPopup(m_view);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
            togglePanel();
    });
    connect(&m_monitor, &SystemMonitor::snapshotChanged, this, [this] {
        refreshLabel();
        refreshPanel();
    });
    connect(&m_monitor, &SystemMonitor::insightsChanged, this, &SystemTrayItem::refreshPanel);
    connect(&Optimizer::shared(), &Optimizer::managedChanged, this, &SystemTrayItem::refreshPanel);
    connect(&Optimizer::shared(), &Optimizer::enabledChanged, this, &SystemTrayItem::refreshPanel);
    connect(&m_settings, &Settings::changed, this, [this](const QString &key) {
        if (key == QLatin1String(SettingsKey::systemMenuStyle))
            refreshLabel();
        if (key == QLatin1String(SettingsKey::showSystemMonitor))
            updatePresence();
    });
    refreshLabel();
}

SystemTrayItem::~SystemTrayItem()
{
    delete m_popup;
}

void SystemTrayItem::updatePresence()
{
    const bool on = m_settings.boolean(QString::fromLatin1(SettingsKey::showSystemMonitor));
    m_icon->setVisible(on);
    if (!on)
        m_popup->hide();
    else
        QTimer::singleShot(1500, this, &SystemTrayItem::refreshLabel);
}

void SystemTrayItem::togglePanel()
{
    if (m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    m_view->setInputs(SystemPanelInputs::from(m_monitor, optimizerSummary()));
    m_popup->showNear(Tray::anchor(m_icon));
}

void SystemTrayItem::refreshLabel()
{
    const auto style = SystemMenuLabel::style(m_settings.string(QString::fromLatin1(SettingsKey::systemMenuStyle)));
    const auto &snapshot = m_monitor.snapshot();
    const int h = Tray::iconHeight(m_icon);
    m_icon->setIcon(QIcon(QPixmap::fromImage(Tray::isSquareSlot(m_icon)
                                                  ? SystemMenuLabel::compactImage(style, snapshot, h, Tray::labelColor())
                                                  : SystemMenuLabel::image(style, snapshot, h, Tray::labelColor()))));
    m_icon->setToolTip(SystemMenuLabel::toolTip(style, snapshot));
}

void SystemTrayItem::refreshPanel()
{
    if (m_popup->isVisible())
        m_view->setInputs(SystemPanelInputs::from(m_monitor, optimizerSummary()));
}

QString SystemTrayItem::processViewer()
{
    for (const char *name : { "gnome-system-monitor", "plasma-systemmonitor", "mate-system-monitor", "xfce4-taskmanager",
                              "lxtask", "ksysguard" }) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace pellmora
