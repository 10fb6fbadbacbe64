#include "Platform/DesktopLook.h"

#include "Platform/X11Connection.h"

#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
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

std::function<std::optional<Scheme>()> &panelProbe()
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

QString readText(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(1 << 20));
}

// The user's XDG folder of a kind, then the system's.
QStringList xdgDirs(const QProcessEnvironment &env, const QString &homeVar, const QString &homeDefault,
                    const QString &dirsVar, const QString &dirsDefault)
{
    QString home = env.value(homeVar);
    if (home.isEmpty())
        home = env.value(QStringLiteral("HOME")) + homeDefault;
    QStringList dirs { home };
    const QString rest = env.value(dirsVar);
    dirs << (rest.isEmpty() ? dirsDefault : rest).split(u':', Qt::SkipEmptyParts);
    return dirs;
}

QStringList configDirs(const QProcessEnvironment &env)
{
    return xdgDirs(env, QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/.config"), QStringLiteral("XDG_CONFIG_DIRS"),
                   QStringLiteral("/etc/xdg"));
}

QStringList dataDirs(const QProcessEnvironment &env)
{
    return xdgDirs(env, QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/.local/share"), QStringLiteral("XDG_DATA_DIRS"),
                   QStringLiteral("/usr/local/share:/usr/share"));
}

QString firstFile(const QStringList &dirs, const QString &relative)
{
    for (const QString &dir : dirs)
        if (QFileInfo(dir + u'/' + relative).isFile())
            return dir + u'/' + relative;
    return {};
}

// A colour channel of rgb()/rgba(): 0-255 or a percentage; alpha 0-1 or a percentage.
double channel(const QString &text, double full)
{
    const QString t = text.trimmed();
    if (t.endsWith(u'%'))
        return t.chopped(1).toDouble() / 100.0 * full;
    return t.toDouble();
}

std::optional<QColor> paletteColor(const QString &role)
{
    static const QHash<QString, QPalette::ColorRole> roles {
        { QStringLiteral("window"), QPalette::Window },     { QStringLiteral("window-text"), QPalette::WindowText },
        { QStringLiteral("windowtext"), QPalette::WindowText }, { QStringLiteral("base"), QPalette::Base },
        { QStringLiteral("text"), QPalette::Text },         { QStringLiteral("button"), QPalette::Button },
        { QStringLiteral("button-text"), QPalette::ButtonText }, { QStringLiteral("highlight"), QPalette::Highlight },
        { QStringLiteral("dark"), QPalette::Dark },         { QStringLiteral("light"), QPalette::Light },
    };
    const auto it = roles.find(role.trimmed().toLower());
    if (it == roles.end() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return std::nullopt;
    return QGuiApplication::palette().color(*it);
}

// The colours named in a background value: #hex, rgb()/rgba(), palette(role), colour names.
QList<QColor> colorsIn(const QString &value)
{
    static const QRegularExpression token(
        QStringLiteral(R"(#[0-9A-Fa-f]{3,8}\b|\b(rgba?|palette)\(([^)]*)\)|\b([A-Za-z]+)\b(?!\s*\())"));
    QList<QColor> colors;
    for (auto it = token.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString function = m.captured(1);
        std::optional<QColor> color;
        if (function == QLatin1String("palette")) {
            color = paletteColor(m.captured(2));
        } else if (!function.isEmpty()) {
            const QStringList parts = m.captured(2).split(u',');
            if (parts.size() >= 3) {
                QColor c;
                c.setRgbF(float(std::clamp(channel(parts[0], 255) / 255, 0.0, 1.0)),
                          float(std::clamp(channel(parts[1], 255) / 255, 0.0, 1.0)),
                          float(std::clamp(channel(parts[2], 255) / 255, 0.0, 1.0)),
                          float(parts.size() > 3 ? std::clamp(channel(parts[3], 1), 0.0, 1.0) : 1.0));
                color = c;
            }
        } else {
            const QString name = m.captured(0);
            if (QColor::isValidColorName(name))
                color = QColor::fromString(name);
        }
        // A transparent colour says nothing about what shows through it.
        if (color && color->isValid() && color->alpha() > 0)
            colors << *color;
    }
    return colors;
}

// Xfce's settings daemon, over the session bus; nothing without one.
std::optional<QVariant> xfconf(const QDBusConnection &bus, const QString &channel, const QString &property)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.xfce.Xfconf"), QStringLiteral("/org/xfce/Xfconf"),
                                                       QStringLiteral("org.xfce.Xfconf"), QStringLiteral("GetProperty"));
    call << channel << property;
    // Asked only of a running daemon: this must never start Xfce's.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 200);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrap(reply.arguments().first());
}

std::optional<Scheme> xfcePanelScheme(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return std::nullopt;
    // The panel's dark mode asks the GTK theme for its dark variant; otherwise it has the theme's look.
    const auto darkMode = xfconf(bus, QStringLiteral("xfce4-panel"), QStringLiteral("/panels/dark-mode"));
    if (darkMode && darkMode->toBool())
        return Scheme::dark;
    const auto theme = xfconf(bus, QStringLiteral("xsettings"), QStringLiteral("/Net/ThemeName"));
    if (!darkMode && !theme)
        return std::nullopt;
    return theme && theme->toString().contains(QLatin1String("dark"), Qt::CaseInsensitive) ? Scheme::dark : Scheme::light;
}

} // namespace

