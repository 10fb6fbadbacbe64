#include "Platform/DBusMenu.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QSet>
#include <QTimer>

namespace pellmora {

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuLayoutItem &child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant wrapped;
        argument >> wrapped;
        DBusMenuLayoutItem child;
        const QVariant value = wrapped.variant();
        if (value.canConvert<QDBusArgument>())
            value.value<QDBusArgument>() >> child;
        else
            child = value.value<DBusMenuLayoutItem>();
        item.children.append(child);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

// The object hosts talk to: puts the menu's answers on the bus, and errors where the menu has
// none.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    // Written out because EventGroup takes its message whole, which Qt cannot describe.
    Q_CLASSINFO("D-Bus Introspection", ""
        "  <interface name=\"com.canonical.dbusmenu\">\n"
        "    <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
        "    <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"IconThemePath\" type=\"as\" access=\"read\"/>\n"
        "    <method name=\"GetLayout\">\n"
        "      <arg name=\"parentId\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"recursionDepth\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"propertyNames\" type=\"as\" direction=\"in\"/>\n"
        "      <arg name=\"revision\" type=\"u\" direction=\"out\"/>\n"
        "      <arg name=\"layout\" type=\"(ia{sv}av)\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <method name=\"GetGroupProperties\">\n"
        "      <arg name=\"ids\" type=\"ai\" direction=\"in\"/>\n"
        "      <arg name=\"propertyNames\" type=\"as\" direction=\"in\"/>\n"
        "      <arg name=\"properties\" type=\"a(ia{sv})\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <method name=\"GetProperty\">\n"
        "      <arg name=\"id\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"name\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <method name=\"Event\">\n"
        "      <arg name=\"id\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"eventId\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"data\" type=\"v\" direction=\"in\"/>\n"
        "      <arg name=\"timestamp\" type=\"u\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"EventGroup\">\n"
        "      <arg name=\"events\" type=\"a(isvu)\" direction=\"in\"/>\n"
        "      <arg name=\"idErrors\" type=\"ai\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <method name=\"AboutToShow\">\n"
        "      <arg name=\"id\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"needUpdate\" type=\"b\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <method name=\"AboutToShowGroup\">\n"
        "      <arg name=\"ids\" type=\"ai\" direction=\"in\"/>\n"
        "      <arg name=\"updatesNeeded\" type=\"ai\" direction=\"out\"/>\n"
        "      <arg name=\"idErrors\" type=\"ai\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <signal name=\"ItemsPropertiesUpdated\">\n"
        "      <arg name=\"updatedProps\" type=\"a(ia{sv})\" direction=\"out\"/>\n"
        "      <arg name=\"removedProps\" type=\"a(ias)\" direction=\"out\"/>\n"
        "    </signal>\n"
        "    <signal name=\"LayoutUpdated\">\n"
        "      <arg name=\"revision\" type=\"u\" direction=\"out\"/>\n"
        "      <arg name=\"parent\" type=\"i\" direction=\"out\"/>\n"
        "    </signal>\n"
        "    <signal name=\"ItemActivationRequested\">\n"
        "      <arg name=\"id\" type=\"i\" direction=\"out\"/>\n"
        "      <arg name=\"timestamp\" type=\"u\" direction=\"out\"/>\n"
        "    </signal>\n"
        "  </interface>\n")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuAdaptor(DBusMenu *menu)
        : QDBusAbstractAdaptor(menu)
        , m_menu(menu)
    {
        setAutoRelaySignals(false);
    }

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &, pellmora::DBusMenuLayoutItem &layout)
    {
        if (parentId == 0)
            m_menu->refresh();
        layout = m_menu->layout(parentId, recursionDepth);
        return m_menu->revision();
    }

    QList<pellmora::DBusMenuItemProperties> GetGroupProperties(const QList<int> &ids, const QStringList &names)
    {
        return m_menu->groupProperties(ids, names);
    }

    QDBusVariant GetProperty(int id, const QString &name)
    {
        if (const auto value = m_menu->property(id, name))
            return QDBusVariant(*value);
        refuse(QDBusError::InvalidArgs, QStringLiteral("No property %1 on menu entry %2").arg(name).arg(id));
        // Not sent: the error above is the answer. A variant that can be put on the bus anyway.
        return QDBusVariant(QString());
    }

    void Event(int id, const QString &eventId, const QDBusVariant &, uint) { m_menu->hostEvent(id, eventId); }

    // The events as the bus holds them: read one by one, at most one past the bound, so a group
    // of a million costs no more than one just too long.
    QList<int> EventGroup(const QDBusMessage &message)
    {
        if (message.signature() != QLatin1String("a(isvu)")) {
            refuse(QDBusError::InvalidSignature, QStringLiteral("EventGroup takes a(isvu)"));
            return {};
        }
        QList<DBusMenuEvent> events;
        const QDBusArgument group = qvariant_cast<QDBusArgument>(message.arguments().value(0));
        group.beginArray();
        while (!group.atEnd() && events.size() <= DBusMenu::maxEventsPerGroup) {
            DBusMenuEvent event;
            group >> event;
            events.append(event);
        }
        // Ended even when left early: the array's reader holds the message until it is.
        group.endArray();
        if (const auto errors = m_menu->eventGroup(events))
            return *errors;
        refuse(QDBusError::LimitsExceeded,
               QStringLiteral("At most %1 events are taken in one group").arg(DBusMenu::maxEventsPerGroup));
        return {};
    }

    bool AboutToShow(int id) { return id == 0 && m_menu->refresh(); }

    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
    {
        return m_menu->aboutToShowGroup(ids, idErrors);
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const QList<pellmora::DBusMenuItemProperties> &updated,
                                const QList<pellmora::DBusMenuItemKeys> &removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // An error answer when called over the bus (a direct call has no one to answer). The call's
    // context is the menu's, the object the bus delivers to.
    void refuse(QDBusError::ErrorType type, const QString &message)
    {
        if (m_menu->calledFromDBus())
            m_menu->sendErrorReply(type, message);
    }

    DBusMenu *m_menu;
    friend class DBusMenu;
};

