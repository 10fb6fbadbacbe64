#include "App/TrayItems.h"

#include "App/AppDelegate.h"
#include "App/AppModel.h"
#include "Optimizer/Optimizer.h"
#include "Core/Permissions.h"
#include "App/WindowHandles.h"
#include "Core/Settings.h"
#include "Platform/AppEvents.h"
#include "Platform/DBusMenu.h"
#include "Platform/DesktopLook.h"
#include "Platform/ShellReports.h"
#include "Platform/StatusNotifierItem.h"
#include "Platform/TrayBackground.h"
#include "Platform/WindowSystem.h"
#include "Platform/Settings.h"
#include "Platform/Workspace.h"
#include "System/SystemMonitor.h"
#include "Analytics/Report.h"
#include "UI/Kit/ScreenFit.h"
#include "UI/Kit/TrackingStatusPanel.h"
#include "UI/Tray/MenuBarLabel.h"
#include "UI/Tray/SystemMenuLabel.h"
#include "UI/Tray/TrayParts.h"
#include "UI/Tray/TrayPopup.h"
#include "UI/Kit/Style.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <utility>

namespace pellmora {

namespace Tray {

QRect anchor(const QSystemTrayIcon *icon)
{
    const QRect g = icon ? icon->geometry() : QRect();
    if (g.isValid() && !g.isEmpty())
        return g;
    return QRect(QCursor::pos(), QSize(1, 1));
}

QRect iconArea(const QSystemTrayIcon *icon)
{
    // Only an XEmbed icon has a place of its own; a StatusNotifierItem host's is not known.
    return icon && icon->isVisible() ? icon->geometry() : QRect();
}

bool isSquareSlot(const QRect &g)
{
    return g.isValid() && g.width() > 0 && g.width() < g.height() * 3 / 2;
}

QRect slotOf(const QSystemTrayIcon *icon, const QRect &docked)
{
    if (docked.isValid())
        return docked;
    return icon ? icon->geometry() : QRect();
}

void showPicture(QSystemTrayIcon *icon, const QImage &picture, qint64 &shown)
{
    if (picture.cacheKey() == shown)
        return;
    shown = picture.cacheKey();
    icon->setIcon(QIcon(QPixmap::fromImage(picture)));
}

bool isDockingEvent(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        break;
    default:
        return false;
    }
    // Qt's XEmbed icon is a window of its own class.
    return watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()
        && (watched->inherits("QSystemTrayIconSys") || watched->objectName() == QLatin1String("QSystemTrayIconSys"));
}

bool isNewDock(QObject *window, QList<QPointer<QObject>> &seen)
{
    seen.removeAll(nullptr);
    for (const QPointer<QObject> &known : seen)
        if (known == window)
            return false;
    seen.append(window);
    return true;
}

int iconHeight(const QRect &g)
{
    const int h = g.isValid() && g.height() >= 16 ? g.height() : 22;
    return int(h * qApp->devicePixelRatio());
}

namespace {
std::optional<QColor> &cachedInk()
{
    static std::optional<QColor> ink;
    return ink;
}

std::optional<QColor> &cachedTrayInk()
{
    static std::optional<QColor> ink;
    return ink;
}

// When the tray last said nothing of its colours (steady clock): asked again only a while later,
// not at every change of a figure, each time several round trips to the X server.
std::optional<std::chrono::steady_clock::time_point> &trayInkUnknownSince()
{
    static std::optional<std::chrono::steady_clock::time_point> since;
    return since;
}
constexpr std::chrono::seconds trayInkRecheck {30};

std::optional<bool> &cachedShowsLabels()
{
    static std::optional<bool> shows;
    return shows;
}

} // namespace

bool isLookChange(QObject *watched, QEvent *event)
{
    return watched == qApp && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange);
}