std::optional<Scheme> styleSheetScheme(const QString &css, const QString &selector)
{
    static const QRegularExpression comments(QStringLiteral(R"(/\*.*?\*/)"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression defines(QStringLiteral(R"(@define-color\s+([\w-]+)\s+([^;]+);)"));
    static const QRegularExpression rules(QStringLiteral(R"(([^{};]+)\{([^{}]*)\})"));
    static const QRegularExpression background(QStringLiteral(R"((?:^|;)\s*background(?:-color)?\s*:\s*([^;]+))"));
    static const QRegularExpression spaces(QStringLiteral(R"(\s+)"));
    QString sheet = css;
    sheet.remove(comments);
    // GTK style sheets name their colours first.
    QHash<QString, QString> named;
    for (auto it = defines.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        named.insert(m.captured(1), m.captured(2).trimmed());
    }
    const QString wanted = selector.simplified();
    QString value;
    for (auto it = rules.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        bool matches = false;
        for (const QString &s : m.captured(1).split(u','))
            matches = matches || QString(s).replace(spaces, QStringLiteral(" ")).trimmed() == wanted;
        if (!matches)
            continue;
        for (auto d = background.globalMatch(m.captured(2)); d.hasNext();)
            value = d.next().captured(1);
    }
    for (int round = 0; round < 3 && value.contains(u'@'); ++round)
        for (auto it = named.cbegin(); it != named.cend(); ++it)
            value.replace(u'@' + it.key(), it.value());
    const QList<QColor> colors = colorsIn(value);
    if (colors.isEmpty())
        return std::nullopt;
    double lightness = 0;
    for (const QColor &c : colors)
        lightness += c.lightnessF();
    return lightness / double(colors.size()) >= 0.5 ? Scheme::light : Scheme::dark;
}

std::optional<Scheme> panelSchemeOf(const QString &program, const QStringList &commandLine, const QDBusConnection &bus,
                                    const QProcessEnvironment &env)
{
    if (program.startsWith(QLatin1String("waybar"))) {
        QString style;
        for (int i = 1; i < commandLine.size(); ++i) {
            if ((commandLine[i] == QLatin1String("-s") || commandLine[i] == QLatin1String("--style")) && i + 1 < commandLine.size())
                style = commandLine[i + 1];
            else if (commandLine[i].startsWith(QLatin1String("--style=")))
                style = commandLine[i].mid(8);
        }
        if (style.isEmpty())
            style = firstFile(configDirs(env), QStringLiteral("waybar/style.css"));
        return styleSheetScheme(readText(style), QStringLiteral("window#waybar"));
    }
    if (program == QLatin1String("lxqt-panel")) {
        // The user's choice, the system's, then LXQt's own defaults.
        QString theme;
        const QStringList dirs = configDirs(env) << QStringLiteral("/usr/share");
        for (const QString &dir : dirs) {
            const QString conf = dir + QStringLiteral("/lxqt/lxqt.conf");
            if (!QFileInfo(conf).isFile())
                continue;
            theme = QSettings(conf, QSettings::IniFormat).value(QStringLiteral("theme")).toString();
            if (!theme.isEmpty())
                break;
        }
        if (theme.isEmpty() || theme.contains(u'/'))
            return std::nullopt;
        const QString sheet = firstFile(dataDirs(env), QStringLiteral("lxqt/themes/") + theme + QStringLiteral("/lxqt-panel.qss"));
        return styleSheetScheme(readText(sheet), QStringLiteral("LXQtPanel #BackgroundWidget"));
    }
    static const QRegularExpression xfcePlugin(QStringLiteral("^panel-\\d+-"));
    if (program == QLatin1String("xfce4-panel") || xfcePlugin.match(program).hasMatch())
        return xfcePanelScheme(bus);
    return std::nullopt;
}

std::optional<TrayHost> trayHost()
{
    if (sessionBusAddress().isEmpty())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("GetConnectionUnixProcessID"));
    call << QStringLiteral("org.kde.StatusNotifierWatcher");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 200);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QString proc = QStringLiteral("/proc/") + QString::number(reply.arguments().first().toUInt());
    TrayHost host;
    host.program = readText(proc + QStringLiteral("/comm")).trimmed();
    host.commandLine = readText(proc + QStringLiteral("/cmdline")).split(QChar(0), Qt::SkipEmptyParts);
    return host;
}

std::optional<Scheme> panelScheme()
{
    if (panelProbe())
        return panelProbe()();
    const auto host = trayHost();
    if (!host)
        return std::nullopt;
    return panelSchemeOf(host->program, host->commandLine, QDBusConnection::sessionBus());
}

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

void setPanelSchemeProbe(std::function<std::optional<Scheme>()> probe)
{
    panelProbe() = std::move(probe);
}

} // namespace pellmora::DesktopLook
