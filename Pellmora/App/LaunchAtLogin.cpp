#include "App/LaunchAtLogin.h"

#include "App/Installation.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace pellmora {

QString LaunchAtLogin::autostartPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/pellmora.desktop");
}

bool LaunchAtLogin::isEnabled()
{
    return QFileInfo::exists(autostartPath());
}

std::optional<QString> LaunchAtLogin::quoteExecArgument(const QString &argument)
{
    QString quoted;
    for (QChar c : argument) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    // Field codes start with %: a literal one is doubled.
    quoted.replace(u'%', QStringLiteral("%%"));
    // The value is also a string of the entry format, where a backslash is written twice.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

std::optional<QByteArray> LaunchAtLogin::entryText(const QString &executable, const QStringList &arguments, bool autostart)
{
    QStringList parts;
    for (const QString &a : QStringList { executable } + arguments) {
        auto q = quoteExecArgument(a);
        if (!q)
            return std::nullopt;
        parts << *q;
    }
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Pellmora\n"
                                  "Comment=Private time and performance tracker\n"
                                  "Icon=utilities-system-monitor\nTerminal=false\nCategories=Utility;Monitor;\n");
    text += QStringLiteral("Exec=") + parts.join(u' ') + u'\n';
    if (autostart)
        text += QStringLiteral("X-GNOME-Autostart-enabled=true\nNoDisplay=false\n");
    return text.toUtf8();
}

bool LaunchAtLogin::writeEntry(const QString &path, const QByteArray &text, QString *error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(path);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool LaunchAtLogin::setEnabled(bool on)
{
    QString error;
    bool ok = true;
    if (on) {
        const auto text = entryText(Installation::executablePath(), { QString::fromLatin1(loginArgument) }, true);
        if (!text) {
            error = QStringLiteral("the program's path cannot be written into a desktop entry");
            ok = false;
        } else {
            ok = writeEntry(autostartPath(), *text, &error);
        }
    } else if (QFileInfo::exists(autostartPath()) && !QFile::remove(autostartPath())) {
        error = QStringLiteral("cannot remove %1").arg(autostartPath());
        ok = false;
    }
    if (!ok)
        qWarning("Pellmora: launch at login change failed: %s", qUtf8Printable(error));
    return ok;
}

void LaunchAtLogin::enableOnFirstInstall()
{
    if (!Installation::isInApplications())
        return;
    Settings &settings = Settings::shared();
    if (settings.boolean(QString::fromLatin1(SettingsKey::didConfigureLaunchAtLogin)))
        return;
    settings.setValue(QString::fromLatin1(SettingsKey::didConfigureLaunchAtLogin), true);
    setEnabled(true);
}

void LaunchAtLogin::refreshAfterRename()
{
    Settings &settings = Settings::shared();
    if (settings.boolean(QString::fromLatin1(SettingsKey::didMigrateToPellmora)))
        return;
    settings.setValue(QString::fromLatin1(SettingsKey::didMigrateToPellmora), true);
    if (isEnabled()) {
        QFile::remove(autostartPath());
        setEnabled(true);
    }
}

} // namespace pellmora
