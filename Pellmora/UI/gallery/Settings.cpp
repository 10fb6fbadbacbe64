// The settings window's tabs with fixture data, light and dark.
#include "Analytics/SessionSource.h"
#include "Core/Categorizer.h"
#include "Core/ProjectDetection.h"
#include "Core/Settings.h"
#include "Core/TextTools.h"
#include "Platform/Settings.h"
#include "Storage/Database.h"
#include "UI/Settings/CategorySettings.h"
#include "UI/Settings/DataSettings.h"
#include "UI/Settings/SettingsServices.h"
#include "UI/Settings/SettingsView.h"
#include "UI/gallery/Gallery.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

namespace {

using namespace pellmora;

struct Fixture {
    QTemporaryDir dir { gallery::scratchTemplate() };
    Settings settings { dir.filePath(QStringLiteral("Pellmora.conf")) };
    Database database { dir.filePath(QStringLiteral("activity.sqlite")) };
    Categorizer categorizer { settings };
    ProjectRules rules { settings };
    SettingsServices services;

    Fixture()
    {
        settings.registerDefaults(AppSettings::defaults());
        services.settings = &settings;
        services.database = &database;
        services.categorizer = &categorizer;
        services.projectRules = &rules;
        services.sessions = std::make_shared<DatabaseSessionSource>(database);
        services.launchAtLoginEnabled = [] { return true; };
        // A GNOME desktop with the extension installed: the uninstall footer names it.
        services.shellReporters = [] { return SettingsServices::ShellReporters{true, false}; };
        services.accessibilityGranted = [] { return true; };
        services.browserPermissions = [] {
            return QList<BrowserPermission> {
                // One browser allowed, one not decided yet.
                { { gallery::appId("chromium"), QStringLiteral("Chromium") }, AutomationStatus::granted,
                  BrowserAccessProblem::none, true },
                { { gallery::appId("google-chrome"), QStringLiteral("Google Chrome") }, AutomationStatus::notDetermined },
            };
        };
        categorizer.setCategoryForApp(ActivityCategory::learning, gallery::appId("org.gnome.Evince"));
        const double now = Timestamp::now().secondsSince1970();
        const struct {
            const char *id;
            const char *name;
            const char *url;
            double minutes;
        } apps[] = {
            { "code", "Visual Studio Code", nullptr, 1900 },
            { "firefox-esr", "Firefox ESR", "https://github.com/pellmora", 1400 },
            { "firefox-esr", "Firefox ESR", "https://www.youtube.com/watch?v=x", 700 },
            { "firefox-esr", "Firefox ESR", "https://news.ycombinator.com/", 300 },
            { "firefox-esr", "Firefox ESR", "https://docs.python.org/3/", 260 },
            { "org.gnome.Terminal", "Terminal", nullptr, 820 },
            { "slack", "Slack", nullptr, 610 },
            { "org.gnome.Evince", "Document Viewer", nullptr, 240 },
            { "org.gnome.Nautilus", "Files", nullptr, 95 },
            { "spotify", "Spotify", nullptr, 60 },
            { "libreoffice-writer", "LibreOffice Writer", nullptr, 35 },
        };
        double at = now - 40 * 86400;
        for (const auto &a : apps) {
            ActivitySample s;
            s.bundleID = gallery::appId(a.id);
            s.appName = QString::fromLatin1(a.name);
            s.title = QStringLiteral("Window");
            if (a.url) {
                s.url = QString::fromLatin1(a.url);
                s.domain = URLTools::domain(*s.url);
            }
            database.insert(s, Timestamp::fromSecondsSince1970(at), Timestamp::fromSecondsSince1970(at + a.minutes * 60));
            at += a.minutes * 60 + 600;
        }
    }
};

Fixture &fixture()
{
    static Fixture *f = new Fixture;
    return *f;
}

QWidget *tabPage(SettingsTab tab)
{
    Fixture &f = fixture();
    f.settings.setValue(QStringLiteral("settingsTab"), rawValue(tab));
    auto *view = new SettingsView(f.services);
    if (auto *categories = qobject_cast<CategorySettings *>(view->page(SettingsTab::categories)))
        categories->load();
    if (auto *data = qobject_cast<DataSettings *>(view->page(SettingsTab::data)))
        data->refresh();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    return view;
}

const gallery::Registration pages[] = {
    { "settings-general", [] { return tabPage(SettingsTab::general); }, 680 },
    { "settings-categories", [] { return tabPage(SettingsTab::categories); }, 680 },
    { "settings-projects", [] { return tabPage(SettingsTab::projects); }, 680 },
    { "settings-optimization", [] { return tabPage(SettingsTab::optimization); }, 680 },
    { "settings-permissions", [] { return tabPage(SettingsTab::permissions); }, 680 },
    { "settings-data", [] { return tabPage(SettingsTab::data); }, 680 },
    { "settings-about", [] { return tabPage(SettingsTab::about); }, 680 },
};

} // namespace
