#pragma once

#include "support/BusStandIn.h"

#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace pellmora::test {

// A stand-in org.freedesktop.portal.Desktop on a bus of the test's own that answers the
// appearance settings (the colour scheme: 1 dark, 2 light).
class PortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit PortalSettings(uint scheme)
        : m_scheme(scheme)
    {
    }

public Q_SLOTS:
    Q_SCRIPTABLE QDBusVariant Read(const QString &space, const QString &key)
    {
        if (space == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
        return QDBusVariant(QVariant());
    }

private:
    uint m_scheme;
};

class PortalStandIn : public BusStandIn<PortalSettings> {
public:
    PortalStandIn(const QString &busAddress, uint scheme)
        : BusStandIn(busAddress, QStringLiteral("org.freedesktop.portal.Desktop"),
                     QStringLiteral("/org/freedesktop/portal/desktop"), scheme)
    {
    }
};

} // namespace pellmora::test
