#include "Platform/AppIdentity.h"

#include "Platform/ProcessTools.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace pellmora {

namespace {

constexpr qsizetype maxCacheEntries = 8192;
constexpr qint64 indexRecheckMs = 10'000;

// Linux ids of programs that the built-in tables know under another identifier.
const QHash<QString, QString> &aliasTable()
{
    static const QHash<QString, QString> table = {
        // browsers
        {QStringLiteral("firefox"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("firefox-esr"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("firefox-developer-edition"), QStringLiteral("org.mozilla.firefoxdeveloperedition")},
        {QStringLiteral("firefox-nightly"), QStringLiteral("org.mozilla.nightly")},
        {QStringLiteral("waterfox"), QStringLiteral("net.waterfox.waterfox")},
        {QStringLiteral("zen"), QStringLiteral("app.zen-browser.zen")},
        {QStringLiteral("zen-browser"), QStringLiteral("app.zen-browser.zen")},
        {QStringLiteral("app.zen_browser.zen"), QStringLiteral("app.zen-browser.zen")},
        {QStringLiteral("google-chrome"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("google-chrome-stable"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("google-chrome-beta"), QStringLiteral("com.google.Chrome.beta")},
        {QStringLiteral("google-chrome-unstable"), QStringLiteral("com.google.Chrome.dev")},
        {QStringLiteral("chromium"), QStringLiteral("org.chromium.Chromium")},
        {QStringLiteral("chromium-browser"), QStringLiteral("org.chromium.Chromium")},
        {QStringLiteral("brave-browser"), QStringLiteral("com.brave.Browser")},
        {QStringLiteral("brave-browser-beta"), QStringLiteral("com.brave.Browser.beta")},
        {QStringLiteral("microsoft-edge"), QStringLiteral("com.microsoft.edgemac")},
        {QStringLiteral("microsoft-edge-stable"), QStringLiteral("com.microsoft.edgemac")},
        {QStringLiteral("microsoft-edge-beta"), QStringLiteral("com.microsoft.edgemac.Beta")},
        {QStringLiteral("com.microsoft.Edge"), QStringLiteral("com.microsoft.edgemac")},
        {QStringLiteral("vivaldi"), QStringLiteral("com.vivaldi.Vivaldi")},
        {QStringLiteral("vivaldi-stable"), QStringLiteral("com.vivaldi.Vivaldi")},
        {QStringLiteral("opera"), QStringLiteral("com.operasoftware.Opera")},
        {QStringLiteral("com.opera.Opera"), QStringLiteral("com.operasoftware.Opera")},
        // editors and developer tools
        {QStringLiteral("code"), QStringLiteral("com.microsoft.VSCode")},
        {QStringLiteral("code-oss"), QStringLiteral("com.microsoft.VSCode")},
        {QStringLiteral("com.visualstudio.code"), QStringLiteral("com.microsoft.VSCode")},
        {QStringLiteral("code-insiders"), QStringLiteral("com.microsoft.VSCodeInsiders")},
        {QStringLiteral("codium"), QStringLiteral("com.vscodium")},
        {QStringLiteral("com.vscodium.codium"), QStringLiteral("com.vscodium")},
        {QStringLiteral("cursor"), QStringLiteral("com.todesktop.230313mzl4w4u92")},
        {QStringLiteral("windsurf"), QStringLiteral("com.exafunction.windsurf")},
        {QStringLiteral("zed"), QStringLiteral("dev.zed.Zed")},
        {QStringLiteral("sublime_text"), QStringLiteral("com.sublimetext.4")},
        {QStringLiteral("com.sublimetext.three"), QStringLiteral("com.sublimetext.3")},
        {QStringLiteral("sublime_merge"), QStringLiteral("com.sublimemerge")},
        {QStringLiteral("android-studio"), QStringLiteral("com.google.android.studio")},
        {QStringLiteral("gitkraken"), QStringLiteral("com.axosoft.gitkraken")},
        {QStringLiteral("com.axosoft.GitKraken"), QStringLiteral("com.axosoft.gitkraken")},
        {QStringLiteral("github-desktop"), QStringLiteral("com.github.GitHubClient")},
        {QStringLiteral("postman"), QStringLiteral("com.postmanlabs.mac")},
        {QStringLiteral("com.getpostman.Postman"), QStringLiteral("com.postmanlabs.mac")},
        {QStringLiteral("insomnia"), QStringLiteral("com.insomnia.app")},
        {QStringLiteral("rest.insomnia.Insomnia"), QStringLiteral("com.insomnia.app")},
        {QStringLiteral("dbeaver"), QStringLiteral("org.dbeaver.dbeaver")},
        {QStringLiteral("io.dbeaver.DBeaverCommunity"), QStringLiteral("org.dbeaver.dbeaver")},
        {QStringLiteral("tableplus"), QStringLiteral("com.tinyapp.TablePlus")},
        {QStringLiteral("docker-desktop"), QStringLiteral("com.electron.dockerdesktop")},
        {QStringLiteral("Alacritty"), QStringLiteral("io.alacritty")},
        {QStringLiteral("alacritty"), QStringLiteral("io.alacritty")},
        {QStringLiteral("org.alacritty.Alacritty"), QStringLiteral("io.alacritty")},
        {QStringLiteral("warp-terminal"), QStringLiteral("dev.warp.Warp-Stable")},
        {QStringLiteral("dev.warp.Warp"), QStringLiteral("dev.warp.Warp-Stable")},
        // communication
        {QStringLiteral("slack"), QStringLiteral("com.tinyspeck.slackmacgap")},
        {QStringLiteral("com.slack.Slack"), QStringLiteral("com.tinyspeck.slackmacgap")},
        {QStringLiteral("discord"), QStringLiteral("com.hnc.Discord")},
        {QStringLiteral("com.discordapp.Discord"), QStringLiteral("com.hnc.Discord")},
        {QStringLiteral("telegram-desktop"), QStringLiteral("org.telegram.desktop")},
        {QStringLiteral("telegramdesktop"), QStringLiteral("org.telegram.desktop")},
        {QStringLiteral("zoom"), QStringLiteral("us.zoom.xos")},
        {QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos")},
        {QStringLiteral("us.zoom.Zoom"), QStringLiteral("us.zoom.xos")},
        {QStringLiteral("teams-for-linux"), QStringLiteral("com.microsoft.teams2")},
        {QStringLiteral("com.github.IsmaelMartinez.teams_for_linux"), QStringLiteral("com.microsoft.teams2")},
        {QStringLiteral("skypeforlinux"), QStringLiteral("com.skype.skype")},
        {QStringLiteral("com.skype.Client"), QStringLiteral("com.skype.skype")},
        {QStringLiteral("whatsapp-for-linux"), QStringLiteral("net.whatsapp.WhatsApp")},
        // media and everything else
        {QStringLiteral("spotify"), QStringLiteral("com.spotify.client")},
        {QStringLiteral("com.spotify.Client"), QStringLiteral("com.spotify.client")},
        {QStringLiteral("vlc"), QStringLiteral("org.videolan.vlc")},
        {QStringLiteral("org.videolan.VLC"), QStringLiteral("org.videolan.vlc")},
        {QStringLiteral("steam"), QStringLiteral("com.valvesoftware.steam")},
        {QStringLiteral("com.valvesoftware.Steam"), QStringLiteral("com.valvesoftware.steam")},
        {QStringLiteral("obsidian"), QStringLiteral("md.obsidian")},
        {QStringLiteral("md.obsidian.Obsidian"), QStringLiteral("md.obsidian")},
        {QStringLiteral("logseq"), QStringLiteral("com.electron.logseq")},
        {QStringLiteral("com.logseq.Logseq"), QStringLiteral("com.electron.logseq")},
        {QStringLiteral("figma-linux"), QStringLiteral("com.figma.Desktop")},
        {QStringLiteral("io.github.Figma_Linux.figma_linux"), QStringLiteral("com.figma.Desktop")},
        {QStringLiteral("todoist"), QStringLiteral("com.todoist.mac.Todoist")},
        {QStringLiteral("com.todoist.Todoist"), QStringLiteral("com.todoist.mac.Todoist")},
        {QStringLiteral("claude-desktop"), QStringLiteral("com.anthropic.claudefordesktop")},
        {QStringLiteral("davinci-resolve"), QStringLiteral("com.blackmagic-design.DaVinciResolve")},
        {QStringLiteral("com.blackmagicdesign.resolve"), QStringLiteral("com.blackmagic-design.DaVinciResolve")},
        {QStringLiteral("utm"), QStringLiteral("com.utmapp.UTM")},
        // entries a distribution renamed
        {QStringLiteral("debian-xterm"), QStringLiteral("xterm")},
        {QStringLiteral("debian-uxterm"), QStringLiteral("uxterm")},
        {QStringLiteral("rxvt-unicode-256color"), QStringLiteral("rxvt-unicode")},
    };
    return table;
}

QString unescapeUnitPart(const QString &part)
{
    if (!part.contains(QLatin1String("\\x")))
        return part;
    QByteArray out;
    const QByteArray raw = part.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
            bool ok = false;
            const int value = raw.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += raw[i];
    }
    return QString::fromUtf8(out);
}

// Splits a unit name at its unescaped hyphens (escaped ones are "\x2d").
QStringList unitParts(const QString &stem)
{
    QStringList parts = stem.split(QLatin1Char('-'));
    for (QString &p : parts)
        p = unescapeUnitPart(p);
    return parts;
}

QString stripDesktopSuffix(QString id)
{
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return id;
}

// First word of Exec=, after env and its assignments; empty when the line cannot be read.
QString execProgram(const QString &exec)
{
    QStringList words;
    QString current;
    bool inQuote = false;
    bool have = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuote) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == QLatin1Char('"')) {
                inQuote = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuote = true;
            have = true;
        } else if (c.isSpace()) {
            if (have || !current.isEmpty())
                words << current;
            current.clear();
            have = false;
        } else {
            current += c;
        }
    }
    if (inQuote)
        return {};
    if (have || !current.isEmpty())
        words << current;
    qsizetype i = 0;
    if (i < words.size() && QFileInfo(words[i]).fileName() == QLatin1String("env")) {
        ++i;
        while (i < words.size() && (words[i].contains(QLatin1Char('=')) || words[i].startsWith(QLatin1Char('-'))))
            ++i;
    }
    if (i >= words.size())
        return {};
    const QString program = QFileInfo(words[i]).fileName();
    // Launchers that run something else say nothing about which program it is.
    static const QStringList wrappers = {QStringLiteral("flatpak"), QStringLiteral("snap"), QStringLiteral("sh"),
                                         QStringLiteral("bash"), QStringLiteral("python3"), QStringLiteral("python")};
    if (wrappers.contains(program) || program.startsWith(QLatin1Char('%')))
        return {};
    return program;
}

} // namespace

AppIdentityResolver &AppIdentityResolver::shared()
{
    static AppIdentityResolver resolver;
    return resolver;
}

AppIdentityResolver::AppIdentityResolver()
    : AppIdentityResolver(Roots{})
{
}

AppIdentityResolver::AppIdentityResolver(Roots roots)
    : m_roots(std::move(roots))
    , m_uid(m_roots.uid.value_or(::getuid()))
{
    if (!m_roots.ownPid && m_roots.proc == QLatin1String("/proc"))
        m_roots.ownPid = ::getpid();
}

QString AppIdentityResolver::ownId()
{
    return QStringLiteral(PELLMORA_APP_ID);
}

QString AppIdentityResolver::alias(const QString &linuxId)
{
    const auto &table = aliasTable();
    auto it = table.constFind(linuxId);
    if (it != table.constEnd())
        return *it;
    // Snap entries are "<snap>_<app>": the snap's name is the program's usual id.
    const qsizetype underscore = linuxId.indexOf(QLatin1Char('_'));
    if (underscore > 0 && !linuxId.contains(QLatin1Char('.'))) {
        it = table.constFind(linuxId.left(underscore));
        if (it != table.constEnd())
            return *it;
    }
    return linuxId;
}

std::optional<QString> AppIdentityResolver::idFromUnit(const QString &unit)
{
    QString stem = unit;
    bool scope = false;
    if (stem.endsWith(QLatin1String(".scope"))) {
        stem.chop(6);
        scope = true;
    } else if (stem.endsWith(QLatin1String(".service"))) {
        stem.chop(8);
        const qsizetype at = stem.indexOf(QLatin1Char('@'));
        if (at >= 0)
            stem.truncate(at);
    } else if (stem.endsWith(QLatin1String(".slice"))) {
        stem.chop(6);
    } else {
        return std::nullopt;
    }

    // snap.<snap>.<app>-<uuid>.scope
    if (stem.startsWith(QLatin1String("snap."))) {
        QStringList parts = stem.mid(5).split(QLatin1Char('.'));
        if (parts.size() < 2 || parts[0].isEmpty())
            return std::nullopt;
        QString app = parts[1];
        if (scope) {
            const qsizetype dash = app.indexOf(QLatin1Char('-'));
            if (dash >= 0)
                app.truncate(dash);
        }
        return app.isEmpty() ? parts[0] : parts[0] + QLatin1Char('_') + app;
    }

    // dbus-:1.2-org.gnome.Nautilus@0.service, as D-Bus activation names it.
    auto fromDbus = [](const QString &s) -> std::optional<QString> {
        static const QLatin1String prefix("dbus-:");
        if (!s.startsWith(prefix))
            return std::nullopt;
        const qsizetype dash = s.indexOf(QLatin1Char('-'), prefix.size());
        if (dash < 0 || dash + 1 >= s.size())
            return std::nullopt;
        return s.mid(dash + 1);
    };
    if (auto id = fromDbus(stem))
        return id;

    QStringList parts = unitParts(stem);
    if (parts.size() >= 2 && parts[0] == QLatin1String("flatpak")) {
        // Older flatpak: flatpak-<id>-<n>.scope
        parts.removeFirst();
        if (scope && parts.size() >= 2)
            parts.removeLast();
        return parts.isEmpty() || parts.last().isEmpty() ? std::nullopt : std::optional<QString>(parts.last());
    }
    if (parts.size() < 2 || parts[0] != QLatin1String("app"))
        return std::nullopt;
    parts.removeFirst();
    if (scope) {
        if (parts.size() < 2)
            return std::nullopt; // app-<n>.scope names no application
        parts.removeLast();
    }
    // app-<id> or app-<launcher>-<id>
    QString id = parts.last();
    if (auto dbus = fromDbus(id))
        id = *dbus;
    if (id.isEmpty())
        return std::nullopt;
    return stripDesktopSuffix(id);
}

std::optional<QString> AppIdentityResolver::idFromCgroup(const QByteArray &cgroupFile)
{
    QByteArray unified;
    QByteArray named;
    for (const QByteArray &line : cgroupFile.split('\n')) {
        if (line.startsWith("0::"))
            unified = line.mid(3);
        else if (line.contains(":name=systemd:"))
            named = line.mid(line.indexOf(":name=systemd:") + 14);
    }
    for (const QByteArray &path : {unified, named}) {
        const QList<QByteArray> components = path.trimmed().split('/');
        for (qsizetype i = components.size() - 1; i >= 0; --i) {
            if (components[i].isEmpty())
                continue;
            if (auto id = idFromUnit(QString::fromUtf8(components[i])))
                return id;
        }
    }
    return std::nullopt;
}

DesktopEntry AppIdentityResolver::parseDesktopEntry(const QByteArray &text, const QString &id, const QString &path)
{
    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    bool inMain = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QString value = QString::fromUtf8(line.mid(eq + 1).trimmed());
        if (key == "Name")
            entry.name = value;
        else if (key == "Icon")
            entry.icon = value;
        else if (key == "StartupWMClass")
            entry.startupWMClass = value;
        else if (key == "Exec")
            entry.execProgram = execProgram(value);
    }
    return entry;
}