QColor labelColor()
{
    // Asked of the desktop once, and again after a theme change or when another host takes the
    // items. The panel's own look, where its program tells it, comes before the desktop's scheme.
    if (!cachedInk()) {
        if (const auto panel = DesktopLook::panelScheme())
            cachedInk() = inkFor(panel, QString());
        else
            cachedInk() = inkFor(DesktopLook::portalScheme(), qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    }
    return *cachedInk();
}

void forgetInk()
{
    cachedInk().reset();
    cachedTrayInk().reset();
    trayInkUnknownSince().reset();
    cachedShowsLabels().reset();
}

bool showsLabels(const QString &hostProgram)
{
    return hostProgram == QLatin1String("gnome-shell");
}

bool hostShowsLabels()
{
    if (!cachedShowsLabels()) {
        const auto host = DesktopLook::trayHost();
        cachedShowsLabels() = host && showsLabels(host->program);
    }
    return *cachedShowsLabels();
}

QColor inkFor(std::optional<DesktopLook::Scheme> scheme, const QString &desktop)
{
    // The ink is chosen for the panel, not for windows. Most desktops' default panels are dark
    // (GNOME's top bar always is), so light ink is the default; a light scheme elsewhere gets
    // dark ink. The halo drawn around the ink keeps either readable on the other kind of panel.
    const QColor light(0xF4, 0xF4, 0xF4);
    const QColor dark(0x1E, 0x1E, 0x1E);
    if (scheme == DesktopLook::Scheme::light && !desktop.contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        return dark;
    return light;
}

QColor inkOn(const QColor &background)
{
    const QColor light(0xF4, 0xF4, 0xF4);
    const QColor dark(0x1E, 0x1E, 0x1E);
    const QColor ink = Style::contrast(light, background) >= Style::contrast(dark, background) ? light : dark;
    if (Style::contrast(ink, background) >= 4.5)
        return ink;
    const QColor white(Qt::white), black(Qt::black);
    return Style::contrast(white, background) >= Style::contrast(black, background) ? white : black;
}

namespace {
// Qt's XEmbed icon: a window of its own class, at the icon's place. Its own geometry is where
// the tray put it inside the tray's window once it is taken: the place on the screen is compared,
// as the icon reports it.
QWidget *trayIconWindow(const QSystemTrayIcon *icon)
{
    const QRect at = icon->geometry();
    for (QWidget *w : QApplication::topLevelWidgets())
        if ((w->inherits("QSystemTrayIconSys") || w->objectName() == QLatin1String("QSystemTrayIconSys"))
            && w->isVisible() && QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) == at)
            return w;
    return nullptr;
}
} // namespace

InkNews &InkNews::shared()
{
    static InkNews news;
    return news;
}

QColor xembedInk(const QSystemTrayIcon *icon)
{
    if (cachedTrayInk())
        return *cachedTrayInk();
    if (!icon || !icon->isVisible())
        return labelColor();
    const auto now = std::chrono::steady_clock::now();
    if (trayInkUnknownSince() && now - *trayInkUnknownSince() < trayInkRecheck)
        return labelColor();
    if (const auto asked = TrayBackground::trayForeground()) {
        cachedTrayInk() = *asked;
        Q_EMIT InkNews::shared().learned();
        return *asked;
    }
    QWidget *window = trayIconWindow(icon);
    if (!window) {
        trayInkUnknownSince() = now;
        return labelColor();
    }
    // Our own inks and their halos are not the tray's, wherever the icon shows through.
    QList<QColor> ours;
    for (const QColor &ink : {QColor(0xF4, 0xF4, 0xF4), QColor(0x1E, 0x1E, 0x1E)})
        ours << ink << TrayLayout::haloFor(ink);
    const auto background = TrayBackground::slotBackground(window->winId(), ours);
    // Sampling clears the slot to the tray's background: the icon draws itself again.
    window->update();
    if (!background) {
        trayInkUnknownSince() = now;
        return labelColor();
    }
    cachedTrayInk() = inkOn(*background);
    Q_EMIT InkNews::shared().learned();
    return *cachedTrayInk();
}

QSize slotPixels(const QRect &slot)
{
    if (!slot.isValid() || slot.isEmpty())
        return {};
    const qreal dpr = qApp->devicePixelRatio();
    const QSize pixels(qRound(slot.width() * dpr), qRound(slot.height() * dpr));
    return pixels.height() >= 16 ? pixels : QSize();
}

QImage slotPicture(QSize pixels, const std::function<QImage(int)> &wide, const std::function<QImage(int)> &square)
{
    if (!pixels.isValid() || pixels.isEmpty())
        return wide(iconHeight(QRect()));
    const int side = std::min(pixels.width(), pixels.height());
    if (pixels.width() < pixels.height() * 3 / 2)
        return square(side);
    QImage picture = wide(pixels.height());
    // Shrunk by more than a tenth, its text would no longer read at the panel's size.
    if (picture.width() <= pixels.width() * 11 / 10)
        return picture;
    return square(side);
}

QString &busAddress()
{
    static QString address;
    return address;
}

void setNotifierBusAddress(const QString &address)
{
    busAddress() = address;
}

QString notifierBusAddress()
{
    return busAddress();
}

QRect anchorAt(QPoint at, const QSystemTrayIcon *icon)
{
    // Hosts give the point in the window system's pixels.
    if (!at.isNull())
        return QRect(fromNativePoint(at), QSize(1, 1));
    return anchor(icon);
}

void warnIfNoTray(int graceMs, std::function<bool()> trayPresent)
{
    QTimer::singleShot(graceMs, qApp, [trayPresent = std::move(trayPresent)] {
        if (!trayPresent || !trayPresent())
            warnIfNoTray();
    });
}

namespace {
void notify(const QString &summary, const QString &body)
{
    QDBusConnection bus = AppDelegate::sessionBusIfPresent();
    if (!bus.isConnected())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    message << QStringLiteral("Pellmora") << uint(0) << QString() << summary << body << QStringList() << QVariantMap() << int(-1);
    bus.asyncCall(message);
}
} // namespace

void warnIfNoTray()
{
    static bool said = false;
    if (said)
        return;
    said = true;
    qWarning("Pellmora: this desktop has no system tray; the panel icons cannot be shown. Recording goes on.");
    notify(QStringLiteral("Pellmora keeps recording"),
           QStringLiteral("This desktop has no system tray, so Pellmora's panel icons cannot be shown. Your time is "
                          "still being recorded."));
}

void noteWaylandSession()
{
    static bool said = false;
    // Said only where no compositor or shell tells Pellmora about native windows.
    if (said || Workspace::shared().availability() != Workspace::Availability::XWaylandOnly)
        return;
    said = true;
    qWarning("Pellmora: a Wayland session; windows of native Wayland programs are not seen and their time is not recorded.");
    notify(QStringLiteral("Pellmora sees X programs only"), ActivityBanner::waylandNote());
}

void quitProgram()
{
    AppDelegate::allowTermination = true;
    if (AppDelegate *d = AppDelegate::instance())
        d->quit(AppDelegate::QuitRequest::user);
    else
        QCoreApplication::exit(0);
}

} // namespace Tray

