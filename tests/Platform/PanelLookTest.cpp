// Telling a light panel from a dark one by what the panel's own program reads: LXQt's panel theme,
// waybar's style sheet, Xfce's settings daemon.
#include "Platform/DesktopLook.h"

#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pellmora;
using Scheme = DesktopLook::Scheme;

namespace {

// Xfce's settings daemon as far as the panel's look goes.
class StandInXfconf : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.xfce.Xfconf")
public:
    QVariantMap properties; // "channel:property" -> value

public Q_SLOTS:
    QDBusVariant GetProperty(const QString &channel, const QString &property)
    {
        const QString key = channel + u':' + property;
        if (!properties.contains(key)) {
            sendErrorReply(QStringLiteral("org.xfce.Xfconf.Error.PropertyNotFound"), key);
            return {};
        }
        return QDBusVariant(properties.value(key));
    }
};

void write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// XDG folders inside `dir` only, so the machine's own themes never answer.
QProcessEnvironment xdgIn(const QString &dir)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir + QStringLiteral("/etc-xdg"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), dir + QStringLiteral("/usr-share"));
    return env;
}

} // namespace

TEST(PanelLook, StyleSheetBackgroundsReadAsLightOrDark)
{
    struct Case {
        const char *css;
        const char *selector;
        std::optional<Scheme> expected;
    };
    const Case cases[] = {
        // LXQt's own themes: a light gradient, translucent black, percentages.
        { "LXQtPanel #BackgroundWidget {\n background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #EFEFEF, "
          "stop:0.5 #dfdfdf, stop:1 #c0c0c0);\n}",
          "LXQtPanel #BackgroundWidget", Scheme::light },
        { "LXQtPanel #BackgroundWidget { background: rgba(0, 0, 0, 50%); }", "LXQtPanel #BackgroundWidget", Scheme::dark },
        { "LXQtPanel #BackgroundWidget { background: rgba(240, 240, 240, 100%); }", "LXQtPanel  #BackgroundWidget",
          Scheme::light },
        { "LXQtPanel #BackgroundWidget { background: #31363b; border: 1px solid #ffffff; }", "LXQtPanel #BackgroundWidget",
          Scheme::dark },
        // waybar's default sheet, and GTK named colours.
        { "* { font-size: 13px; }\nwindow#waybar {\n background-color: rgba(43, 48, 59, 0.5);\n color: #ffffff;\n}\n"
          "window#waybar.hidden { background-color: white; }",
          "window#waybar", Scheme::dark },
        { "@define-color bg #eceff4;\n@define-color panel @bg;\nwindow#waybar { background: @panel; color: #2e3440; }",
          "window#waybar", Scheme::light },
        { "#clock, window#waybar { background-color: white; }", "window#waybar", Scheme::light },
        // The last rule wins; comments say nothing.
        { "window#waybar { background-color: #111111; }\n/* window#waybar { background: white; } */\n"
          "window#waybar { background-color: #f0f0f0; }",
          "window#waybar", Scheme::light },
        // Nothing to go by.
        { "window#waybar { background-color: transparent; }", "window#waybar", std::nullopt },
        { "window#waybar { background-image: url(panel.png); color: black; }", "window#waybar", std::nullopt },
        { "window#waybar.solo { background-color: #ffffff; }", "window#waybar", std::nullopt },
        { "", "window#waybar", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopLook::styleSheetScheme(QString::fromUtf8(c.css), QString::fromUtf8(c.selector)), c.expected)
            << c.css;
}

TEST(PanelLook, LxqtPanelFollowsItsThemeAndWaybarItsStyleSheet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QProcessEnvironment env = xdgIn(dir.path());
    const QDBusConnection none(QStringLiteral("none"));

    // No lxqt.conf anywhere in these folders but LXQt's shipped one, whose theme is not here.
    EXPECT_EQ(DesktopLook::panelSchemeOf(QStringLiteral("lxqt-panel"), {}, none, env), std::nullopt);

    write(dir.path() + QStringLiteral("/usr-share/lxqt/themes/paper/lxqt-panel.qss"),
          "LXQtPanel #BackgroundWidget { background-color: #e8e8e8; }");
    write(dir.path() + QStringLiteral("/data/lxqt/themes/night/lxqt-panel.qss"),
          "LXQtPanel #BackgroundWidget { background: rgba(20, 20, 20, 80%); }");
    write(dir.path() + QStringLiteral("/etc-xdg/lxqt/lxqt.conf"), "[General]\ntheme=paper\n");
    EXPECT_EQ(DesktopLook::panelSchemeOf(QStringLiteral("lxqt-panel"), {}, none, env), Scheme::light);
    // The user's choice comes first.
    write(dir.path() + QStringLiteral("/config/lxqt/lxqt.conf"), "[General]\ntheme=night\nicon_theme=Adwaita\n");
    EXPECT_EQ(DesktopLook::panelSchemeOf(QStringLiteral("lxqt-panel"), {}, none, env), Scheme::dark);
    // A theme name is a folder name, never a path.
    write(dir.path() + QStringLiteral("/config/lxqt/lxqt.conf"), "[General]\ntheme=../../data/lxqt/themes/night\n");
    EXPECT_EQ(DesktopLook::panelSchemeOf(QStringLiteral("lxqt-panel"), {}, none, env), std::nullopt);

    write(dir.path() + QStringLiteral("/etc-xdg/waybar/style.css"), "window#waybar { background-color: #222; }");
    EXPECT_EQ(DesktopLook::panelSchemeOf(QStringLiteral("waybar"), { QStringLiteral("waybar") }, none, env), Scheme::dark);
    write(dir.path() + QStringLiteral("/config/waybar/style.css"), "window#waybar { background-color: #fafafa; }");
    EXPECT_EQ(DesktopLook::panelSchemeOf(QStringLiteral("waybar"), { QStringLiteral("waybar") }, none, env), Scheme::light);
    // A sheet given on the command line wins.
    const QString own = dir.path() + QStringLiteral("/own.css");
    write(own, "window#waybar { background-color: black; }");
    for (const QStringList &args : { QStringList { QStringLiteral("waybar"), QStringLiteral("-s"), own },
                                     QStringList { QStringLiteral("waybar"), QStringLiteral("--style=") + own } })
        EXPECT_EQ(DesktopLook::panelSchemeOf(QStringLiteral("waybar"), args, none, env), Scheme::dark) << args.join(u' ').toStdString();

    // Hosts whose look is not known.
    EXPECT_EQ(DesktopLook::panelSchemeOf(QStringLiteral("gnome-shell"), {}, none, env), std::nullopt);
}

TEST(PanelLook, XfcePanelFollowsItsDarkModeThenTheGtkTheme)
{
    test::PrivateBus daemon;
    ASSERT_TRUE(daemon.isRunning());
    QDBusConnection bus = daemon.connect(QStringLiteral("panel-look"));
    const QProcessEnvironment env;

    // No settings daemon: nothing known.
    EXPECT_EQ(DesktopLook::panelSchemeOf(QStringLiteral("xfce4-panel"), {}, bus, env), std::nullopt);

    StandInXfconf xfconf;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/xfce/Xfconf"), &xfconf, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.xfce.Xfconf")));
    struct Case {
        QVariant darkMode;
        QVariant theme;
        std::optional<Scheme> expected;
    };
    const Case cases[] = {
        { true, QStringLiteral("Adwaita"), Scheme::dark },
        { false, QStringLiteral("Adwaita"), Scheme::light },
        { false, QStringLiteral("Greybird-dark"), Scheme::dark },
        { false, QVariant(), Scheme::light },
    };
    for (const Case &c : cases) {
        xfconf.properties = { { QStringLiteral("xfce4-panel:/panels/dark-mode"), c.darkMode } };
        if (c.theme.isValid())
            xfconf.properties.insert(QStringLiteral("xsettings:/Net/ThemeName"), c.theme);
        // The systray runs inside the panel or as an external plugin.
        for (const char *program : { "xfce4-panel", "panel-6-systray" })
            EXPECT_EQ(DesktopLook::panelSchemeOf(QString::fromLatin1(program), {}, bus, env), c.expected)
                << program << " " << c.darkMode.toBool() << " " << c.theme.toString().toStdString();
    }
    bus.unregisterService(QStringLiteral("org.xfce.Xfconf"));
}

#include "PanelLookTest.moc"
