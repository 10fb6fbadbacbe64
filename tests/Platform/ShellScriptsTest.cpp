// Pellmora's GNOME Shell extension (both module forms) and KWin script, run by node against
// stand-ins for the shells' objects, and the extension's installation into the user's folder
// with a stand-in gsettings.
#include "Platform/GnomeShellExtension.h"
#include "Platform/KWinScript.h"
#include "Platform/ShellReports.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

std::optional<QJsonDocument> runStandIn(const QString &harness, const QByteArray &script, const QString &variant)
{
    TempFolder dir;
    const QString file = dir.file(QStringLiteral("script.js"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(script) != script.size())
        return std::nullopt;
    f.close();
    QProcess node;
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    makeTestHelper(node);
    node.start(QStringLiteral("node"), {QStringLiteral(PELLMORA_TEST_DATA "/") + harness, file, variant});
    if (!node.waitForFinished(20000) || node.exitCode() != 0) {
        endTestHelper(node);
        return std::nullopt;
    }
    return QJsonDocument::fromJson(node.readAllStandardOutput());
}

class ShellScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            GTEST_SKIP() << "node is needed to run the shells' scripts (scripts/setup installs nodejs)";
    }
};

TEST_F(ShellScripts, TheKWinScriptReportsActivationAndCaptionsOnKWin5And6)
{
    for (const char *variant : {"5", "6"}) {
        SCOPED_TRACE(variant);
        const auto calls = runStandIn(QStringLiteral("kwin-standin.js"), KWinScript::source(QStringLiteral("5eed")), QString::fromLatin1(variant));
        ASSERT_TRUE(calls);
        const QJsonArray list = calls->array();
        ASSERT_EQ(list.size(), 4) << calls->toJson().toStdString();
        auto args = [&](int i) { return list[i].toArray(); };
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(args(i)[0].toString(), QStringLiteral("org.pellmora.Pellmora"));
            EXPECT_EQ(args(i)[1].toString(), QString::fromLatin1(ShellReports::objectPath));
            EXPECT_EQ(args(i)[2].toString(), QString::fromLatin1(ShellReports::interfaceName));
            EXPECT_EQ(args(i)[3].toString(), QStringLiteral("Focus"));
            EXPECT_EQ(args(i).size(), 13);
            EXPECT_EQ(args(i)[12].toString(), QStringLiteral("5eed")); // the load each report comes from
        }
        // The active window at load, the activated one, its new caption, then nothing in front.
        EXPECT_EQ(args(0)[4].toString(), QStringLiteral("org.kde.konsole"));
        EXPECT_EQ(args(0)[6].toString(), QStringLiteral("build — Konsole"));
        EXPECT_EQ(args(0)[7].toInt(), 101);
        EXPECT_EQ(args(0)[8].toInt(), 10); // rounded
        EXPECT_EQ(args(1)[5].toString(), QStringLiteral("xterm"));
        EXPECT_EQ(args(1)[6].toString(), QStringLiteral("x one"));
        EXPECT_EQ(args(2)[6].toString(), QStringLiteral("x two"));
        EXPECT_EQ(args(3)[7].toInt(), 0);
        EXPECT_EQ(args(3)[6].toString(), QString());
    }
}

TEST_F(ShellScripts, TheGnomeExtensionReportsFocusTitlesAndCleansUpInBothForms)
{
    for (int shell : {43, 45}) {
        SCOPED_TRACE(shell);
        const QString form = shell >= 45 ? QStringLiteral("esm") : QStringLiteral("legacy");
        const auto out = runStandIn(QStringLiteral("gnome-standin.js"), GnomeShellExtension::script(shell), form);
        ASSERT_TRUE(out);
        const QJsonObject o = out->object();
        const QJsonArray sent = o.value(QLatin1String("sent")).toArray();
        ASSERT_EQ(sent.size(), 6) << out->toJson().toStdString();
        auto method = [&](int i) { return sent[i].toArray()[3].toString(); };
        auto values = [&](int i) { return sent[i].toArray()[5].toArray(); };
        EXPECT_EQ(sent[0].toArray()[3].toString(), QStringLiteral("Focus"));
        EXPECT_EQ(sent[0].toArray()[4].toString(), QStringLiteral("(sssuiiii)"));
        EXPECT_EQ(values(0)[0].toString(), QStringLiteral("org.gnome.TextEditor.desktop"));
        EXPECT_EQ(values(0)[2].toString(), QStringLiteral("notes.txt"));
        EXPECT_EQ(values(0)[3].toInt(), 321);
        EXPECT_EQ(values(0).size(), 8);
        EXPECT_EQ(values(0)[4].toInt(), 5);
        EXPECT_EQ(values(0)[7].toInt(), 500);
        // Two title changes within the delay went out as one report of the latest title.
        EXPECT_EQ(values(1)[2].toString(), QStringLiteral("notes.txt **"));
        // A window without a desktop entry: no made-up "window:N" id, its class names it.
        EXPECT_EQ(values(2)[0].toString(), QString());
        EXPECT_EQ(values(2)[1].toString(), QStringLiteral("XTerm"));
        EXPECT_EQ(values(2)[3].toInt(), 654);
        // While nothing changes it says it is still there; switched off, it says goodbye.
        EXPECT_EQ(method(3), QStringLiteral("Alive"));
        EXPECT_EQ(method(4), QStringLiteral("Focus"));
        EXPECT_EQ(values(4)[0].toString(), QString());
        EXPECT_EQ(values(4)[3].toInt(), 0);
        EXPECT_EQ(method(5), QStringLiteral("Goodbye"));
        // Disabled: no handler or timer left behind.
        EXPECT_EQ(o.value(QLatin1String("displayHandlers")).toInt(), 0);
        EXPECT_EQ(o.value(QLatin1String("editorHandlers")).toInt(), 0);
        EXPECT_EQ(o.value(QLatin1String("xtermHandlers")).toInt(), 0);
        EXPECT_EQ(o.value(QLatin1String("timers")).toInt(), 0);

        const QJsonObject metadata = QJsonDocument::fromJson(GnomeShellExtension::metadata(shell)).object();
        EXPECT_EQ(metadata.value(QLatin1String("uuid")).toString(), QString::fromLatin1(GnomeShellExtension::uuid));
        EXPECT_TRUE(metadata.value(QLatin1String("shell-version")).toArray().contains(QString::number(shell)));
    }
}

