#include "Platform/StatusNotifierItem.h"

#include "Platform/DBusMenu.h"
#include "Platform/DesktopLook.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QtEndian>

#include <unistd.h>

namespace pellmora {

QDBusArgument &operator<<(QDBusArgument &argument, const SniPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.pixmaps << tip.title << tip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.description;
    argument.endStructure();
    return argument;
}

// The object hosts talk to: org.kde.StatusNotifierItem's properties, methods and signals.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(pellmora::SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(pellmora::SniPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(pellmora::SniPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(pellmora::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item)
        : QDBusAbstractAdaptor(item)
        , m_item(item)
    {
        setAutoRelaySignals(false);
    }

    QString category() const { return m_item->category(); }
    QString id() const { return m_item->id(); }
    // Hosts that find no tooltip show the title in its place (Xfce does).
    QString title() const { return m_item->isToolTipHidden() ? QString() : m_item->title(); }
    QString status() const { return m_item->status(); }
    int windowId() const { return 0; }
    QString empty() const { return {}; }
    QString iconName() const { return m_item->iconName(); }
    SniPixmaps iconPixmap() const { return m_item->pixmaps(); }
    SniPixmaps noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return m_item->toolTip(); }
    // A left click activates (the panel); a right click shows the menu where one is set, else
    // calls ContextMenu.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(m_item->menuPath()); }
    QString label() const { return m_item->label(); }
    QString labelGuide() const { return m_item->labelGuide(); }
    uint orderingIndex() const { return 0; }

public Q_SLOTS:
    void Activate(int x, int y) { m_item->hostActivate(x, y); }
    void ContextMenu(int x, int y) { m_item->hostContextMenu(x, y); }
    void SecondaryActivate(int x, int y) { m_item->hostSecondaryActivate(x, y); }
    void Scroll(int delta, const QString &orientation) { m_item->hostScroll(delta, orientation); }

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);
    void XAyatanaNewLabel(const QString &label, const QString &guide);

private:
    StatusNotifierItem *m_item;
};

namespace {

void registerTypes()
{
    static const bool once = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    Q_UNUSED(once);
}

QAtomicInt instances;

QDBusConnection connectTo(const QString &address, const QString &name)
{
    if (address.isEmpty())
        return QDBusConnection(name);
    return QDBusConnection::connectToBus(address, name);
}

} // namespace

StatusNotifierItem::StatusNotifierItem(const QString &id, const QString &title, const QString &category,
                                       const QString &busAddress, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_title(title)
    , m_category(category)
    , m_connectionName(QStringLiteral("pellmora-sni-%1").arg(instances.fetchAndAddRelaxed(1) + 1))
    , m_connection(connectTo(busAddress.isEmpty() ? DesktopLook::sessionBusAddress() : busAddress, m_connectionName))
{
    registerTypes();
    if (!m_connection.isConnected())
        return;
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(m_connectionName.section(u'-', -1));
    m_adaptor = new StatusNotifierItemAdaptor(this);
    m_connection.registerObject(QString::fromLatin1(itemPath), this, QDBusConnection::ExportAdaptors);
    m_connection.registerService(m_service);
    m_watcher = new QDBusServiceWatcher(QString::fromLatin1(watcherService), m_connection,
                                        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { registerWithWatcher(); });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setRegistered(false); });
    if (hasWatcher())
        registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (m_connection.isConnected()) {
        if (m_menu)
            m_connection.unregisterObject(QString::fromLatin1(DBusMenu::objectPath));
        m_connection.unregisterObject(QString::fromLatin1(itemPath));
        m_connection.unregisterService(m_service);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool StatusNotifierItem::hasWatcher() const
{
    if (!m_connection.isConnected() || !m_connection.interface())
        return false;
    return m_connection.interface()->isServiceRegistered(QString::fromLatin1(watcherService)).value();
}

void StatusNotifierItem::registerWithWatcher()
{
    m_announced = true;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
                                                       QString::fromLatin1(watcherService),
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    auto *pending = new QDBusPendingCallWatcher(m_connection.asyncCall(call, 3000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError()) {
            qWarning("Pellmora: the tray's watcher refused the %s item: %s", qPrintable(m_id), qPrintable(w->error().message()));
            setRegistered(false);
            return;
        }
        setRegistered(true);
    });
}

void StatusNotifierItem::setRegistered(bool registered)
{
    m_announced = registered;
    if (registered == m_registered)
        return;
    m_registered = registered;
    Q_EMIT registeredChanged(registered);
}

