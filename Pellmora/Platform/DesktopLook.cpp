#include "Platform/DesktopLook.h"

#include "Platform/X11Connection.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>

namespace pellmora::DesktopLook {

namespace {

std::function<bool()> &compositorProbe()
{
    static std::function<bool()> probe;
    return probe;
}

std::function<std::optional<Scheme>()> &schemeProbe()
{
    static std::function<std::optional<Scheme>()> probe;
    return probe;
}

bool x11Compositor()
{
    X11Connection *x = X11Connection::forCurrentThread();
    if (!x)
        return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    const QByteArray name = "_NET_WM_CM_S0";
    const auto cookie = xcb_intern_atom(x->raw(), 1, uint16_t(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        static_cast<xcb_intern_atom_reply_t *>(x->waitReply(cookie.sequence)), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const auto owner = xcb_get_selection_owner(x->raw(), atom->atom);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        static_cast<xcb_get_selection_owner_reply_t *>(x->waitReply(owner.sequence)), &std::free);
    return reply && reply->owner != XCB_NONE;
}

// A D-Bus variant may come wrapped in further variants.
QVariant unwrap(QVariant v)
{
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

} // namespace

bool compositorRunning()
{
    if (compositorProbe())
        return compositorProbe()();
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return x11Compositor();
    return platform == QLatin1String("wayland") || platform == QLatin1String("offscreen");
}

QString sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    return {};
}

std::optional<Scheme> portalScheme()
{
    if (schemeProbe())
        return schemeProbe()();
    if (sessionBusAddress().isEmpty())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 200);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const uint value = unwrap(reply.arguments().first()).toUInt(&ok);
    if (!ok)
        return std::nullopt;
    switch (value) {
    case 1: return Scheme::dark;
    case 2: return Scheme::light;
    default: return Scheme::noPreference;
    }
}

bool isWaylandSession(const QProcessEnvironment &env)
{
    return env.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland")
        || !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

bool shouldUseXcb(const QStringList &arguments, const QProcessEnvironment &env)
{
    if (!isWaylandSession(env) || env.value(QStringLiteral("DISPLAY")).isEmpty())
        return false;
    if (!env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return false;
    for (const QString &a : arguments)
        if (a == QLatin1String("-platform") || a == QLatin1String("--platform") || a.startsWith(QLatin1String("-platform=")))
            return false;
    return true;
}

void setCompositorProbe(std::function<bool()> probe)
{
    compositorProbe() = std::move(probe);
}

void setSchemeProbe(std::function<std::optional<Scheme>()> probe)
{
    schemeProbe() = std::move(probe);
}

} // namespace pellmora::DesktopLook