namespace {

void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        qDBusRegisterMetaType<QList<QStringList>>(); // "shortcut"
        return true;
    }();
    Q_UNUSED(done);
}

// Underscores mark mnemonics in this protocol; a literal one is doubled.
QString protocolLabel(const QString &label)
{
    QString out = label;
    out.replace(QLatin1Char('_'), QLatin1String("__"));
    return out;
}

} // namespace

DBusMenu::DBusMenu(std::function<QList<DBusMenuEntry>()> build, QObject *parent)
    : QObject(parent)
    , m_build(std::move(build))
{
    registerTypes();
    m_adaptor = new DBusMenuAdaptor(this);
    refresh();
}

bool DBusMenu::exportOn(QDBusConnection connection)
{
    return connection.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors);
}

void DBusMenu::add(const QList<DBusMenuEntry> &entries, int parent)
{
    for (const DBusMenuEntry &entry : entries) {
        const int id = int(m_nodes.size());
        Node node;
        node.id = id;
        node.parent = parent;
        node.entry = entry;
        node.entry.children.clear();
        m_nodes.append(node);
        m_nodes[parent].children.append(id);
        add(entry.children, id);
    }
}

bool DBusMenu::refresh()
{
    m_nodes.clear();
    m_nodes.append(Node {});
    add(m_build ? m_build() : QList<DBusMenuEntry> {}, 0);

    QList<QVariantMap> shape;
    shape.reserve(m_nodes.size());
    for (const Node &node : std::as_const(m_nodes)) {
        QVariantMap p = properties(node.id);
        p.insert(QStringLiteral("~parent"), node.parent);
        shape.append(p);
    }
    if (shape == m_lastProperties)
        return false;
    const bool first = m_lastProperties.isEmpty();
    m_lastProperties = shape;
    if (!first) {
        ++m_revision;
        Q_EMIT m_adaptor->LayoutUpdated(m_revision, 0);
    }
    return !first;
}

QVariantMap DBusMenu::properties(int id) const
{
    QVariantMap p;
    if (id < 0 || id >= m_nodes.size())
        return p;
    const Node &node = m_nodes[id];
    if (id == 0) {
        p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        return p;
    }
    if (node.entry.separator) {
        p.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return p;
    }
    p.insert(QStringLiteral("label"), protocolLabel(node.entry.label));
    if (!node.entry.enabled)
        p.insert(QStringLiteral("enabled"), false);
    if (!node.children.isEmpty())
        p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    return p;
}