// --- TrayItem

TrayItem::TrayItem(const QString &id, const QString &title, const QString &category, QObject *parent)
    : QObject(parent)
    , m_icon(new QSystemTrayIcon(this))
    , m_sni(new StatusNotifierItem(id, title, category, Tray::notifierBusAddress(), this))
{
}

void TrayItem::deletePanel()
{
    qApp->removeEventFilter(this);
    delete std::exchange(m_popup, nullptr);
}

void TrayItem::setPanel(QWidget *view)
{
    m_popup = new TrayPopup(view);
    m_popup->setOpener([this] { return Tray::iconArea(m_icon); }, [this] { togglePanel(); });
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) && !m_popup->openedBySwitchJustNow())
            togglePanel();
    });
    connect(m_sni, &StatusNotifierItem::activated, this, &TrayItem::togglePanelAt);
    connect(m_sni, &StatusNotifierItem::contextMenuRequested, this, &TrayItem::togglePanelAt);
    connect(&Tray::InkNews::shared(), &Tray::InkNews::learned, this, [this] {
        if (m_icon->isVisible() && Tray::xembedInk(m_icon) != m_xembedInk)
            refreshLabel();
    }, Qt::QueuedConnection);
    qApp->installEventFilter(this);
}

void TrayItem::togglePanel()
{
    togglePanelAt(QPoint());
}

