#include "Core/Categorizer.h"

#include "Core/ProjectDetection.h"
#include "Core/TextTools.h"
#include "Platform/AppEvents.h"
#include "Platform/Settings.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pellmora {

namespace {

using C = ActivityCategory;

template <size_t N>
void addAll(Categorizer::CategoryMap &map, const char16_t *const (&ids)[N], ActivityCategory category)
{
    for (const char16_t *id : ids)
        map.insert(QString::fromUtf16(id), category);
}

// Applications by id: the well-known programs, then programs found only on Linux desktops
// (their desktop-entry ids). Programs that Linux knows under another id reach these rows
// through the application identity's alias table.
const Categorizer::CategoryMap &defaultApps()
{
    static const Categorizer::CategoryMap table = [] {
        static constexpr const char16_t *development[] = {
            u"com.apple.dt.Xcode", u"com.microsoft.VSCode", u"com.microsoft.VSCodeInsiders",
            u"com.todesktop.230313mzl4w4u92", u"com.exafunction.windsurf", u"com.vscodium",
            u"dev.zed.Zed", u"dev.zed.Zed-Preview", u"com.sublimetext.4", u"com.sublimetext.3",
            u"com.panic.Nova", u"com.apple.Terminal", u"com.googlecode.iterm2",
            u"dev.warp.Warp-Stable", u"io.alacritty", u"com.github.GitHubClient",
            u"com.fournova.Tower3", u"com.axosoft.gitkraken", u"com.sublimemerge",
            u"com.postmanlabs.mac", u"com.insomnia.app", u"com.tinyapp.TablePlus",
            u"com.sequel-ace.sequel-ace", u"com.docker.docker", u"com.electron.dockerdesktop",
            u"com.google.android.studio", u"com.apple.iphonesimulator", u"com.apple.Instruments",
            u"com.apple.FileMerge", u"com.proxyman.NSProxy", u"com.charlesproxy.charles",
            u"com.kapeli.dashdoc", u"org.dbeaver.dbeaver", u"com.apple.ScriptEditor2",
            u"com.apple.Console", u"com.utmapp.UTM", u"com.openai.codex", u"com.mongodb.compass",
            u"com.mitchellh.ghostty", u"net.kovidgoyal.kitty", u"com.github.wez.wezterm",
        };
        static constexpr const char16_t *work[] = {
            u"com.figma.Desktop", u"com.bohemiancoding.sketch3", u"notion.id", u"md.obsidian",
            u"com.apple.Notes", u"com.apple.reminders", u"com.apple.iCal", u"com.apple.iWork.Pages",
            u"com.apple.iWork.Numbers", u"com.apple.iWork.Keynote", u"com.microsoft.Word",
            u"com.microsoft.Excel", u"com.microsoft.Powerpoint", u"com.microsoft.onenote.mac",
            u"com.linear", u"com.culturedcode.ThingsMac", u"com.todoist.mac.Todoist",
            u"com.flexibits.fantastical2.mac", u"com.lukilabs.lukiapp", u"com.electron.logseq",
            u"com.readdle.PDFExpert-Mac", u"com.canva.CanvaDesktop",
            u"com.pixelmatorteam.pixelmator.x", u"com.seriflabs.affinitydesigner2",
            u"com.seriflabs.affinityphoto2", u"com.apple.FinalCut", u"com.apple.logic10",
            u"com.blackmagic-design.DaVinciResolve", u"com.clickup.desktop-app",
            u"com.apple.freeform", u"com.loom.desktop",
        };
        static constexpr const char16_t *learning[] = {
            u"com.openai.chat", u"com.anthropic.claudefordesktop", u"ai.perplexity.mac",
            u"com.apple.iBooksX", u"com.apple.Dictionary", u"com.amazon.Kindle",
        };
        static constexpr const char16_t *communication[] = {
            u"com.tinyspeck.slackmacgap", u"net.whatsapp.WhatsApp", u"desktop.WhatsApp",
            u"com.apple.MobileSMS", u"com.apple.mail", u"com.microsoft.Outlook", u"com.hnc.Discord",
            u"us.zoom.xos", u"com.microsoft.teams2", u"com.microsoft.teams",
            u"ru.keepcoder.Telegram", u"org.telegram.desktop", u"com.apple.FaceTime",
            u"com.skype.skype", u"com.readdle.smartemail-Mac", u"com.facebook.archon",
            u"com.superhuman.electron",
        };
        static constexpr const char16_t *entertainment[] = {
            u"com.spotify.client", u"com.apple.Music", u"com.apple.TV", u"com.apple.podcasts",
            u"org.videolan.vlc", u"com.apple.QuickTimePlayerX", u"com.valvesoftware.steam",
            u"com.colliderli.iina",
        };
        static constexpr const char16_t *linuxDevelopment[] = {
            u"org.gnome.Builder", u"org.kde.kate", u"org.kde.kdevelop", u"org.gnome.gedit",
            u"org.qt-project.qtcreator", u"emacs", u"gvim", u"nvim", u"org.gnome.Meld",
            u"org.gnome.gitg", u"git-gui", u"org.wireshark.Wireshark", u"sqlitebrowser",
            u"org.sqlitebrowser.sqlitebrowser", u"virt-manager", u"org.gnome.Boxes",
            u"org.gnome.Logs", u"org.gnome.Devhelp",
        };
        static constexpr const char16_t *linuxWork[] = {
            u"libreoffice-writer", u"libreoffice-calc", u"libreoffice-impress", u"libreoffice-draw",
            u"libreoffice-math", u"libreoffice-base", u"libreoffice-startcenter",
            u"org.libreoffice.LibreOffice", u"onlyoffice-desktopeditors",
            u"org.onlyoffice.desktopeditors", u"org.gnome.Evince", u"org.gnome.Papers",
            u"org.kde.okular", u"org.gnome.Calendar", u"org.kde.korganizer", u"org.gnome.Todo",
            u"org.inkscape.Inkscape", u"gimp", u"org.gimp.GIMP", u"org.kde.krita",
            u"org.kde.kdenlive", u"org.darktable.Darktable", u"scribus",
            u"com.github.xournalpp.xournalpp",
        };
        static constexpr const char16_t *linuxLearning[] = {
            u"com.github.johnfactotum.Foliate", u"calibre-gui", u"calibre-ebook-viewer",
        };
        static constexpr const char16_t *linuxCommunication[] = {
            u"thunderbird", u"org.mozilla.Thunderbird", u"net.thunderbird.Thunderbird",
            u"org.gnome.Evolution", u"org.gnome.Geary", u"org.kde.kmail2", u"org.kde.neochat",
            u"im.riot.Riot", u"element-desktop", u"signal-desktop", u"org.signal.Signal",
            u"org.gnome.Fractal", u"org.gnome.Polari", u"org.kde.konversation",
            u"io.github.Hexchat", u"pidgin",
        };
        static constexpr const char16_t *linuxEntertainment[] = {
            u"mpv", u"io.mpv.Mpv", u"org.gnome.Totem", u"org.gnome.Showtime",
            u"io.github.celluloid_player.Celluloid", u"org.kde.dragonplayer", u"org.kde.haruna",
            u"smplayer", u"org.kde.elisa", u"rhythmbox", u"org.gnome.Rhythmbox3",
            u"org.gnome.Music", u"org.gnome.Lollypop", u"org.strawberrymusicplayer.strawberry",
            u"audacious", u"net.lutris.Lutris", u"com.heroicgameslauncher.hgl",
        };
        Categorizer::CategoryMap map;
        addAll(map, development, C::development);
        addAll(map, work, C::work);
        addAll(map, learning, C::learning);
        addAll(map, communication, C::communication);
        addAll(map, entertainment, C::entertainment);
        addAll(map, linuxDevelopment, C::development);
        addAll(map, linuxWork, C::work);
        addAll(map, linuxLearning, C::learning);
        addAll(map, linuxCommunication, C::communication);
        addAll(map, linuxEntertainment, C::entertainment);
        for (const QString &terminal : ProjectDetector::terminals())
            map.insert(terminal, C::development);
        return map;
    }();
    return table;
}

struct PrefixRule {
    const char16_t *prefix;
    ActivityCategory category;
};

// Tried in order for applications missing from the table. "jetbrains-" is how JetBrains'
// launchers name their desktop entries on Linux.
constexpr PrefixRule appPrefixes[] = {
    {u"com.jetbrains.", C::development},
    {u"com.microsoft.VSCode", C::development},
    {u"com.apple.dt.", C::development},
    {u"com.adobe.", C::work},
    {u"jetbrains-", C::development},
};

std::optional<QVariantMap> variantMapOf(const QVariant &stored)
{
    switch (stored.typeId()) {
    case QMetaType::QVariantMap:
        return stored.toMap();
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = stored.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // A hand-edited or copied settings file may hold the map as JSON object text.
        const QByteArray bytes = stored.typeId() == QMetaType::QString ? stored.toString().toUtf8()
                                                                       : stored.toByteArray();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return std::nullopt;
        return doc.object().toVariantMap();
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// ---- Built-in tables -------------------------------------------------------------------------

const Categorizer::CategoryMap &Categorizer::defaultDomains()
{
    // Sites as URLTools::domain records them. Sub-domains are listed where they differ from,
    // or are better known than, their parent.
    static const CategoryMap table = [] {
        static constexpr const char16_t *development[] = {
            u"github.com", u"gist.github.com", u"gitlab.com", u"bitbucket.org", u"codeberg.org",
            u"sourceforge.net", u"stackoverflow.com", u"stackexchange.com", u"superuser.com",
            u"serverfault.com", u"askubuntu.com", u"developer.mozilla.org", u"developer.apple.com",
            u"developer.android.com", u"learn.microsoft.com", u"docs.python.org", u"devdocs.io",
            u"docs.github.com", u"docs.docker.com", u"code.visualstudio.com",
            u"en.cppreference.com", u"doc.rust-lang.org", u"docs.rs", u"npmjs.com", u"pypi.org",
            u"crates.io", u"rubygems.org", u"pkg.go.dev", u"hub.docker.com", u"packagist.org",
            u"nuget.org", u"console.aws.amazon.com", u"console.cloud.google.com",
            u"portal.azure.com", u"cloud.digitalocean.com", u"dash.cloudflare.com",
            u"console.firebase.google.com", u"firebase.google.com", u"vercel.com", u"netlify.com",
            u"app.netlify.com", u"heroku.com", u"digitalocean.com", u"render.com", u"fly.io",
            u"railway.app", u"supabase.com", u"sentry.io", u"postman.com", u"swagger.io",
            u"hoppscotch.io", u"insomnia.rest", u"codepen.io", u"codesandbox.io", u"jsfiddle.net",
            u"replit.com", u"stackblitz.com", u"regex101.com", u"regexr.com", u"python.org",
            u"rust-lang.org", u"go.dev", u"kotlinlang.org", u"swift.org", u"typescriptlang.org",
            u"nodejs.org", u"ruby-lang.org", u"php.net", u"react.dev", u"vuejs.org", u"angular.dev",
            u"svelte.dev", u"nextjs.org", u"tailwindcss.com", u"vitejs.dev", u"flutter.dev",
            u"reactnative.dev", u"kubernetes.io", u"djangoproject.com", u"graphql.org",
            u"caniuse.com", u"leetcode.com", u"hackerrank.com", u"codewars.com", u"exercism.org",
            u"adventofcode.com",
        };
        static constexpr const char16_t *work[] = {
            u"docs.google.com", u"sheets.google.com", u"slides.google.com", u"forms.google.com",
            u"calendar.google.com", u"keep.google.com", u"drive.google.com", u"notion.so",
            u"notion.site", u"coda.io", u"atlassian.net", u"figma.com", u"miro.com", u"canva.com",
            u"excalidraw.com", u"whimsical.com", u"trello.com", u"asana.com", u"linear.app",
            u"monday.com", u"clickup.com", u"app.clickup.com", u"todoist.com", u"basecamp.com",
            u"office.com", u"onedrive.live.com", u"sharepoint.com", u"dropbox.com", u"box.com",
            u"toggl.com", u"clockify.me", u"upwork.com", u"fiverr.com", u"loom.com",
            u"dribbble.com", u"behance.net", u"webflow.com", u"wix.com", u"squarespace.com",
            u"zapier.com", u"app.hubspot.com", u"salesforce.com", u"airtable.com",
            u"app.diagrams.net", u"lucid.app", u"overleaf.com", u"grammarly.com",
        };
        static constexpr const char16_t *learning[] = {
            u"chatgpt.com", u"chat.openai.com", u"claude.ai", u"gemini.google.com",
            u"perplexity.ai", u"copilot.microsoft.com", u"poe.com", u"chat.mistral.ai",
            u"deepseek.com", u"grok.com", u"huggingface.co", u"wikipedia.org", u"en.wikipedia.org",
            u"medium.com", u"substack.com", u"dev.to", u"hashnode.com", u"freecodecamp.org",
            u"coursera.org", u"udemy.com", u"edx.org", u"khanacademy.org", u"pluralsight.com",
            u"egghead.io", u"frontendmasters.com", u"codecademy.com", u"skillshare.com",
            u"brilliant.org", u"w3schools.com", u"geeksforgeeks.org", u"duolingo.com", u"arxiv.org",
            u"scholar.google.com", u"semanticscholar.org", u"researchgate.net",
            u"pubmed.ncbi.nlm.nih.gov", u"google.com", u"bing.com", u"duckduckgo.com", u"kagi.com",
            u"ecosia.org", u"search.brave.com", u"translate.google.com", u"deepl.com",
        };
        static constexpr const char16_t *communication[] = {
            u"mail.google.com", u"outlook.live.com", u"outlook.office.com", u"mail.yahoo.com",
            u"mail.proton.me", u"fastmail.com", u"web.whatsapp.com", u"web.telegram.org",
            u"messenger.com", u"slack.com", u"app.slack.com", u"discord.com",
            u"teams.microsoft.com", u"gmail.com", u"chat.google.com", u"app.element.io", u"zoom.us",
            u"app.zoom.us", u"meet.google.com", u"whereby.com", u"webex.com", u"web.skype.com",
            u"calendly.com",
        };
        static constexpr const char16_t *entertainment[] = {
            u"youtube.com", u"youtu.be", u"music.youtube.com", u"netflix.com", u"primevideo.com",
            u"disneyplus.com", u"hulu.com", u"max.com", u"tv.apple.com", u"open.spotify.com",
            u"music.apple.com", u"soundcloud.com", u"twitch.tv", u"kick.com", u"vimeo.com",
            u"dailymotion.com", u"deezer.com", u"9gag.com", u"imdb.com", u"crunchyroll.com",
            u"myanimelist.net", u"bbc.co.uk", u"ardmediathek.de", u"hotstar.com",
            u"store.steampowered.com", u"steamcommunity.com", u"epicgames.com", u"gog.com",
            u"itch.io", u"chess.com", u"lichess.org", u"espn.com", u"flashscore.com",
            u"livescore.com",
        };
        static constexpr const char16_t *social[] = {
            u"facebook.com", u"instagram.com", u"x.com", u"twitter.com", u"threads.net",
            u"bsky.app", u"mastodon.social", u"tiktok.com", u"pinterest.com", u"linkedin.com",
            u"reddit.com", u"old.reddit.com", u"quora.com", u"news.ycombinator.com",
            u"producthunt.com", u"tumblr.com", u"snapchat.com",
        };
        CategoryMap map;
        addAll(map, development, C::development);
        addAll(map, work, C::work);
        addAll(map, learning, C::learning);
        addAll(map, communication, C::communication);
        addAll(map, entertainment, C::entertainment);
        addAll(map, social, C::social);
        return map;
    }();
    return table;
}

std::optional<ActivityCategory> Categorizer::defaultCategory(const QString &bundleID)
{
    const auto &apps = defaultApps();
    if (auto it = apps.constFind(bundleID); it != apps.constEnd())
        return it.value();
    for (const auto &rule : appPrefixes) {
        if (bundleID.startsWith(QStringView(rule.prefix)))
            return rule.category;
    }
    return std::nullopt;
}

QStringList Categorizer::hierarchy(const QString &domain)
{
    QStringList levels{domain};
    QStringView host = domain;
    if (const qsizetype colon = domain.indexOf(u':'); colon >= 0) {
        host = host.left(colon);
        levels.append(host.toString());
    }
    auto labels = host.split(u'.', Qt::SkipEmptyParts);
    while (labels.size() > 2) {
        labels.removeFirst();
        QString level;
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (i > 0)
                level += u'.';
            level += labels[i];
        }
        levels.append(level);
    }
    return levels;
}

// ---- Classification --------------------------------------------------------------------------

ActivityCategory Categorizer::Snapshot::category(const QString &bundleID,
                                                 const std::optional<QString> &domain) const
{
    if (domain && !domain->isEmpty()) {
        const auto &builtIn = defaultDomains();
        for (const QString &level : hierarchy(*domain)) {
            if (auto it = domainOverrides.constFind(level); it != domainOverrides.constEnd())
                return it.value();
            if (auto it = builtIn.constFind(level); it != builtIn.constEnd())
                return it.value();
        }
    }
    if (auto it = appOverrides.constFind(bundleID); it != appOverrides.constEnd())
        return it.value();
    return defaultCategory(bundleID).value_or(ActivityCategory::other);
}

// ---- Overrides -------------------------------------------------------------------------------

Categorizer::CategoryMap Categorizer::decodeOverrides(const QVariant &stored)
{
    CategoryMap result;
    if (!stored.isValid())
        return result;
    const auto map = variantMapOf(stored);
    if (!map)
        return result;
    for (auto it = map->begin(); it != map->end(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
    }
    for (auto it = map->begin(); it != map->end(); ++it) {
        if (const auto category = activityCategoryFromRaw(it.value().toString()))
            result.insert(it.key(), *category);
    }
    return result;
}

QVariantMap Categorizer::encodeOverrides(const CategoryMap &map)
{
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), rawValue(it.value()));
    return out;
}

Categorizer &Categorizer::shared()
{
    static Categorizer *instance = new Categorizer(Settings::shared());
    return *instance;
}

Categorizer::Categorizer(Settings &settings)
    : m_settings(settings)
    , m_appOverrides(decodeOverrides(settings.value(QString::fromLatin1(appOverridesKey))))
    , m_domainOverrides(decodeOverrides(settings.value(QString::fromLatin1(domainOverridesKey))))
{
}

Categorizer::Snapshot Categorizer::snapshot() const
{
    std::lock_guard lock(m_lock);
    return Snapshot{m_appOverrides, m_domainOverrides};
}

std::optional<ActivityCategory> Categorizer::appOverride(const QString &bundleID) const
{
    std::lock_guard lock(m_lock);
    if (auto it = m_appOverrides.constFind(bundleID); it != m_appOverrides.constEnd())
        return it.value();
    return std::nullopt;
}

void Categorizer::setCategoryForApp(std::optional<ActivityCategory> category, const QString &bundleID)
{
    change(m_appOverrides, appOverridesKey, bundleID, category);
}

void Categorizer::setCategoryForDomain(std::optional<ActivityCategory> category, const QString &domain)
{
    const QString key = text::trimmedBlanks(domain.toLower());
    if (key.isEmpty())
        return;
    change(m_domainOverrides, domainOverridesKey, key, category);
}

void Categorizer::change(CategoryMap &map, const char *settingsKey, const QString &key,
                         std::optional<ActivityCategory> category)
{
    {
        std::lock_guard write(m_writeLock);
        CategoryMap copy;
        {
            std::lock_guard lock(m_lock);
            if (category)
                map.insert(key, *category);
            else
                map.remove(key);
            copy = map;
        }
        // Stored outside the map lock, so a reader woken by the settings' change signal can
        // take a snapshot at once; the write lock keeps concurrent changes in order.
        m_settings.setValue(QString::fromLatin1(settingsKey), encodeOverrides(copy));
    }
    AppEvents::shared().postActivityDataDidChange();
}

} // namespace pellmora