// gsettings as far as the installer uses it, keeping the list in a file.
class StandInGSettings {
public:
    StandInGSettings(const QString &initial)
        : m_path(qgetenv("PATH"))
    {
        const QString tool = m_bin.file(QStringLiteral("gsettings"));
        QFile f(tool);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nstore=\"$(dirname \"$0\")/$3\"\n"
                "case \"$1\" in\n"
                "  get) if [ -f \"$store\" ]; then cat \"$store\"; elif [ \"$3\" = enabled-extensions ]; then echo '@as []'; else echo false; fi ;;\n"
                "  set) printf '%s\\n' \"$4\" > \"$store\" ;;\n"
                "  *) exit 1 ;;\n"
                "esac\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!initial.isEmpty()) {
            QFile list(m_bin.file(QStringLiteral("enabled-extensions")));
            list.open(QIODevice::WriteOnly);
            list.write(initial.toUtf8() + '\n');
        }
        qputenv("PATH", m_bin.path().toUtf8() + ':' + m_path);
    }
    ~StandInGSettings() { qputenv("PATH", m_path); }
    QString list() const { return value(QStringLiteral("enabled-extensions")); }
    QString value(const QString &key) const
    {
        QFile f(m_bin.file(key));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
    void set(const QString &key, const QString &value)
    {
        QFile f(m_bin.file(key));
        if (f.open(QIODevice::WriteOnly))
            f.write(value.toUtf8() + '\n');
    }

private:
    TempFolder m_bin;
    QByteArray m_path;
};

TEST(GnomeShellExtension, InstallsEnablesAndRemovesItself)
{
    // A copy under the earlier name, enabled: installing leaves one extension, one name.
    StandInGSettings gsettings(QStringLiteral("['other@example.org', 'pellmora@pellmora.org']"));
    ASSERT_TRUE(QDir().mkpath(GnomeShellExtension::oldFolder()));
    QFile oldScript(GnomeShellExtension::oldFolder() + QStringLiteral("/extension.js"));
    ASSERT_TRUE(oldScript.open(QIODevice::WriteOnly));
    oldScript.close();
    EXPECT_FALSE(GnomeShellExtension::isInstalled());
    QString error;
    ASSERT_TRUE(GnomeShellExtension::install(43, &error)) << error.toStdString();
    EXPECT_TRUE(GnomeShellExtension::isInstalled());
    EXPECT_TRUE(GnomeShellExtension::isEnabled());
    EXPECT_FALSE(QFileInfo::exists(GnomeShellExtension::oldFolder()));
    EXPECT_EQ(gsettings.list(), QStringLiteral("['other@example.org', 'pellmora@pellmora.app']"));
    QFile script(GnomeShellExtension::folder() + QStringLiteral("/extension.js"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_EQ(script.readAll(), GnomeShellExtension::script(43));
    // A second install changes nothing in the list.
    ASSERT_TRUE(GnomeShellExtension::install(46));
    EXPECT_EQ(gsettings.list(), QStringLiteral("['other@example.org', 'pellmora@pellmora.app']"));
    // Switched off, or all user extensions off: installing again (the user's "Turn On") turns
    // it on in both places.
    gsettings.set(QStringLiteral("disabled-extensions"), QStringLiteral("['pellmora@pellmora.app']"));
    gsettings.set(QStringLiteral("disable-user-extensions"), QStringLiteral("true"));
    EXPECT_FALSE(GnomeShellExtension::isEnabled());
    ASSERT_TRUE(GnomeShellExtension::install(43));
    EXPECT_TRUE(GnomeShellExtension::isEnabled());
    EXPECT_EQ(gsettings.value(QStringLiteral("disabled-extensions")), QStringLiteral("[]"));
    EXPECT_EQ(gsettings.value(QStringLiteral("disable-user-extensions")), QStringLiteral("false"));

    EXPECT_FALSE(GnomeShellExtension::install(42, &error));
    EXPECT_FALSE(error.isEmpty());

    ASSERT_TRUE(GnomeShellExtension::uninstall());
    EXPECT_FALSE(QFileInfo::exists(GnomeShellExtension::folder()));
    EXPECT_EQ(gsettings.list(), QStringLiteral("['other@example.org']"));
}

TEST(GnomeShellExtension, ReadsAndWritesGnomesList)
{
    EXPECT_EQ(GnomeShellExtension::parseList(QStringLiteral("@as []")), QStringList());
    EXPECT_EQ(GnomeShellExtension::parseList(QStringLiteral("['a@b', 'c@d']")), (QStringList{QStringLiteral("a@b"), QStringLiteral("c@d")}));
    EXPECT_EQ(GnomeShellExtension::formatList({}), QStringLiteral("[]"));
    // A name that would break the quoting is dropped rather than written.
    EXPECT_EQ(GnomeShellExtension::formatList({QStringLiteral("a@b"), QStringLiteral("x'], 'y")}), QStringLiteral("['a@b']"));
}

} // namespace
