#include "Platform/DBusMenu.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusMetaType>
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

// The object hosts talk to.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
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

    QList<pellmora::DBusMenuItemProperties> GetGroupProperties(const QList<int> &ids, const QStringList &)
    {
        QList<DBusMenuItemProperties> result;
        for (int id : ids)
            if (id >= 0 && id < m_menu->m_nodes.size())
                result.append({ id, m_menu->properties(id) });
        return result;
    }

    QDBusVariant GetProperty(int id, const QString &name) { return QDBusVariant(m_menu->properties(id).value(name)); }

    void Event(int id, const QString &eventId, const QDBusVariant &, uint)
    {
        if (eventId == QLatin1String("clicked"))
            m_menu->activate(id);
    }

    QList<int> EventGroup(const QList<pellmora::DBusMenuEvent> &events)
    {
        QList<int> errors;
        for (const DBusMenuEvent &e : events) {
            if (e.id < 0 || e.id >= m_menu->m_nodes.size())
                errors.append(e.id);
            else if (e.eventId == QLatin1String("clicked"))
                m_menu->activate(e.id);
        }
        return errors;
    }

    bool AboutToShow(int id) { return id == 0 && m_menu->refresh(); }

    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
    {
        QList<int> updates;
        if (ids.contains(0) && m_menu->refresh())
            updates.append(0);
        for (int id : ids)
            if (id < 0 || id >= m_menu->m_nodes.size())
                idErrors.append(id);
        return updates;
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const QList<pellmora::DBusMenuItemProperties> &updated,
                                const QList<pellmora::DBusMenuItemKeys> &removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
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

} // namespace pellmora

#include "DBusMenu.moc"
