#include "Platform/ScriptRunner.h"

#include "Platform/AppIdentity.h"
#include "Platform/Settings.h"
#include "Platform/WindowSystem.h"

#include <chrono>

namespace pellmora {

namespace {

constexpr QChar unitSeparator(0x1f);
constexpr QChar recordSeparator(0x1e);
constexpr QChar groupSeparator(0x1d);

// A page's title may hold the answer format's separators; they become blanks.
QString field(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c == unitSeparator || c == recordSeparator || c == groupSeparator)
            c = QLatin1Char(' ');
    return out;
}

} // namespace

CompiledScript::Question CompiledScript::questionOf(const QString &source)
{
    if (source.contains(QLatin1String("repeat with w in windows")))
        return Question::windows;
    if (source.contains(QLatin1String("active tab of w")) || source.contains(QLatin1String("current tab of front window")))
        return Question::activeTab;
    return Question::other;
}

std::shared_ptr<ScriptRunner> ScriptRunner::platform()
{
    return std::make_shared<LinuxScriptRunner>();
}

LinuxScriptRunner::LinuxScriptRunner()
    : LinuxScriptRunner(
          [](const QString &bundleID) { return BrowserConsent::decision(Settings::shared(), bundleID); },
          [](const QString &bundleID) { return screenOf(bundleID, [](const QString &title, const QString &) { return title; }); })
{
}

LinuxScriptRunner::Screen LinuxScriptRunner::screenOf(
    const QString &bundleID, const std::function<QString(const QString &title, const QString &appName)> &clean)
{
    WindowSystem &ws = WindowSystem::current();
    const auto active = ws.activeWindow();
    if (!active)
        return {};
    const auto identity = AppIdentityResolver::shared().forWindow(active->hints);
    if (!identity || identity->id != bundleID)
        return {};
    int windows = 0;
    for (const DesktopWindow &w : ws.windowsFrontToBack())
        if (w.ordinary && w.pid == active->window.pid)
            ++windows;
    return Screen {clean(active->window.title, identity->name), windows};
}

LinuxScriptRunner::LinuxScriptRunner(Consent consent, FocusedTitle focusedTitle, BrowserProfiles::Environment env,
                                     Clock clock)
    : m_consent(std::move(consent))
    , m_focusedTitle(std::move(focusedTitle))
    , m_sessions(std::move(env))
    , m_clock(clock ? std::move(clock) : Clock([] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }))
{
}

std::optional<SessionTab> LinuxScriptRunner::frontTab(const QString &bundleID, const QList<SessionWindow> &windows)
{
    const Screen screen = m_focusedTitle ? m_focusedTitle(bundleID) : Screen {};
    const std::optional<QString> &focused = screen.title;
    if (const auto front = BrowserSessions::frontWindow(windows, focused))
        return front->tabs[*front->activeTab];

    // The browser keeps no titles for most pages: then the log's active window is in front,
    // unless the screen changed more recently than the log (a tab switch the browser has not
    // written yet), when the answer waits for the log rather than pair a title with the address
    // of the page before.
    if (windows.isEmpty() || !windows.first().activeTab)
        return std::nullopt;
    SessionTab tab = windows.first().tabs[*windows.first().activeTab];
    if (!tab.title.isEmpty())
        return std::nullopt; // titled, and not the page on screen
    // Private windows are never written and look like the others on screen: with more windows
    // on screen than the log knows, the focused one may be private.
    if (focused && (!screen.windows || *screen.windows > windows.size()))
        return std::nullopt;
    const double now = m_clock();
    Watch &watch = m_watch[bundleID];
    const QString logKey = QString::number(windows.first().id) + QLatin1Char(' ') + QString::number(tab.id)
        + QLatin1Char(' ') + tab.url;
    if (!watch.seen) {
        watch.seen = true;
        watch.title = focused;
        watch.logKey = logKey;
        watch.logChangedAt = now;
    }
    if (logKey != watch.logKey) {
        watch.logKey = logKey;
        watch.logChangedAt = now;
    }
    if (focused != watch.title) {
        watch.title = focused;
        watch.titleChangedAt = now;
    }
    if (watch.titleChangedAt > watch.logChangedAt && now - watch.titleChangedAt < settleSeconds)
        return std::nullopt;
    tab.title = focused.value_or(QString());
    return tab;
}

std::shared_ptr<const CompiledScript> LinuxScriptRunner::compile(const QString &source)
{
    return std::make_shared<const CompiledScript>(CompiledScript {source, CompiledScript::questionOf(source)});
}

QString LinuxScriptRunner::activeTabAnswer(const SessionWindow &window)
{
    if (!window.activeTab)
        return QString();
    const SessionTab &tab = window.tabs[*window.activeTab];
    return field(tab.url) + unitSeparator + field(tab.title) + unitSeparator + QStringLiteral("normal");
}

QString LinuxScriptRunner::windowsAnswer(const QList<SessionWindow> &windows)
{
    QStringList records;
    for (const SessionWindow &w : windows) {
        // A window without an active tab is one the browser's own answer would leave out.
        if (!w.activeTab)
            continue;
        const QRect b = w.bounds.value_or(QRect());
        const SessionTab &active = w.tabs[*w.activeTab];
        QStringList urls, titles;
        for (const SessionTab &t : w.tabs) {
            urls << field(t.url);
            titles << field(t.title);
        }
        QStringList f;
        f << QString::number(b.x()) << QString::number(b.y()) << QString::number(qint64(b.x()) + b.width())
          << QString::number(qint64(b.y()) + b.height()) << QStringLiteral("normal") << field(active.url)
          << field(active.title) << urls.join(groupSeparator) << titles.join(groupSeparator);
        records << f.join(unitSeparator);
    }
    return records.join(recordSeparator);
}

ScriptRunner::Outcome LinuxScriptRunner::run(const CompiledScript &script, const QString &bundleID)
{
    if (BrowserProfiles::userDataDirs(bundleID, {}).isEmpty() || script.question == CompiledScript::Question::other)
        return Outcome {std::nullopt, notRunning};
    const std::optional<bool> consent = m_consent ? m_consent(bundleID) : std::nullopt;
    if (!consent)
        return Outcome {std::nullopt, notDetermined};
    if (!*consent)
        return Outcome {std::nullopt, notAuthorized};
    const BrowserSessions::Answer answer = m_sessions.read(bundleID);
    if (answer.problem != BrowserProfiles::Problem::none)
        return Outcome {std::nullopt, noAnswer};
    if (script.question == CompiledScript::Question::windows)
        return Outcome {windowsAnswer(answer.windows), 0};
    const std::optional<SessionTab> tab = frontTab(bundleID, answer.windows);
    if (!tab || tab->url.isEmpty())
        return Outcome {QString(), 0};
    return Outcome {field(tab->url) + unitSeparator + field(tab->title) + unitSeparator + QStringLiteral("normal"), 0};
}

std::shared_ptr<const CompiledScript> FakeScriptRunner::compile(const QString &source)
{
    compiled << source;
    if (!compiles)
        return nullptr;
    return std::make_shared<const CompiledScript>(CompiledScript {source, CompiledScript::questionOf(source)});
}

ScriptRunner::Outcome FakeScriptRunner::run(const CompiledScript &, const QString &bundleID)
{
    ran << bundleID;
    QList<Outcome> &queue = answers[bundleID];
    if (queue.isEmpty())
        return Outcome {std::nullopt, notRunning};
    return queue.takeFirst();
}

} // namespace pellmora