DBusMenuLayoutItem DBusMenu::layoutOf(int id, int depth) const
{
    DBusMenuLayoutItem item;
    item.id = id;
    item.properties = properties(id);
    if (depth == 0)
        return item;
    for (int child : m_nodes[id].children)
        item.children.append(layoutOf(child, depth < 0 ? -1 : depth - 1));
    return item;
}

DBusMenuLayoutItem DBusMenu::layout(int parentId, int depth) const
{
    if (parentId < 0 || parentId >= m_nodes.size())
        return DBusMenuLayoutItem { parentId, {}, {} };
    return layoutOf(parentId, depth);
}

bool DBusMenu::activate(int id)
{
    if (id <= 0 || id >= m_nodes.size())
        return false;
    const DBusMenuEntry &entry = m_nodes[id].entry;
    if (!entry.enabled || entry.separator || !entry.action)
        return false;
    QTimer::singleShot(0, this, entry.action);
    return true;
}

const QVariantMap &DBusMenu::standardDefaults()
{
    static const QVariantMap defaults {
        { QStringLiteral("type"), QStringLiteral("standard") },
        { QStringLiteral("label"), QString() },
        { QStringLiteral("enabled"), true },
        { QStringLiteral("visible"), true },
        { QStringLiteral("icon-name"), QString() },
        { QStringLiteral("icon-data"), QVariant::fromValue(QByteArray()) },
        { QStringLiteral("shortcut"), QVariant::fromValue(QList<QStringList>()) },
        { QStringLiteral("toggle-type"), QString() },
        { QStringLiteral("toggle-state"), -1 },
        { QStringLiteral("children-display"), QString() },
        { QStringLiteral("disposition"), QStringLiteral("normal") },
        { QStringLiteral("accessible-desc"), QString() },
    };
    return defaults;
}

std::optional<QVariant> DBusMenu::property(int id, const QString &name) const
{
    if (id < 0 || id >= m_nodes.size())
        return std::nullopt;
    const QVariantMap own = properties(id);
    const auto it = own.constFind(name);
    if (it != own.cend())
        return *it;
    const QVariantMap &defaults = standardDefaults();
    const auto standard = defaults.constFind(name);
    if (standard != defaults.cend())
        return *standard;
    return std::nullopt;
}

DBusMenuItemPropertiesList DBusMenu::groupProperties(const QList<int> &ids, const QStringList &names) const
{
    DBusMenuItemPropertiesList result;
    QSet<int> seen;
    const QSet<QString> wanted(names.cbegin(), names.cend());
    for (int id : ids) {
        if (id < 0 || id >= m_nodes.size() || seen.contains(id))
            continue;
        seen.insert(id);
        QVariantMap p = properties(id);
        if (!wanted.isEmpty()) {
            for (auto it = p.begin(); it != p.end();)
                it = wanted.contains(it.key()) ? std::next(it) : p.erase(it);
        }
        result.append({ id, p });
    }
    return result;
}

bool DBusMenu::hostEvent(int id, const QString &eventId)
{
    if (id < 0 || id >= m_nodes.size())
        return false;
    if (eventId == QLatin1String("clicked"))
        activate(id);
    return true;
}

std::optional<QList<int>> DBusMenu::eventGroup(const QList<DBusMenuEvent> &events)
{
    if (events.size() > maxEventsPerGroup)
        return std::nullopt;
    QList<int> errors;
    QSet<int> clicked;
    for (const DBusMenuEvent &e : events) {
        if (e.id < 0 || e.id >= m_nodes.size()) {
            if (!errors.contains(e.id))
                errors.append(e.id);
        } else if (e.eventId == QLatin1String("clicked") && !clicked.contains(e.id)) {
            clicked.insert(e.id);
            activate(e.id);
        }
    }
    return errors;
}

QList<int> DBusMenu::aboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    QList<int> updates;
    if (ids.contains(0) && refresh())
        updates.append(0);
    QSet<int> unknown;
    for (int id : ids) {
        if ((id < 0 || id >= m_nodes.size()) && !unknown.contains(id)) {
            unknown.insert(id);
            idErrors.append(id);
        }
    }
    return updates;
}

} // namespace pellmora

#include "DBusMenu.moc"