QStringList AppIdentityResolver::applicationDirs() const
{
    QStringList dataDirs = m_roots.dataDirs;
    if (dataDirs.isEmpty()) {
        QString home = qEnvironmentVariable("XDG_DATA_HOME");
        if (home.isEmpty())
            home = QDir::homePath() + QStringLiteral("/.local/share");
        dataDirs << home;
        QString system = qEnvironmentVariable("XDG_DATA_DIRS");
        if (system.isEmpty())
            system = QStringLiteral("/usr/local/share:/usr/share");
        dataDirs << system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString &extra : {home + QStringLiteral("/flatpak/exports/share"),
                                     QStringLiteral("/var/lib/flatpak/exports/share"),
                                     QStringLiteral("/var/lib/snapd/desktop")})
            if (!dataDirs.contains(extra))
                dataDirs << extra;
    }
    QStringList out;
    for (const QString &dir : dataDirs)
        out << dir + QStringLiteral("/applications");
    return out;
}

qint64 AppIdentityResolver::indexStampLocked() const
{
    qint64 stamp = 0;
    for (const QString &dir : applicationDirs()) {
        struct stat info {};
        if (::stat(QFile::encodeName(dir).constData(), &info) == 0)
            stamp = qMax<qint64>(stamp, qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec) + 1;
    }
    return stamp;
}

