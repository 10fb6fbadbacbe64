#pragma once

#include "support/BusStandIn.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <mutex>

namespace pellmora::test {

// The desktop's notification server as far as a program's Notify calls go: it keeps each
// notification's summary and body.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString summary;
        QString body;
    };
    QList<Shown> shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

public Q_SLOTS:
    Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    Q_SCRIPTABLE uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                             const QStringList &, const QVariantMap &, int)
    {
        std::lock_guard lock(m_mutex);
        m_shown.append({summary, body});
        return replaces ? replaces : uint(m_shown.size());
    }

private:
    mutable std::mutex m_mutex;
    QList<Shown> m_shown;
};

// A notification server on a test's private bus, served from a thread of its own.
class NotificationStandIn : public BusStandIn<NotificationServer> {
public:
    explicit NotificationStandIn(const QString &busAddress)
        : BusStandIn(busAddress, QStringLiteral("org.freedesktop.Notifications"),
                     QStringLiteral("/org/freedesktop/Notifications"))
    {
    }
    QList<NotificationServer::Shown> shown() const { return object().shown(); }
    // How many were shown with this summary.
    int count(const QString &summary) const
    {
        int n = 0;
        for (const NotificationServer::Shown &s : shown())
            n += s.summary == summary ? 1 : 0;
        return n;
    }
};

} // namespace pellmora::test
