#include "Core/Permissions.h"

#include "Platform/AppIdentity.h"
#include "Platform/GnomeShellExtension.h"
#include "Platform/ScriptRunner.h"
#include "Platform/ShellReports.h"
#include "Platform/Settings.h"
#include "Tracking/SystemInspectors.h"

#include <QCollator>

#include <algorithm>
#include <mutex>
#include <optional>

namespace pellmora {

QList<BrowserApp> Permissions::installedScriptableBrowsers()
{
    QStringList ids = BrowserInspector::scriptable().keys();
    ids.sort(); // the table's own order is a hash's; keep ties stable across runs
    QList<BrowserApp> list;
    for (const QString &id : ids) {
        const AppIdentity identity = AppIdentityResolver::shared().forId(id);
        if (identity.desktopEntryPath.isEmpty())
            continue;
        QString name = identity.name;
        name.remove(QStringLiteral(".app"));
        list.push_back({ id, name });
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(),
                     [&](const BrowserApp &a, const BrowserApp &b) { return collator.compare(a.name, b.name) < 0; });
    return list;
}

AutomationStatus Permissions::automationStatus(const QString &bundleID, bool askIfNeeded)
{
    Settings &settings = Settings::shared();
    if (askIfNeeded)
        BrowserConsent::decide(settings, bundleID, true);
    return browserPermission({bundleID, QString()}, settings, BrowserProfiles::Environment::current()).status;
}

BrowserPermission Permissions::browserPermission(const BrowserApp &browser, const Settings &settings,
                                                 const BrowserProfiles::Environment &env)
{
    BrowserPermission p {browser, AutomationStatus::unknown, BrowserAccessProblem::none, false};
    // Safari and Arc have no Linux build; nothing could be read.
    if (BrowserProfiles::userDataDirs(browser.bundleID, env).isEmpty()) {
        p.status = AutomationStatus::notRunning;
        return p;
    }
    const std::optional<bool> decision = BrowserConsent::decision(settings, browser.bundleID);
    if (!decision) {
        p.status = AutomationStatus::notDetermined;
        return p;
    }
    if (!*decision) {
        p.status = AutomationStatus::denied;
        p.problem = BrowserAccessProblem::declined;
        return p;
    }
    p.allowed = true;
    bool running = false;
    for (const QString &dir : BrowserProfiles::userDataDirs(browser.bundleID, env))
        running = running || BrowserProfiles::isRunning(dir, env);
    if (!running) {
        p.status = AutomationStatus::notRunning;
        return p;
    }
    switch (BrowserProfiles::locate(browser.bundleID, env).problem) {
    case BrowserProfiles::Problem::none:
        p.status = AutomationStatus::granted;
        break;
    case BrowserProfiles::Problem::notFound:
        p.status = AutomationStatus::denied;
        p.problem = BrowserAccessProblem::notFound;
        break;
    case BrowserProfiles::Problem::noPermission:
        p.status = AutomationStatus::denied;
        p.problem = BrowserAccessProblem::noPermission;
        break;
    }
    return p;
}

AutomationStatus Permissions::status(int code)
{
    switch (code) {
    case 0: return AutomationStatus::granted;
    case ScriptRunner::notAuthorized: return AutomationStatus::denied;
    case -1744: return AutomationStatus::notDetermined;
    case ScriptRunner::notRunning: return AutomationStatus::notRunning;
    default: return AutomationStatus::unknown;
    }
}

namespace {

std::mutex routeMutex;
std::optional<AccessibilityRoute> route;

AccessibilityRoute readRoute()
{
    switch (GnomeShellExtension::state()) {
    case GnomeShellExtension::State::notInstalled: return AccessibilityRoute::gnomeExtension;
    case GnomeShellExtension::State::needsLogin: return AccessibilityRoute::gnomeExtensionAtLogin;
    case GnomeShellExtension::State::off: return AccessibilityRoute::gnomeExtensionOff;
    case GnomeShellExtension::State::notGnome:
    case GnomeShellExtension::State::working: break;
    }
    return AccessibilityRoute::granted;
}

} // namespace

AccessibilityRoute Permissions::accessibilityRoute()
{
    // The extension's reports say at once whether it runs: it may be switched off at any time.
    if (const ShellReports *reports = ShellWindowSystem::active(); reports && reports->shellName() == QLatin1String("org.gnome.Shell")) {
        if (reports->hasReports())
            return AccessibilityRoute::granted;
        if (reports->hasStopped())
            return AccessibilityRoute::gnomeExtensionOff;
    }
    std::lock_guard lock(routeMutex);
    if (!route)
        route = readRoute();
    return *route;
}

AccessibilityRoute Permissions::accessibilityRoute(bool windowsSeen)
{
    const AccessibilityRoute r = accessibilityRoute();
    return r == AccessibilityRoute::granted && !windowsSeen ? AccessibilityRoute::noWindowList : r;
}

bool Permissions::requestAccessibility(QString *error)
{
    const AccessibilityRoute before = accessibilityRoute();
    if (before != AccessibilityRoute::gnomeExtension && before != AccessibilityRoute::gnomeExtensionOff)
        return true;
    const std::optional<int> version = GnomeShellExtension::shellVersion();
    if (!version) {
        if (error)
            *error = QStringLiteral("The version of GNOME Shell could not be read");
        return false;
    }
    if (!GnomeShellExtension::install(*version, error))
        return false;
    std::lock_guard lock(routeMutex);
    // A shell that has it loaded starts it now; otherwise at the next login.
    route = before == AccessibilityRoute::gnomeExtensionOff ? AccessibilityRoute::granted : AccessibilityRoute::gnomeExtensionAtLogin;
    return true;
}

void Permissions::openPrivacyPane(const QString &)
{
}

} // namespace pellmora