void AppIdentityResolver::refreshIndexLocked()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_index.stamp >= 0 && now - m_index.checkedAtMs < indexRecheckMs)
        return;
    m_index.checkedAtMs = now;
    const qint64 stamp = indexStampLocked();
    if (stamp == m_index.stamp)
        return;

    Index index;
    index.stamp = stamp;
    index.checkedAtMs = now;
    QHash<QString, int> execCount;
    for (const QString &dir : applicationDirs()) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The id of applications/kde4/foo.desktop is "kde4-foo".
            QString relative = path.mid(dir.size() + 1);
            relative.replace(QLatin1Char('/'), QLatin1Char('-'));
            const QString id = stripDesktopSuffix(relative);
            if (index.byId.contains(id))
                continue; // earlier data dirs win
            const auto text = ProcessTools::readFile(QFile::encodeName(path), 256 * 1024);
            if (!text)
                continue;
            if (text->contains("\nHidden=true"))
                continue;
            DesktopEntry entry = parseDesktopEntry(*text, id, path);
            index.byIdLower.insert(id.toLower(), id);
            if (!entry.startupWMClass.isEmpty())
                index.byWMClass.insert(entry.startupWMClass.toLower(), id);
            if (!entry.execProgram.isEmpty()) {
                execCount[entry.execProgram] += 1;
                index.byExec.insert(entry.execProgram, id);
            }
            index.byId.insert(id, std::move(entry));
        }
    }
    for (auto it = execCount.cbegin(); it != execCount.cend(); ++it)
        if (it.value() > 1)
            index.byExec.remove(it.key());
    m_index = std::move(index);
}

