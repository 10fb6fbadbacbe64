#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusArgument;

namespace pellmora {

// One entry of a tray item's menu. An entry with children is a submenu; a separator has no label.
struct DBusMenuEntry {
    QString label;
    std::function<void()> action;
    QList<DBusMenuEntry> children;
    bool enabled = true;
    bool separator = false;

    static DBusMenuEntry separatorLine()
    {
        DBusMenuEntry e;
        e.separator = true;
        return e;
    }
};

// The menu protocol's layout node: id, properties, children (each a variant holding a node).
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

struct DBusMenuItemKeys {
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event);

class DBusMenuAdaptor;

// A tray item's menu spoken as com.canonical.dbusmenu, the menu protocol of StatusNotifierItem
// hosts. The entries are built afresh whenever a host asks for the layout or is about to show
// the menu, so a host never shows a stale choice (Pause while paused). Main thread only.
class DBusMenu : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    static constexpr const char *objectPath = "/MenuBar";

    explicit DBusMenu(std::function<QList<DBusMenuEntry>()> build, QObject *parent = nullptr);

    bool exportOn(QDBusConnection connection);

    // Builds the entries again; true when the layout changed (its revision then grows).
    bool refresh();
    uint revision() const { return m_revision; }
    // The layout below `parentId` (0: the whole menu), `depth` levels deep (-1: all).
    DBusMenuLayoutItem layout(int parentId, int depth) const;
    QVariantMap properties(int id) const;
    // A host's click on an entry: runs its action on the next turn of the event loop (the host
    // waits for the call's answer). False for an unknown id.
    bool activate(int id);

    // What the menu answers a host; the adaptor only puts these on the bus. A host can ask
    // anything, so each answer is bounded by the menu's size, never by the request's.
    // One property of an entry: its own value or the protocol's default for a standard property
    // ("enabled" true, "visible" true, "type" "standard", "label" ""...). None for an unknown
    // entry or property (the caller answers with an error).
    std::optional<QVariant> property(int id, const QString &name) const;
    // The properties of the entries named, each entry once, only the names asked for (all when
    // none is asked for); unknown ids are left out.
    DBusMenuItemPropertiesList groupProperties(const QList<int> &ids, const QStringList &names) const;
    // One event; false for an unknown id.
    bool hostEvent(int id, const QString &eventId);
    // A group of events: the ids that are unknown (each once). An entry clicked several times in
    // one group runs once. None when the group is longer than maxEventsPerGroup: refused whole.
    std::optional<QList<int>> eventGroup(const QList<DBusMenuEvent> &events);
    // The ids whose layout changed (the root when the menu was rebuilt with changes), and the
    // unknown ids (each once) in `idErrors`.
    QList<int> aboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);
    // Hosts send a handful of events at once (hover, open, click); a longer group is refused.
    static constexpr qsizetype maxEventsPerGroup = 256;
    // The standard properties of the protocol with their defaults.
    static const QVariantMap &standardDefaults();

private:
    struct Node {
        int id = 0;
        int parent = -1;
        DBusMenuEntry entry;
        QList<int> children;
    };
    void add(const QList<DBusMenuEntry> &entries, int parent);
    DBusMenuLayoutItem layoutOf(int id, int depth) const;

    std::function<QList<DBusMenuEntry>()> m_build;
    QList<Node> m_nodes; // index = id; 0 is the root
    QList<QVariantMap> m_lastProperties;
    uint m_revision = 1;
    DBusMenuAdaptor *m_adaptor = nullptr;
    friend class DBusMenuAdaptor;
};

} // namespace pellmora

Q_DECLARE_METATYPE(pellmora::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(pellmora::DBusMenuItemProperties)
Q_DECLARE_METATYPE(pellmora::DBusMenuItemKeys)
Q_DECLARE_METATYPE(pellmora::DBusMenuEvent)
