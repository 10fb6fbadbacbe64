#pragma once

#include "System/ResourceSampler.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pellmora {

class ResourceStore;
class Settings;

// Shows one notification per key; a later one with the same key replaces the earlier.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void post(const QString &key, const QString &title, const QString &body) = 0;
    // Called with the key of a notification the user clicked.
    std::function<void(const QString &key)> onClick;
};

// org.freedesktop.Notifications: Notify with replaces_id per key, a "default" action that the
// click answers, no sound. Signals are taken only from the connection owning the service name
// and only for notifications posted here.
class DBusNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    explicit DBusNotifier(const QDBusConnection &bus, QObject *parent = nullptr);
    void post(const QString &key, const QString &title, const QString &body) override;
    // Asks the server (without waiting) whether it reads markup in bodies; until it answers,
    // bodies are escaped.
    void askCapabilities();
    bool knowsCapabilities() const { return m_markup.has_value(); }
    bool bodyMarkup() const { return m_markup.value_or(true); }
    // The server's id of the notification shown under a key.
    std::optional<uint> idFor(const QString &key) const;
    static QString escapeMarkup(const QString &text);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QHash<QString, uint> m_ids;  // key -> server id
    QHash<uint, QString> m_keys; // server id -> key
    std::optional<bool> m_markup;
};

// Memory-pressure and runaway-application notifications, fed one resource sample at a time by
// the optimizer while it is on. GUI thread.
class OptimizerAlerts : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Settings *settings = nullptr;           // default: Settings::shared()
        std::function<ResourceStore *()> store; // default: ResourceStore::shared()
        Notifier *notifier = nullptr;           // default: the session bus's notification server
        std::optional<QString> ownId;           // default: this program's id
        std::function<QDateTime()> now;         // the wall clock, for logged events
    };

    static OptimizerAlerts &shared();
    explicit OptimizerAlerts(Dependencies dependencies, QObject *parent = nullptr);
    ~OptimizerAlerts() override;

    void check(const LiveResources &live, const std::optional<QString> &frontmost);
    // Linux asks no permission for notifications; this learns the server's capabilities early.
    void requestPermission();
    // The safety net's watcher could not be started again and what was held was put back.
    void safetyNetLost(const QString &reason);

    static const QSet<QString> &browsers();
    static QString memoryBody(const std::vector<AppProcesses> &apps);
    static QString runawayTitle(const QString &name);
    static QString runawayBody(const QString &name, double cores);

private:
    void checkMemory(const LiveResources &live);
    void checkRunaway(const LiveResources &live, const std::optional<QString> &frontmost);
    void post(const QString &id, const QString &title, const QString &body);

    Dependencies m_deps;
    std::unique_ptr<DBusNotifier> m_ownNotifier;
    std::optional<QDateTime> m_pressureSince;
    std::optional<QDateTime> m_lastMemoryAlert;
    QHash<QString, QDateTime> m_busySince;
    QHash<QString, QDateTime> m_lastRunawayAlert;
};

} // namespace pellmora
