#include "Tracking/SystemInspectors.h"

#include "Platform/Settings.h"

#include <QRegularExpression>

#include <cmath>

namespace pellmora {

namespace {

constexpr QChar unitSeparator(0x1f);
constexpr QChar recordSeparator(0x1e);
constexpr QChar groupSeparator(0x1d);

QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

// Fields of a bound are trimmed of spaces and tabs only; anything not a finite number reads as 0.
double boundField(const QString &field)
{
    qsizetype from = 0, to = field.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(field[from]))
        ++from;
    while (to > from && blank(field[to - 1]))
        --to;
    bool ok = false;
    const double value = QStringView(field).mid(from, to - from).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

} // namespace

// ---- Browser tables ----

const QHash<QString, BrowserInspector::Engine> &BrowserInspector::scriptable()
{
    static const QHash<QString, Engine> table = {
        {QStringLiteral("com.google.Chrome"), Engine::chromium},
        {QStringLiteral("com.google.Chrome.beta"), Engine::chromium},
        {QStringLiteral("com.google.Chrome.dev"), Engine::chromium},
        {QStringLiteral("com.google.Chrome.canary"), Engine::chromium},
        {QStringLiteral("org.chromium.Chromium"), Engine::chromium},
        {QStringLiteral("com.brave.Browser"), Engine::chromium},
        {QStringLiteral("com.brave.Browser.beta"), Engine::chromium},
        {QStringLiteral("com.microsoft.edgemac"), Engine::chromium},
        {QStringLiteral("com.microsoft.edgemac.Beta"), Engine::chromium},
        {QStringLiteral("com.vivaldi.Vivaldi"), Engine::chromium},
        {QStringLiteral("com.operasoftware.Opera"), Engine::chromium},
        {QStringLiteral("company.thebrowser.Browser"), Engine::arc},
        {QStringLiteral("com.apple.Safari"), Engine::safari},
        {QStringLiteral("com.apple.SafariTechnologyPreview"), Engine::safari},
    };
    return table;
}

const QSet<QString> &BrowserInspector::titleOnly()
{
    static const QSet<QString> table = {
        QStringLiteral("org.mozilla.firefox"), QStringLiteral("org.mozilla.firefoxdeveloperedition"),
        QStringLiteral("org.mozilla.nightly"), QStringLiteral("app.zen-browser.zen"),
        QStringLiteral("com.kagi.kagimacOS"), QStringLiteral("net.waterfox.waterfox"),
        QStringLiteral("com.openai.atlas"),
        // Browsers found only on Linux desktops.
        QStringLiteral("org.gnome.Epiphany"), QStringLiteral("io.gitlab.librewolf-community"),
        QStringLiteral("librewolf"), QStringLiteral("org.kde.falkon"), QStringLiteral("org.kde.konqueror"),
        QStringLiteral("org.qutebrowser.qutebrowser"), QStringLiteral("one.ablaze.floorp"),
    };
    return table;
}

bool BrowserInspector::isBrowser(const QString &bundleID)
{
    return scriptable().contains(bundleID) || titleOnly().contains(bundleID);
}

// ---- Script sources ----

QString BrowserInspector::activeTabSource(const QString &bundleID, Engine engine)
{
    QStringList body;
    switch (engine) {
    case Engine::chromium:
    case Engine::arc:
        body << QStringLiteral("set w to front window") << QStringLiteral("set m to \"normal\"")
             << QStringLiteral("try")
             << (engine == Engine::chromium ? blanks(4) + QStringLiteral("set m to (mode of w) as text")
                                            : blanks(4) + QStringLiteral("if incognito of w then set m to \"incognito\""))
             << QStringLiteral("end try") << QStringLiteral("set t to active tab of w")
             << QStringLiteral("return (URL of t) & (character id 31) & (title of t) & (character id 31) & m");
        break;
    case Engine::safari:
        body << QStringLiteral("set t to current tab of front window")
             << QStringLiteral("return (URL of t) & (character id 31) & (name of t) & (character id 31) & \"normal\"");
        break;
    }
    body[0] = blanks(8) + body[0];
    QStringList lines;
    lines << QStringLiteral("with timeout of 2 seconds")
          << blanks(4) + QStringLiteral("tell application id \"%1\"").arg(bundleID)
          << blanks(8) + QStringLiteral("if (count of windows) is 0 then return \"\"");
    lines << body;
    lines << blanks(4) + QStringLiteral("end tell") << QStringLiteral("end timeout");
    return lines.join(QLatin1Char('\n'));
}

QString BrowserInspector::windowsSource(const QString &bundleID, Engine engine)
{
    QString mode, tab, titleProperty;
    switch (engine) {
    case Engine::chromium:
        mode = QStringLiteral("set m to (mode of w) as text");
        tab = QStringLiteral("active tab of w");
        titleProperty = QStringLiteral("title");
        break;
    case Engine::arc:
        mode = QStringLiteral("if incognito of w then set m to \"incognito\"");
        tab = QStringLiteral("active tab of w");
        titleProperty = QStringLiteral("title");
        break;
    case Engine::safari:
        tab = QStringLiteral("current tab of w");
        titleProperty = QStringLiteral("name");
        break;
    }
    const std::pair<int, QString> lines[] = {
        {0, QStringLiteral("with timeout of 3 seconds")},
        {4, QStringLiteral("tell application id \"%1\"").arg(bundleID)},
        {8, QStringLiteral("set out to {}")},
        {8, QStringLiteral("repeat with w in windows")},
        {12, QStringLiteral("try")},
        {16, QStringLiteral("set b to {0, 0, 0, 0}")},
        {16, QStringLiteral("try")},
        {20, QStringLiteral("set b to bounds of w")},
        {16, QStringLiteral("end try")},
        {16, QStringLiteral("set m to \"normal\"")},
        {16, QStringLiteral("try")},
        {20, mode},
        {16, QStringLiteral("end try")},
        {16, QStringLiteral("set t to ") + tab},
        {16, QStringLiteral("set AppleScript's text item delimiters to (character id 29)")},
        {16, QStringLiteral("set allURLs to (URL of every tab of w) as text")},
        {16, QStringLiteral("set allTitles to (%1 of every tab of w) as text").arg(titleProperty)},
        {16, QStringLiteral("set fs to character id 31")},
        {16, QStringLiteral("set end of out to ((item 1 of b) as text) & fs & ((item 2 of b) as text) & fs & "
                            "((item 3 of b) as text) & fs & ((item 4 of b) as text) & fs & m & fs & (URL of t) & fs & "
                            "(%1 of t) & fs & allURLs & fs & allTitles")
                 .arg(titleProperty)},
        {12, QStringLiteral("end try")},
        {8, QStringLiteral("end repeat")},
        {8, QStringLiteral("set AppleScript's text item delimiters to (character id 30)")},
        {8, QStringLiteral("set joined to out as text")},
        {8, QStringLiteral("set AppleScript's text item delimiters to \"\"")},
        {8, QStringLiteral("return joined")},
        {4, QStringLiteral("end tell")},
        {0, QStringLiteral("end timeout")},
    };
    QStringList out;
    for (const auto &[indent, text] : lines)
        out << blanks(indent) + text;
    return out.join(QLatin1Char('\n'));
}

// ---- Answers ----

std::optional<BrowserTab> BrowserInspector::parseActiveTab(const QString &answer)
{
    const QStringList pieces = answer.split(unitSeparator);
    if (pieces.size() < 2)
        return std::nullopt;
    const QString mode = pieces.size() >= 3 ? pieces[2] : QStringLiteral("normal");
    // The Linux runner adds what it learned and the screen window the answer is about; it
    // answers "undetermined" for a window it cannot tell from a private one yet.
    const bool learned = pieces.size() >= 4 && pieces[3] == QLatin1String("learned");
    const quint32 window = pieces.size() >= 5 ? pieces[4].toUInt() : 0;
    if (mode == QLatin1String("undetermined"))
        return BrowserTab {QString(), QString(), true, true, false, window};
    // A window told from a private one before its page is known: its title alone.
    if (pieces[0].isEmpty() && learned)
        return BrowserTab {QString(), pieces[1], false, false, true, window};
    if (pieces[0].isEmpty())
        return std::nullopt;
    return BrowserTab {pieces[0], pieces[1], mode == QLatin1String("incognito"), false, learned, window};
}

QList<BrowserWindow> BrowserInspector::parseWindows(const QString &answer)
{
    QList<BrowserWindow> out;
    for (const QString &record : answer.split(recordSeparator)) {
        const QStringList f = record.split(unitSeparator);
        if (f.size() < 9)
            continue;
        const double left = boundField(f[0]), top = boundField(f[1]), right = boundField(f[2]),
                     bottom = boundField(f[3]);
        BrowserWindow w;
        w.isPrivate = f[4] == QLatin1String("incognito");
        w.bounds = QRectF(left, top, right - left, bottom - top);
        w.activeTab = BrowserTab{f[5], f[6], w.isPrivate};
        const QStringList urls = f[7].split(groupSeparator);
        const QStringList titles = f[8].split(groupSeparator);
        for (qsizetype i = 0; i < qMin(urls.size(), titles.size()); ++i)
            w.tabs << BrowserTab{urls[i], titles[i], w.isPrivate};
        out << w;
    }
    return out;
}

// ---- Inspector ----

BrowserInspector::BrowserInspector()
    : BrowserInspector(std::make_shared<LinuxScriptRunner>(
                           [](const QString &bundleID) { return BrowserConsent::decision(Settings::shared(), bundleID); },
                           [](const QString &bundleID) {
                               return LinuxScriptRunner::screenOf(bundleID, &BrowserInspector::stripBrowserName);
                           }),
                       &BrowserInspector::focusedWindowIsPrivate)
{
}


BrowserInspector::BrowserInspector(std::shared_ptr<ScriptRunner> runner, PrivateWindowCheck privateCheck, Clock clock)
    : m_runner(std::move(runner))
    , m_privateCheck(std::move(privateCheck))
    , m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

std::shared_ptr<const CompiledScript> BrowserInspector::script(const QString &bundleID, Engine engine)
{
    if (auto it = m_scripts.constFind(bundleID); it != m_scripts.constEnd())
        return *it;
    auto compiled = m_runner->compile(activeTabSource(bundleID, engine));
    if (compiled)
        m_scripts.insert(bundleID, compiled);
    return compiled;
}

std::shared_ptr<const CompiledScript> BrowserInspector::windowScript(const QString &bundleID, Engine engine)
{
    if (auto it = m_windowScripts.constFind(bundleID); it != m_windowScripts.constEnd())
        return *it;
    auto compiled = m_runner->compile(windowsSource(bundleID, engine));
    if (compiled)
        m_windowScripts.insert(bundleID, compiled);
    return compiled;
}

BrowserInspector::Ran BrowserInspector::run(const CompiledScript &compiled, const QString &bundleID)
{
    const auto now = m_clock();
    if (auto it = m_retryAfter.constFind(bundleID); it != m_retryAfter.constEnd() && *it > now)
        return {};
    const ScriptRunner::Outcome outcome = m_runner->run(compiled, bundleID);
    if (outcome.errorNumber != 0) {
        if (outcome.errorNumber == ScriptRunner::notAuthorized)
            m_retryAfter.insert(bundleID, now + refusalBackoff);
        return Ran{std::nullopt, outcome.errorNumber == ScriptRunner::notRunning};
    }
    if (!outcome.text || outcome.text->isEmpty())
        return {};
    return Ran{outcome.text, false};
}

std::optional<BrowserTab> BrowserInspector::privateTabIfPrivate(const QString &bundleID)
{
    if (m_privateCheck && m_privateCheck(bundleID))
        return BrowserTab{QString(), QString(), true};
    return std::nullopt;
}

std::optional<BrowserTab> BrowserInspector::activeTab(const QString &bundleID)
{
    const auto engine = scriptable().constFind(bundleID);
    if (engine == scriptable().constEnd())
        return titleOnly().contains(bundleID) ? privateTabIfPrivate(bundleID) : std::nullopt;
    const auto compiled = script(bundleID, *engine);
    // Asked even for a window whose title says it is private, so the runner sees every change
    // of the browser's files while its windows are in front.
    const Ran ran = compiled ? run(*compiled, bundleID) : Ran {};
    // A private window is never in the browser's session files, and its title must not pass
    // for another tab's.
    if (auto tab = privateTabIfPrivate(bundleID))
        return tab;
    if (!ran.text)
        return std::nullopt;
    return parseActiveTab(*ran.text);
}

std::optional<QList<BrowserWindow>> BrowserInspector::windows(const QString &bundleID)
{
    const auto engine = scriptable().constFind(bundleID);
    if (engine == scriptable().constEnd())
        return std::nullopt;
    const auto compiled = windowScript(bundleID, *engine);
    if (!compiled)
        return std::nullopt;
    const Ran ran = run(*compiled, bundleID);
    if (!ran.text)
        return std::nullopt;
    return parseWindows(*ran.text);
}

void BrowserInspector::notLooking()
{
    m_runner->notLooking();
}

QString BrowserInspector::stripBrowserName(const QString &title, const QString &appName)
{
    static const QStringList names = {
        QStringLiteral("Google Chrome"), QStringLiteral("Mozilla Firefox"), QStringLiteral("Firefox"),
        QStringLiteral("Brave"), QStringLiteral("Microsoft Edge"), QStringLiteral("Microsoft\u200b Edge"),
        QStringLiteral("Zen Browser"), QStringLiteral("Zen"), QStringLiteral("Chromium"), QStringLiteral("Vivaldi"),
        QStringLiteral("Opera"), QStringLiteral("Orion"), QStringLiteral("Safari"),
        // Linux browsers' own names.
        QStringLiteral("LibreWolf"), QStringLiteral("Falkon"), QStringLiteral("Konqueror"),
        QStringLiteral("qutebrowser"), QStringLiteral("Floorp"),
    };
    static const QString separators[] = {QStringLiteral(" - "), QStringLiteral(" \u2014 "), QStringLiteral(" \u2013 ")};
    for (const QString &separator : separators) {
        for (qsizetype i = -1; i < names.size(); ++i) {
            const QString &name = i < 0 ? appName : names[i];
            const QString needle = separator + name;
            const qsizetype at = title.lastIndexOf(needle);
            if (at < 0)
                continue;
            const QStringView rest = QStringView(title).mid(at + needle.size());
            if (rest.isEmpty() || rest.startsWith(u" - ") || rest.startsWith(u" \u2014 "))
                return title.left(at);
        }
    }
    return title;
}

bool BrowserInspector::isPrivateWindow(const QString &title, const WindowHints &hints)
{
    // Chromium browsers end the title with "(Incognito)" or "(Private)", Edge says "InPrivate",
    // Firefox appends "Private Browsing"; some builds also mark the window class.
    static const QRegularExpression marker(
        QStringLiteral("(private browsing|\\bincognito\\b|\\binprivate\\b|\\(private( with tor)?\\)\\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    if (marker.match(title).hasMatch())
        return true;
    for (const QString &cls : {hints.wmClass, hints.wmInstance})
        if (cls.contains(QLatin1String("incognito"), Qt::CaseInsensitive)
            || cls.contains(QLatin1String("private"), Qt::CaseInsensitive))
            return true;
    return false;
}

bool BrowserInspector::focusedWindowIsPrivate(const QString &bundleID)
{
    const auto active = WindowSystem::current().activeWindow();
    if (!active)
        return false;
    const auto identity = AppIdentityResolver::shared().forWindow(active->hints);
    if (!identity || identity->id != bundleID)
        return false;
    return isPrivateWindow(active->window.title, active->hints);
}

// ---- Window, idle and screen inspectors ----

std::optional<QString> WindowInspector::focusedWindowTitle(pid_t pid)
{
    return WindowSystem::current().focusedWindowTitle(pid);
}

double IdleDetector::secondsSinceLastInput()
{
    return WindowSystem::current().idleSeconds().value_or(0.0);
}

QList<ScreenWindow> ScreenInspector::visibleWindows()
{
    WindowSystem &ws = WindowSystem::current();
    return arrange(ws.windowsFrontToBack(), ws.displays());
}

QList<ScreenWindow> ScreenInspector::arrange(const QList<DesktopWindow> &windows, const QList<QRectF> &displays)
{
    QList<ScreenWindow> out;
    QList<bool> claimed(displays.size(), false);
    for (const DesktopWindow &w : windows) {
        if (!w.ordinary || w.pid <= 0)
            continue;
        if (w.opacity && !(*w.opacity > 0.1))
            continue;
        if (w.frame.width() < 200 || w.frame.height() < 150)
            continue;
        qsizetype best = -1;
        double bestArea = 0;
        for (qsizetype i = 0; i < displays.size(); ++i) {
            const QRectF overlap = w.frame.intersected(displays[i]);
            const double area = overlap.isEmpty() ? 0.0 : overlap.width() * overlap.height();
            if (area > bestArea) {
                bestArea = area;
                best = i;
            }
        }
        if (best < 0 || bestArea <= 0)
            continue;
        bool front = false;
        if (!claimed[best]) {
            const double displayArea = displays[best].width() * displays[best].height();
            if (bestArea >= 0.2 * displayArea) {
                front = true;
                claimed[best] = true;
            }
        }
        out << ScreenWindow{w.pid, w.frame, front};
    }
    return out;
}

} // namespace pellmora
