#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QString>

class QDBusArgument;
class QDBusServiceWatcher;

namespace pellmora {

// One picture of an item's icon as the protocol sends it: ARGB32, big-endian bytes.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
    bool operator==(const SniPixmap &) const = default;
};
using SniPixmaps = QList<SniPixmap>;

// The tooltip as the protocol sends it: icon name, pictures, title and description.
struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString description;
    bool operator==(const SniToolTip &) const = default;
};

QDBusArgument &operator<<(QDBusArgument &argument, const SniPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, SniPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &tip);

class StatusNotifierItemAdaptor;
class DBusMenu;

// A tray item spoken over D-Bus as a StatusNotifierItem (the tray protocol of Plasma, Xfce,
// LXQt, waybar and GNOME's AppIndicator extension). Each item has a bus connection of its own,
// so two items of one program never share a name. It registers with the
// org.kde.StatusNotifierWatcher whenever one is on the bus, and again when a watcher restarts.
// Main thread only.
class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    static constexpr const char *watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *watcherPath = "/StatusNotifierWatcher";
    static constexpr const char *itemPath = "/StatusNotifierItem";

    // `busAddress` empty: the session bus.
    StatusNotifierItem(const QString &id, const QString &title, const QString &category = QStringLiteral("ApplicationStatus"),
                       const QString &busAddress = {}, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    QString id() const { return m_id; }
    QString title() const { return m_title; }
    QString category() const { return m_category; }
    QString status() const
    {
        if (!m_visible)
            return QStringLiteral("Passive");
        return m_attention ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
    }
    QString serviceName() const { return m_service; }
    bool isConnected() const { return m_connection.isConnected(); }
    // A watcher is on the bus.
    bool hasWatcher() const;
    // The watcher took this item: it is in the tray.
    bool isRegistered() const { return m_registered; }

    // The icon drawn at several sizes; hosts are told only when a picture changed.
    void setIcon(const QList<QImage> &images);
    // A themed icon by name (for hosts that recolour symbolic icons), used before the pictures.
    void setIconName(const QString &name);
    void setToolTip(const QString &title, const QString &description);
    // While the item's panel is open its tooltip (and the title, which hosts show in place of
    // a missing tooltip) is offered empty, which makes a host take down a tooltip it shows: it
    // would stay on top of the panel. The tooltip set meanwhile comes back after.
    void setToolTipHidden(bool hidden);
    bool isToolTipHidden() const { return m_tipHidden; }
    // Text shown beside the icon by hosts that can (XAyatanaLabel), with the longest text it
    // will hold so the host keeps its width steady.
    void setLabel(const QString &label, const QString &guide);
    // An item that is not visible stays registered as Passive, which hosts hide.
    void setVisible(bool visible);
    // A warning the host may highlight (status NeedsAttention while visible).
    void setNeedsAttention(bool attention);
    // The item's right-click menu, exported beside the item on its connection; hosts show it
    // instead of calling ContextMenu. The item takes the menu.
    void setMenu(DBusMenu *menu);
    DBusMenu *menu() const { return m_menu; }
    // The menu's object path as the Menu property gives it ("/NO_DBUSMENU" without one).
    QString menuPath() const;

    SniPixmaps pixmaps() const { return m_pixmaps; }
    QString iconName() const { return m_iconName; }
    SniToolTip toolTip() const;
    QString label() const { return m_label; }
    QString labelGuide() const { return m_guide; }

    static SniPixmaps toPixmaps(const QList<QImage> &images);
    static QImage toImage(const SniPixmap &pixmap);

    // Called by the bus adaptor.
    void hostActivate(int x, int y);
    void hostContextMenu(int x, int y);
    void hostSecondaryActivate(int x, int y);
    void hostScroll(int delta, const QString &orientation);

Q_SIGNALS:
    // The host's click, at the screen point it gave (a null point when it gave none).
    void activated(QPoint at);
    void contextMenuRequested(QPoint at);
    void secondaryActivated(QPoint at);
    void scrolled(int delta, Qt::Orientation orientation);
    void registeredChanged(bool registered);

private:
    void registerWithWatcher();
    void setRegistered(bool registered);

    QString m_id;
    QString m_title;
    QString m_category;
    QString m_connectionName;
    QDBusConnection m_connection;
    QString m_service;
    StatusNotifierItemAdaptor *m_adaptor = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_registered = false;
    // A watcher was asked to take the item, or took it: only then is anyone told of changes.
    // Hosts read every property when the watcher hands them the item, and a tray without a
    // watcher (an XEmbed one) would otherwise get a bus signal at every change of the figure.
    bool m_announced = false;
    bool isAnnounced() const { return m_adaptor && m_announced; }
    bool m_visible = true;
    bool m_attention = false;
    DBusMenu *m_menu = nullptr;
    SniPixmaps m_pixmaps;
    QString m_iconName;
    QString m_tipTitle;
    QString m_tipDescription;
    bool m_tipHidden = false;
    QString m_label;
    QString m_guide;
};

} // namespace pellmora

Q_DECLARE_METATYPE(pellmora::SniPixmap)
Q_DECLARE_METATYPE(pellmora::SniToolTip)