SniPixmaps StatusNotifierItem::toPixmaps(const QList<QImage> &images)
{
    SniPixmaps out;
    for (const QImage &image : images) {
        if (image.isNull())
            continue;
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        SniPixmap p;
        p.width = argb.width();
        p.height = argb.height();
        p.bytes.resize(qsizetype(p.width) * p.height * 4);
        uchar *dst = reinterpret_cast<uchar *>(p.bytes.data());
        for (int y = 0; y < argb.height(); ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x, dst += 4)
                qToBigEndian<quint32>(row[x], dst);
        }
        out << p;
    }
    return out;
}

QImage StatusNotifierItem::toImage(const SniPixmap &pixmap)
{
    if (pixmap.width <= 0 || pixmap.height <= 0 || pixmap.bytes.size() < qsizetype(pixmap.width) * pixmap.height * 4)
        return {};
    QImage image(pixmap.width, pixmap.height, QImage::Format_ARGB32);
    const uchar *src = reinterpret_cast<const uchar *>(pixmap.bytes.constData());
    for (int y = 0; y < pixmap.height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < pixmap.width; ++x, src += 4)
            row[x] = qFromBigEndian<quint32>(src);
    }
    return image;
}

void StatusNotifierItem::setIcon(const QList<QImage> &images)
{
    SniPixmaps next = toPixmaps(images);
    if (next == m_pixmaps)
        return;
    m_pixmaps = std::move(next);
    if (isAnnounced())
        Q_EMIT m_adaptor->NewIcon();
}

void StatusNotifierItem::setIconName(const QString &name)
{
    if (name == m_iconName)
        return;
    m_iconName = name;
    if (isAnnounced())
        Q_EMIT m_adaptor->NewIcon();
}

void StatusNotifierItem::setToolTip(const QString &title, const QString &description)
{
    if (title == m_tipTitle && description == m_tipDescription)
        return;
    m_tipTitle = title;
    m_tipDescription = description;
    if (isAnnounced() && !m_tipHidden)
        Q_EMIT m_adaptor->NewToolTip();
}

void StatusNotifierItem::setToolTipHidden(bool hidden)
{
    if (hidden == m_tipHidden)
        return;
    m_tipHidden = hidden;
    if (isAnnounced()) {
        Q_EMIT m_adaptor->NewTitle();
        Q_EMIT m_adaptor->NewToolTip();
    }
}

void StatusNotifierItem::setLabel(const QString &label, const QString &guide)
{
    if (label == m_label && guide == m_guide)
        return;
    m_label = label;
    m_guide = guide;
    if (isAnnounced())
        Q_EMIT m_adaptor->XAyatanaNewLabel(label, guide);
}

void StatusNotifierItem::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (isAnnounced())
        Q_EMIT m_adaptor->NewStatus(status());
}

void StatusNotifierItem::setNeedsAttention(bool attention)
{
    if (attention == m_attention)
        return;
    const QString before = status();
    m_attention = attention;
    if (isAnnounced() && status() != before)
        Q_EMIT m_adaptor->NewStatus(status());
}

void StatusNotifierItem::setMenu(DBusMenu *menu)
{
    if (m_menu == menu)
        return;
    if (m_menu) {
        if (m_connection.isConnected())
            m_connection.unregisterObject(QString::fromLatin1(DBusMenu::objectPath));
        delete m_menu;
    }
    m_menu = menu;
    if (!m_menu)
        return;
    m_menu->setParent(this);
    if (m_connection.isConnected() && !m_menu->exportOn(m_connection))
        qWarning("Pellmora: the %s item's menu could not be offered on the bus", qPrintable(m_id));
}

QString StatusNotifierItem::menuPath() const
{
    return m_menu && m_connection.isConnected() ? QString::fromLatin1(DBusMenu::objectPath) : QStringLiteral("/NO_DBUSMENU");
}

SniToolTip StatusNotifierItem::toolTip() const
{
    if (m_tipHidden)
        return {};
    return SniToolTip{QString(), {}, m_tipTitle, m_tipDescription};
}

void StatusNotifierItem::hostActivate(int x, int y)
{
    Q_EMIT activated(x == 0 && y == 0 ? QPoint() : QPoint(x, y));
}

void StatusNotifierItem::hostContextMenu(int x, int y)
{
    Q_EMIT contextMenuRequested(x == 0 && y == 0 ? QPoint() : QPoint(x, y));
}

void StatusNotifierItem::hostSecondaryActivate(int x, int y)
{
    Q_EMIT secondaryActivated(x == 0 && y == 0 ? QPoint() : QPoint(x, y));
}

void StatusNotifierItem::hostScroll(int delta, const QString &orientation)
{
    Q_EMIT scrolled(delta, orientation.compare(QLatin1String("horizontal"), Qt::CaseInsensitive) == 0 ? Qt::Horizontal
                                                                                                       : Qt::Vertical);
}

} // namespace pellmora

#include "StatusNotifierItem.moc"