bool TrayItem::eventFilter(QObject *watched, QEvent *event)
{
    if (Tray::isLookChange(watched, event)) {
        Tray::forgetInk();
        refreshLabel();
    }
    if (Tray::isDockingEvent(watched, event)) {
        if (Tray::isNewDock(watched, m_docks))
            m_newDock = true;
        QMetaObject::invokeMethod(this, &TrayItem::checkSlot, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TrayItem::checkSlot()
{
    // The label is drawn for the slot's shape: again when the tray gives it another. A new tray
    // (one restarted in other colours) may give slots of the same size on another background.
    const QRect slot = m_icon->isVisible() ? m_icon->geometry() : QRect();
    const bool newTray = std::exchange(m_newDock, false);
    if (slot.size() == m_slot.size() && !newTray)
        return;
    m_slot = slot;
    // A new slot may sit on another background (a tray that started late).
    Tray::forgetInk();
    refreshLabel();
    if (newTray)
        recheckInkSoon();
}

void TrayItem::recheckInkSoon()
{
    if (m_icon->isVisible())
        QTimer::singleShot(1500, this, [this] {
            // By now the tray has drawn the slot the ink is chosen for.
            Tray::forgetInk();
            refreshLabel();
        });
}

void TrayItem::showSlotPicture(const std::function<QImage(int, const QColor &)> &wide,
                               const std::function<QImage(int, const QColor &)> &square)
{
    const QColor ink = Tray::xembedInk(m_icon);
    Tray::showPicture(m_icon,
                      Tray::slotPicture(
                          Tray::slotPixels(Tray::slotOf(m_icon, m_slot)),
                          [&](int height) { return wide(height, ink); },
                          [&](int side) { return square(side, ink); }),
                      m_shownPicture);
    m_xembedInk = ink;
}

// --- ActivityTrayItem

ActivityTrayItem::ActivityTrayItem(AppModel &model, Settings &settings, QObject *parent)
    : TrayItem(QStringLiteral("pellmora-activity"), tr("Pellmora activity"), QStringLiteral("ApplicationStatus"), parent)
    , m_model(model)
    , m_settings(settings)
{
    MenuBarActions actions;
    actions.openDashboard = [this] {
        m_popup->hide();
        DashboardWindow::show();
    };
    actions.openSettings = [this] {
        m_popup->hide();
        SettingsWindow::show();
    };
    actions.quit = Tray::quitProgram;
    actions.allowAccessibility = [] { requestAccessibility(); };
    actions.pause.pause = [this](std::optional<double> seconds) { m_model.pause(seconds); };
    actions.pause.resume = [this] { m_model.resume(); };
    actions.visibilityChanged = [this](bool visible) {
        m_sni->setToolTipHidden(visible);
        m_model.setMenuPanelVisible(visible);
        if (!visible)
            m_inputAtOpen = false;
        if (visible) {
            m_model.today().reload();
            m_model.pollStatus();
            refreshPanel();
        }
    };
    m_view = new MenuBarView(std::move(actions));
    m_sni->setMenu(new DBusMenu([this] { return menuEntries(); }));

    // A middle click pauses until resumed, or resumes.
    connect(m_sni, &StatusNotifierItem::secondaryActivated, this, [this] { togglePause(); });
    connect(m_sni, &StatusNotifierItem::registeredChanged, this, &ActivityTrayItem::updateHost);
    // The loop has its own say again: first, so the panel refreshed below shows it.
    connect(&m_model, &AppModel::trackingStateChanged, this, [this] { m_inputAtOpen = false; });
    for (auto signal : { &AppModel::trackingStateChanged, &AppModel::pausedUntilChanged, &AppModel::savingChanged })
        connect(&m_model, signal, this, [this] {
            refreshLabel();
            refreshPanel();
        });
    for (auto signal : { &AppModel::liveChanged, &AppModel::liveAlongsideChanged, &AppModel::accessibilityChanged })
        connect(&m_model, signal, this, &ActivityTrayItem::refreshPanel);
    connect(&m_model, &AppModel::todayReportChanged, this, [this] {
        refreshLabel();
        refreshPanel();
    });
    connect(&m_settings, &Settings::changed, this, [this](const QString &key) {
        if (key == QLatin1String(SettingsKey::showTimeInMenuBar) || key == QLatin1String(SettingsKey::showActivityLight))
            refreshLabel();
    });
    connect(&AppEvents::shared(), &AppEvents::openDashboard, this,
            [this] { DashboardWindow::show(m_model.requestedSection()); }, Qt::QueuedConnection);
    setPanel(m_view);
    refreshLabel();
}

ActivityTrayItem::~ActivityTrayItem()
{
    deletePanel();
}

void ActivityTrayItem::togglePause()
{
    if (m_model.trackingState() == TrackingState::paused)
        m_model.resume();
    else
        m_model.pause(std::nullopt);
}

QList<DBusMenuEntry> ActivityTrayItem::menuEntries()
{
    QList<DBusMenuEntry> entries;
    entries.append({ tr("Dashboard"), [] { DashboardWindow::show(); }, {} });
    entries.append(DBusMenuEntry::separatorLine());
    if (m_model.trackingState() == TrackingState::paused) {
        entries.append({ PauseControl::resumeTitle(m_model.pausedUntil()), [this] { m_model.resume(); }, {} });
    } else {
        DBusMenuEntry pause { tr("Pause Tracking"), {}, {} };
        for (PauseControl::Entry choice : PauseControl::entries)
            pause.children.append({ PauseControl::title(choice), [this, choice] {
                                       m_model.pause(PauseControl::seconds(choice, Timestamp::now(), Calendar::current()));
                                   }, {} });
        entries.append(pause);
    }
    entries.append(DBusMenuEntry::separatorLine());
    entries.append({ tr("Settings"), [] { SettingsWindow::show(); }, {} });
    entries.append({ tr("Quit Pellmora"), Tray::quitProgram, {} });
    return entries;
}

MenuBarLabelState ActivityTrayItem::labelState() const
{
    MenuBarLabelState s;
    s.trackingState = m_model.trackingState();
    s.todayTotal = m_model.todayTotal();
    s.showTime = m_settings.boolean(QString::fromLatin1(SettingsKey::showTimeInMenuBar));
    s.showLight = m_settings.boolean(QString::fromLatin1(SettingsKey::showActivityLight));
    s.saving = m_model.savingState();
    return s;
}

MenuBarState ActivityTrayItem::panelState() const
{
    MenuBarState s;
    s.trackingState = m_model.trackingState();
    s.nothingInFront = m_model.isNothingInFront();
    if (m_inputAtOpen && s.trackingState == TrackingState::idle && !s.nothingInFront)
        s.trackingState = TrackingState::tracking;
    s.pausedUntil = m_model.pausedUntil();
    s.live = m_model.live();
    s.liveAlongside = m_model.liveAlongside();
    s.isAccessibilityGranted = m_model.isAccessibilityGranted();
    s.accessibilityRoute = Permissions::accessibilityRoute(Workspace::shared().availability() != Workspace::Availability::Unavailable);
    s.report = m_model.todayReport();
    s.idleMinutes = m_settings.integer(QString::fromLatin1(SettingsKey::idleMinutes));
    // GNOME's extension that is off says so in its own hint, not as "X programs only"; a KWin
    // script that never reported leaves the windows unseen like any desktop without a list.
    const ShellReports *shell = ShellWindowSystem::active();
    s.waylandSession = Workspace::shared().availability() == Workspace::Availability::XWaylandOnly
        && !(shell && (shell->shellName() != QLatin1String("org.kde.KWin") || shell->hasReports()));
    s.saving = m_model.savingState();
    return s;
}

void ActivityTrayItem::show()
{
    m_shown = true;
    updateHost();
}

void ActivityTrayItem::updateHost()
{
    // A StatusNotifierItem host shows our own item; the XEmbed icon only stands in without one.
    m_icon->setVisible(m_shown && !m_sni->isRegistered());
    Tray::forgetInk();
    refreshLabel();
    // The slot's shape is known once the tray has taken the icon.
    recheckInkSoon();
}

void ActivityTrayItem::togglePanelAt(QPoint at)
{
    if (m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    m_model.pollStatus();
    m_inputAtOpen = inputSinceIdle();
    m_view->setState(panelState());
    m_popup->showNear(Tray::anchorAt(at, m_icon));
}

bool ActivityTrayItem::inputSinceIdle() const
{
    // The loop's idle state is as old as its last tick, which a busy machine holds up for
    // seconds, and the click that opens the panel is input: the idle time is read afresh.
    if (m_model.trackingState() != TrackingState::idle || m_model.isNothingInFront())
        return false;
    const std::optional<double> idle = WindowSystem::current().idleSeconds();
    const int minutes = std::max(1, m_settings.integer(QString::fromLatin1(SettingsKey::idleMinutes)));
    return idle && *idle < minutes * 60.0;
}

void ActivityTrayItem::refreshLabel()
{
    const MenuBarLabelState s = labelState();
    // StatusNotifierItem hosts get square pictures at every size and the tooltip split into
    // title and description. Today's time goes beside the picture as its label where the host
    // shows labels, and into the picture itself everywhere else.
    MenuBarLabelState notified = s;
    notified.hostShowsLabel = m_sni->isRegistered() && Tray::hostShowsLabels();
    // Pictures for a host only while one has the item (taking it refreshes the label).
    if (m_sni->isRegistered()) {
        QList<QImage> pictures;
        for (int size : Tray::notifierSizes)
            pictures << MenuBarLabel::compactImage(notified, size, Tray::labelColor());
        m_sni->setIcon(pictures);
    }
    QStringList tip = MenuBarLabel::toolTip(s).split(u'\n');
    const QString tipTitle = tip.takeFirst();
    m_sni->setToolTip(tipTitle, tip.join(u'\n'));
    const auto time = notified.hostShowsLabel ? MenuBarLabel::timeText(s) : std::nullopt;
    m_sni->setLabel(time.value_or(QString()), time ? QStringLiteral("00h 00m") : QString());
    if (!m_icon->isVisible() && m_sni->isRegistered()) {
        m_icon->setToolTip(MenuBarLabel::toolTip(s));
        return;
    }
    // An XEmbed tray shows no label: a square slot's picture holds the time, a wide one has it
    // beside the symbol.
    showSlotPicture([&](int height, const QColor &ink) { return MenuBarLabel::image(s, height, ink); },
                    [&](int side, const QColor &ink) { return MenuBarLabel::compactImage(s, side, ink); });
    m_icon->setToolTip(MenuBarLabel::toolTip(s));
}

void ActivityTrayItem::refreshPanel()
{
    if (m_popup->isVisible())
        m_view->setState(panelState());
}

void ActivityTrayItem::scheduleFirstRun(std::function<void()> open)
{
    if (!open)
        open = [] { DashboardWindow::show(); };
    // The rule needs the launch to have finished (how the program was started, the model
    // started with the desktop's permission read): that is done once the event loop runs, so
    // the check comes at its first turn rather than after a guessed wait.
    QMetaObject::invokeMethod(this, [this, open = std::move(open)] {
        const QString onboarded = QString::fromLatin1(SettingsKey::hasOnboarded);
        if (!AppDelegate::launchedByUser && m_settings.boolean(onboarded) && m_model.isAccessibilityGranted())
            return;
        m_settings.setValue(onboarded, true);
        open();
    }, Qt::QueuedConnection);
}

// --- SystemTrayItem

OptimizerSummary SystemTrayItem::optimizerSummary()
{
    const Optimizer &o = Optimizer::shared();
    return { o.isEnabled(), o.frozenCount(), o.efficientCount(), o.frozenMemory(), !o.managed().isEmpty() };
}

SystemTrayItem::SystemTrayItem(SystemMonitor &monitor, AppModel &model, Settings &settings, QObject *parent)
    : TrayItem(QStringLiteral("pellmora-system"), tr("Pellmora system monitor"), QStringLiteral("SystemServices"), parent)
    , m_monitor(monitor)
    , m_model(model)
    , m_settings(settings)
{
    m_sni->setVisible(false);
    SystemPanelActions actions;
    actions.openProcessViewer = [] { openProcessViewer(); };
    actions.hasProcessViewer = [] { return !processViewer().isEmpty(); };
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
        m_sni->setToolTipHidden(visible);
        m_monitor.setPanelVisible(visible);
        if (visible)
            refreshPanel();
    };
    m_view = new SystemMonitorView(std::move(actions));
    m_sni->setMenu(new DBusMenu([this] { return menuEntries(); }));
    // A middle click opens the desktop's process viewer.
    connect(m_sni, &StatusNotifierItem::secondaryActivated, this, [] { openProcessViewer(); });
    connect(m_sni, &StatusNotifierItem::registeredChanged, this, &SystemTrayItem::updateHost);
    connect(&m_monitor, &SystemMonitor::snapshotChanged, this, [this] {
        // Most readings show the same load: then neither the pictures nor the tray are asked.
        if (shownLabel() != m_shownLabel)
            refreshLabel();
        refreshPanel();
    });
    connect(&m_monitor, &SystemMonitor::insightsChanged, this, &SystemTrayItem::refreshPanel);
    connect(&Optimizer::shared(), &Optimizer::managedChanged, this, &SystemTrayItem::refreshPanel);
    connect(&Optimizer::shared(), &Optimizer::enabledChanged, this, &SystemTrayItem::refreshPanel);
    connect(&m_settings, &Settings::changed, this, [this](const QString &key) {
        if (key == QLatin1String(SettingsKey::systemMenuStyle)) {
            tellShownKey();
            refreshLabel();
        }
        if (key == QLatin1String(SettingsKey::showSystemMonitor))
            updatePresence();
    });
    setPanel(m_view);
    tellShownKey();
    refreshLabel();
}

SystemTrayItem::~SystemTrayItem()
{
    deletePanel();
}

void SystemTrayItem::updatePresence()
{
    m_present = m_settings.boolean(QString::fromLatin1(SettingsKey::showSystemMonitor));
    if (!m_present)
        m_popup->hide();
    updateHost();
}

void SystemTrayItem::updateHost()
{
    // Hidden, the StatusNotifierItem stays registered as Passive, which hosts leave out.
    m_sni->setVisible(m_present);
    m_icon->setVisible(m_present && !m_sni->isRegistered());
    Tray::forgetInk();
    refreshLabel();
    recheckInkSoon();
}

void SystemTrayItem::togglePanelAt(QPoint at)
{
    if (m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    m_view->setInputs(SystemPanelInputs::from(m_monitor, optimizerSummary()));
    m_popup->showNear(Tray::anchorAt(at, m_icon));
}

namespace {
// What the tray shows of a reading in a style.
QString shownLabelOf(SystemMenuStyle style, const std::optional<SystemSnapshot> &snapshot)
{
    return QString::number(int(style)) + u'|' + SystemMenuLabel::text(style, snapshot).value_or(QString()) + u'|'
        + QString::number(SystemMenuLabel::isWarning(snapshot)) + u'|' + SystemMenuLabel::toolTip(style, snapshot);
}
} // namespace

QString SystemTrayItem::shownLabel() const
{
    const auto style = SystemMenuLabel::style(m_settings.string(QString::fromLatin1(SettingsKey::systemMenuStyle)));
    return shownLabelOf(style, m_monitor.snapshot());
}

void SystemTrayItem::tellShownKey()
{
    // The monitor wakes this thread only for readings that change what the tray shows.
    const auto style = SystemMenuLabel::style(m_settings.string(QString::fromLatin1(SettingsKey::systemMenuStyle)));
    m_monitor.setShownKey([style](const SystemSnapshot &snapshot) { return shownLabelOf(style, snapshot); });
}

void SystemTrayItem::refreshLabel()
{
    m_shownLabel = shownLabel();
    const auto style = SystemMenuLabel::style(m_settings.string(QString::fromLatin1(SettingsKey::systemMenuStyle)));
    const auto &snapshot = m_monitor.snapshot();
    m_sni->setNeedsAttention(SystemMenuLabel::isWarning(snapshot));
    // Where the host shows labels, the icon-and-percent style is the symbol's picture with the
    // load beside it; everywhere else the picture holds what the style shows. Pictures for a
    // host only while one has the item (taking it refreshes the label).
    const bool beside = style == SystemMenuStyle::iconAndPercent && m_sni->isRegistered() && Tray::hostShowsLabels();
    if (m_sni->isRegistered()) {
        QList<QImage> pictures;
        for (int size : Tray::notifierSizes)
            pictures << SystemMenuLabel::compactImage(beside ? SystemMenuStyle::icon : style, snapshot, size, Tray::labelColor());
        m_sni->setIcon(pictures);
    }
    QStringList tip = SystemMenuLabel::toolTip(style, snapshot).split(u'\n');
    const QString tipTitle = tip.takeFirst();
    m_sni->setToolTip(tipTitle, tip.join(u'\n'));
    const auto text = beside ? SystemMenuLabel::text(style, snapshot) : std::nullopt;
    m_sni->setLabel(text ? text->trimmed().remove(QChar(0x2007)) : QString(), text ? QStringLiteral("100%") : QString());
    if (!m_icon->isVisible() && m_sni->isRegistered()) {
        m_icon->setToolTip(SystemMenuLabel::toolTip(style, snapshot));
        return;
    }
    showSlotPicture([&](int height, const QColor &ink) { return SystemMenuLabel::image(style, snapshot, height, ink); },
                    [&](int side, const QColor &ink) { return SystemMenuLabel::compactImage(style, snapshot, side, ink); });
    m_icon->setToolTip(SystemMenuLabel::toolTip(style, snapshot));
}

void SystemTrayItem::openProcessViewer()
{
    const QString viewer = processViewer();
    if (!viewer.isEmpty())
        QProcess::startDetached(viewer, {});
}

QList<DBusMenuEntry> SystemTrayItem::menuEntries()
{
    QList<DBusMenuEntry> entries;
    DBusMenuEntry viewer { tr("System Monitor"), [] { openProcessViewer(); }, {} };
    viewer.enabled = !processViewer().isEmpty();
    entries.append(viewer);
    entries.append({ tr("Performance"), [this] {
                        m_model.setRequestedSection(QStringLiteral("performance"));
                        AppEvents::shared().postOpenDashboard();
                    }, {} });
    entries.append(DBusMenuEntry::separatorLine());
    entries.append({ tr("Settings"), [] { SettingsWindow::show(); }, {} });
    entries.append({ tr("Quit Pellmora"), Tray::quitProgram, {} });
    return entries;
}

void SystemTrayItem::refreshPanel()
{
    if (m_popup->isVisible())
        m_view->setInputs(SystemPanelInputs::from(m_monitor, optimizerSummary()));
}

QString SystemTrayItem::processViewer()
{
    for (const char *name : { "gnome-system-monitor", "plasma-systemmonitor", "mate-system-monitor", "xfce4-taskmanager",
                              "missioncenter", "lxtask", "qps", "ksysguard" }) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace pellmora