void AppIdentityResolver::reloadDesktopEntries()
{
    std::lock_guard lock(m_mutex);
    m_index = {};
    m_byWindow.clear();
    m_byPid.clear();
    refreshIndexLocked();
}

void AppIdentityResolver::clearCache()
{
    std::lock_guard lock(m_mutex);
    m_byPid.clear();
    m_byWindow.clear();
}

std::optional<DesktopEntry> AppIdentityResolver::desktopEntry(const QString &desktopId)
{
    std::lock_guard lock(m_mutex);
    refreshIndexLocked();
    auto it = m_index.byId.constFind(desktopId);
    if (it == m_index.byId.constEnd())
        return std::nullopt;
    return *it;
}

AppIdentity AppIdentityResolver::make(const QString &desktopId)
{
    AppIdentity out;
    out.desktopId = desktopId;
    out.id = alias(desktopId);
    auto it = m_index.byId.constFind(desktopId);
    if (it != m_index.byId.constEnd()) {
        out.name = it->name;
        out.desktopEntryPath = it->path;
        out.iconName = it->icon;
    }
    if (out.name.isEmpty())
        out.name = desktopId;
    return out;
}

AppIdentity AppIdentityResolver::forId(const QString &id)
{
    std::lock_guard lock(m_mutex);
    refreshIndexLocked();
    if (id == ownId()) {
        AppIdentity own = make(id);
        if (own.desktopEntryPath.isEmpty())
            own.name = QStringLiteral("Pellmora");
        return own;
    }
    if (m_index.byId.contains(id))
        return make(id);
    // An aliased id: find an installed Linux id that maps to it.
    const auto &table = aliasTable();
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (it.value() == id && m_index.byId.contains(it.key()))
            return make(it.key());
    AppIdentity out = make(id);
    out.id = id;
    return out;
}

bool AppIdentityResolver::isOwn(pid_t pid) const
{
    return m_roots.ownPid && *m_roots.ownPid == pid;
}

std::optional<QString> AppIdentityResolver::cgroupId(pid_t pid)
{
    const auto text = ProcessTools::readFile(ProcessTools::procPath(m_roots.proc, pid, "cgroup"), 64 * 1024);
    if (!text)
        return std::nullopt;
    auto id = idFromCgroup(*text);
    if (id && id->contains(QLatin1Char('_')) && !id->contains(QLatin1Char('.')) && !m_index.byId.contains(*id)) {
        // A snap without an installed entry under its "<snap>_<app>" name: use the snap's name.
        return id->left(id->indexOf(QLatin1Char('_')));
    }
    return id;
}

std::optional<QString> AppIdentityResolver::launchedDesktopId(pid_t pid)
{
    const auto owner = ProcessTools::owner(pid, m_roots.proc);
    if (!owner || *owner != m_uid)
        return std::nullopt;
    const auto environ = ProcessTools::readFile(ProcessTools::procPath(m_roots.proc, pid, "environ"), 1 << 20);
    if (!environ)
        return std::nullopt;
    // Variables are NUL-terminated entries; find ours without splitting the whole block.
    auto variable = [&](const QByteArray &name) -> std::optional<QByteArray> {
        const QByteArray key = name + '=';
        qsizetype at = environ->startsWith(key) ? 0 : environ->indexOf('\0' + key);
        if (at < 0)
            return std::nullopt;
        if (at > 0 || (*environ)[0] == '\0')
            ++at;
        const qsizetype start = at + key.size();
        const qsizetype end = environ->indexOf('\0', start);
        return environ->mid(start, end < 0 ? -1 : end - start);
    };
    const QByteArray file = variable(QByteArrayLiteral("GIO_LAUNCHED_DESKTOP_FILE")).value_or(QByteArray());
    std::optional<pid_t> launchedPid;
    if (const auto value = variable(QByteArrayLiteral("GIO_LAUNCHED_DESKTOP_FILE_PID"))) {
        bool ok = false;
        const int number = value->toInt(&ok);
        if (ok)
            launchedPid = number;
    }
    if (file.isEmpty())
        return std::nullopt;
    // The variable is inherited: a shell in a terminal carries the terminal's entry. Trust it for
    // the launched process itself, or a descendant running the same program.
    if (launchedPid && *launchedPid != pid) {
        const auto ownName = ProcessTools::commandName(pid, m_roots.proc);
        const auto launchedName = ProcessTools::commandName(*launchedPid, m_roots.proc);
        if (!ownName || !launchedName || *ownName != *launchedName)
            return std::nullopt;
        pid_t walk = pid;
        bool descends = false;
        for (int depth = 0; depth < 32 && walk > 1; ++depth) {
            const auto parent = ProcessTools::parentPid(walk, m_roots.proc);
            if (!parent)
                break;
            if (*parent == *launchedPid) {
                descends = true;
                break;
            }
            walk = *parent;
        }
        if (!descends)
            return std::nullopt;
    }
    const QString id = stripDesktopSuffix(QFileInfo(QString::fromUtf8(file)).fileName());
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

std::optional<QString> AppIdentityResolver::executableId(pid_t pid)
{
    QString name;
    if (auto path = ProcessTools::path(pid, m_roots.proc))
        name = QFileInfo(*path).fileName();
    if (name.isEmpty()) {
        auto comm = ProcessTools::commandName(pid, m_roots.proc);
        if (!comm)
            return std::nullopt;
        name = *comm;
    }
    if (m_index.byId.contains(name))
        return name;
    auto lower = m_index.byIdLower.constFind(name.toLower());
    if (lower != m_index.byIdLower.constEnd())
        return *lower;
    auto exec = m_index.byExec.constFind(name);
    if (exec != m_index.byExec.constEnd())
        return *exec;
    return name;
}

std::optional<QString> AppIdentityResolver::classId(const WindowHints &hints)
{
    for (const QString &cls : {hints.wmClass, hints.wmInstance}) {
        if (cls.isEmpty())
            continue;
        const QString lower = cls.toLower();
        auto it = m_index.byWMClass.constFind(lower);
        if (it != m_index.byWMClass.constEnd())
            return *it;
        it = m_index.byIdLower.constFind(lower);
        if (it != m_index.byIdLower.constEnd())
            return *it;
    }
    return std::nullopt;
}

std::optional<AppIdentity> AppIdentityResolver::resolveProcess(pid_t pid)
{
    if (isOwn(pid))
        return AppIdentity{ownId(), ownId(), QStringLiteral("Pellmora"), {}, {}};
    if (auto id = cgroupId(pid))
        return make(*id);
    if (auto id = launchedDesktopId(pid))
        return make(*id);
    if (auto id = executableId(pid))
        return make(*id);
    return std::nullopt;
}

std::optional<AppIdentity> AppIdentityResolver::resolveWindow(const WindowHints &hints)
{
    if (hints.pid > 0 && isOwn(hints.pid))
        return resolveProcess(hints.pid);
    if (hints.pid > 0)
        if (auto id = cgroupId(hints.pid))
            return make(*id);
    for (const QString &hint : {hints.gtkApplicationId, hints.kdeDesktopFile}) {
        const QString id = stripDesktopSuffix(hint.trimmed());
        if (!id.isEmpty() && !id.contains(QLatin1Char('/')))
            return make(id);
    }
    if (hints.pid > 0)
        if (auto id = launchedDesktopId(hints.pid))
            return make(*id);
    if (auto id = classId(hints))
        return make(*id);
    if (hints.pid > 0)
        if (auto id = executableId(hints.pid))
            return make(*id);
    // Nothing else to go on: the class itself still names the program steadily.
    const QString cls = !hints.wmInstance.isEmpty() ? hints.wmInstance : hints.wmClass;
    if (!cls.isEmpty() && !cls.contains(QLatin1Char('/')))
        return make(cls);
    return std::nullopt;
}

std::optional<AppIdentity> AppIdentityResolver::forProcess(pid_t pid, quint64 startTime)
{
    if (pid <= 0)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    auto it = m_byPid.constFind(pid);
    if (it != m_byPid.constEnd() && it->start == startTime)
        return it->identity;
    refreshIndexLocked();
    auto identity = resolveProcess(pid);
    // Read the start time again: a process that ended meanwhile must not be cached under
    // a pid the kernel may hand out again.
    if (ProcessTools::startTime(pid, m_roots.proc) != startTime)
        return identity;
    if (m_byPid.size() >= maxCacheEntries)
        m_byPid.clear();
    m_byPid.insert(pid, Cached{startTime, identity});
    return identity;
}

std::optional<AppIdentity> AppIdentityResolver::forPid(pid_t pid)
{
    const auto start = ProcessTools::startTime(pid, m_roots.proc);
    if (!start)
        return std::nullopt;
    return forProcess(pid, *start);
}

std::optional<AppIdentity> AppIdentityResolver::forWindow(const WindowHints &hints)
{
    std::optional<quint64> start;
    if (hints.pid > 0)
        start = ProcessTools::startTime(hints.pid, m_roots.proc);
    const pid_t pid = start ? hints.pid : 0; // a vanished pid tells nothing
    const QString key = QString::number(pid) + QLatin1Char('\x1f') + QString::number(start.value_or(0))
        + QLatin1Char('\x1f') + hints.gtkApplicationId + QLatin1Char('\x1f') + hints.kdeDesktopFile
        + QLatin1Char('\x1f') + hints.wmInstance + QLatin1Char('\x1f') + hints.wmClass;
    std::lock_guard lock(m_mutex);
    auto it = m_byWindow.constFind(key);
    if (it != m_byWindow.constEnd())
        return it->identity;
    refreshIndexLocked();
    WindowHints effective = hints;
    effective.pid = pid;
    auto identity = resolveWindow(effective);
    if (m_byWindow.size() >= maxCacheEntries)
        m_byWindow.clear();
    m_byWindow.insert(key, Cached{start.value_or(0), identity});
    return identity;
}

} // namespace pellmora
