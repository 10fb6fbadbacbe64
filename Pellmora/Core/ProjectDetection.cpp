#include "Core/ProjectDetection.h"

#include "Core/TextTools.h"
#include "Platform/AppEvents.h"
#include "Platform/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVarLengthArray>

#include <bit>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

namespace pellmora {

namespace {

QSet<QString> setOf(std::initializer_list<const char16_t *> items)
{
    QSet<QString> set;
    set.reserve(qsizetype(items.size()));
    for (const char16_t *item : items)
        set.insert(QString::fromUtf16(item));
    return set;
}

const QSet<QString> &vscodeFamily()
{
    static const QSet<QString> set = setOf({
        u"com.microsoft.VSCode", u"com.microsoft.VSCodeInsiders", u"com.todesktop.230313mzl4w4u92",
        u"com.exafunction.windsurf", u"com.vscodium", u"com.visualstudio.code.oss",
    });
    return set;
}

const QSet<QString> &editorAppNames()
{
    static const QSet<QString> set = setOf({
        u"visual studio code", u"code", u"code - insiders", u"cursor", u"windsurf", u"vscodium",
        u"kiro", u"antigravity", u"trae",
    });
    return set;
}

const QSet<QString> &projectFirstApps()
{
    static const QSet<QString> set = setOf({
        u"com.apple.dt.Xcode", u"dev.zed.Zed", u"dev.zed.Zed-Preview", u"com.google.android.studio",
        u"com.panic.Nova",
    });
    return set;
}

const QSet<QString> &shells()
{
    static const QSet<QString> set = setOf({
        u"zsh", u"-zsh", u"bash", u"-bash", u"fish", u"-fish", u"sh", u"login",
    });
    return set;
}

QString loginName()
{
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// Never a project. "home" is where Linux keeps the users' folders.
const QSet<QString> &ignoredNames()
{
    static const QSet<QString> set = [] {
        QSet<QString> s = setOf({
            u"welcome", u"untitled", u"settings", u"get started", u"release notes", u"extensions",
            u"keyboard shortcuts", u"walkthrough", u"new tab", u"terminal", u"~", u"desktop",
            u"downloads", u"documents", u"library", u"tmp", u"users", u"applications", u"home",
        });
        const QString login = loginName().toLower();
        if (!login.isEmpty())
            s.insert(login);
        return s;
    }();
    return set;
}

// JetBrains IDEs: their own ids, and the desktop entries their launchers write on Linux.
bool isJetBrains(const QString &bundleID)
{
    return bundleID.startsWith(u"com.jetbrains.") || bundleID.startsWith(u"jetbrains-");
}

// The part after the last "/", trailing slashes ignored; "/" for a path of slashes only.
QString lastPathComponent(QStringView path)
{
    if (path.isEmpty())
        return QString();
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == u'/')
        --end;
    if (end == 0)
        return QStringLiteral("/");
    const QStringView trimmed = path.left(end);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1).toString();
}

bool looksLikeFileName(const QString &text)
{
    if (text.contains(u' '))
        return false;
    const QString component = lastPathComponent(text);
    const qsizetype dot = component.lastIndexOf(u'.');
    if (dot <= 0) // no dot, or a hidden file's leading dot
        return false;
    const qsizetype extension = text::characterCount(QStringView(component).mid(dot + 1));
    return extension > 0 && extension < 7;
}

std::optional<QString> sanitize(const QString &candidate)
{
    QString s = text::trimmedBlanks(candidate);
    if (const qsizetype bracket = s.indexOf(u" ["); bracket >= 0)
        s.truncate(bracket);
    for (QStringView suffix : {u" (Workspace)", u".xcodeproj", u".xcworkspace", u".code-workspace"}) {
        if (s.endsWith(suffix))
            s.chop(suffix.size());
    }
    s = text::trimmedBlanks(s);
    if (s.isEmpty() || text::characterCount(s) > 80 || ignoredNames().contains(s.toLower()))
        return std::nullopt;
    return s;
}

std::optional<QString> vscodeProject(const QString &title, const QString &appName)
{
    const QString app = appName.toLower();
    QStringList kept;
    for (const QString &segment : ProjectDetector::segments(title)) {
        const QString lower = segment.toLower();
        if (lower == app || editorAppNames().contains(lower)
            || lower.startsWith(u"[extension development host]"))
            continue;
        kept.append(segment);
    }
    if (kept.isEmpty())
        return std::nullopt;
    if (kept.size() >= 2)
        return kept[1];
    if (looksLikeFileName(kept[0]))
        return std::nullopt;
    return kept[0];
}

// Paths in a terminal title: "~" or "/" and what follows up to white space, ":", a dash
// separator, "|" or a parenthesis.
bool endsPath(QChar c)
{
    switch (c.unicode()) {
    case u':': case u'\u2014': case u'\u2013': case u'|': case u'(': case u')':
    case u'\t': case u'\n': case u'\f': case u'\r':
        return true;
    default:
        return c.category() == QChar::Separator_Space || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph;
    }
}

std::optional<QString> terminalProject(const QString &title)
{
    QStringView lastPath;
    for (qsizetype i = 0; i < title.size();) {
        if (title[i] != u'~' && title[i] != u'/') {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < title.size() && !endsPath(title[end]))
            ++end;
        const QStringView match = QStringView(title).mid(i, end - i);
        if (match.contains(u'/'))
            lastPath = match;
        i = end;
    }
    if (!lastPath.isEmpty()) {
        if (lastPath.endsWith(u'/'))
            lastPath.chop(1);
        const QString component = lastPathComponent(lastPath);
        if (!component.isEmpty() && component != u"~" && component != u"/")
            return component;
    }
    const QStringList parts = ProjectDetector::segments(title);
    if (parts.size() >= 2 && shells().contains(parts[1].toLower()))
        return parts[0];
    return std::nullopt;
}

} // namespace

// ---- ProjectDetector -------------------------------------------------------------------------

namespace ProjectDetector {

const QSet<QString> &terminals()
{
    // The well-known terminals, then terminals found only on Linux desktops.
    static const QSet<QString> set = setOf({
        u"com.apple.Terminal", u"com.googlecode.iterm2", u"dev.warp.Warp-Stable", u"io.alacritty",
        u"com.mitchellh.ghostty", u"net.kovidgoyal.kitty", u"com.github.wez.wezterm",
        u"org.gnome.Terminal", u"org.gnome.Console", u"org.gnome.Ptyxis", u"org.kde.konsole",
        u"org.kde.yakuake", u"xfce4-terminal", u"org.xfce.terminal", u"kitty", u"xterm",
        u"uxterm", u"foot", u"footclient", u"terminator", u"com.gexperts.Tilix",
        u"org.wezfurlong.wezterm", u"mate-terminal", u"lxterminal", u"qterminal",
        u"io.elementary.terminal", u"com.raggesilver.BlackBox", u"guake", u"rxvt-unicode",
    });
    return set;
}

QStringList segments(const QString &title)
{
    for (QStringView separator : {u" \u2014 ", u" \u2013 ", u" - "}) {
        if (!title.contains(separator))
            continue;
        QStringList parts;
        for (QStringView part : QStringView(title).split(separator)) {
            QString trimmed = text::trimmedBlanks(part);
            if (!trimmed.isEmpty())
                parts.append(std::move(trimmed));
        }
        if (parts.size() > 1)
            return parts;
    }
    return {text::trimmedBlanks(title)};
}

std::optional<QString> detect(const QString &bundleID, const QString &appName, const QString &title)
{
    if (title.isEmpty())
        return std::nullopt;
    std::optional<QString> candidate;
    if (vscodeFamily().contains(bundleID) || editorAppNames().contains(appName.toLower())) {
        candidate = vscodeProject(title, appName);
    } else if (projectFirstApps().contains(bundleID) || isJetBrains(bundleID)) {
        candidate = segments(title).constFirst();
    } else if (bundleID.startsWith(u"com.sublimetext.")) {
        const qsizetype close = title.lastIndexOf(u')');
        const qsizetype open = close > 0 ? title.lastIndexOf(u'(', close - 1) : -1;
        if (open >= 0)
            candidate = title.mid(open + 1, close - open - 1);
    } else if (terminals().contains(bundleID)) {
        candidate = terminalProject(title);
    }
    if (!candidate)
        return std::nullopt;
    return sanitize(*candidate);
}

} // namespace ProjectDetector

// ---- Project rules ---------------------------------------------------------------------------

namespace {

bool isCombining(QChar c)
{
    const auto cat = c.category();
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining
        || cat == QChar::Mark_Enclosing;
}

// Case folded, decomposed: equal texts under canonical equivalence fold alike.
QString foldCase(const QString &s)
{
    // ASCII text is decomposed already and has no diacritics to drop.
    if (text::isAscii(s))
        return s.toCaseFolded();
    return s.normalized(QString::NormalizationForm_D).toCaseFolded();
}

// Case folded with the accents removed, so "CAFE" and "café" fold alike.
QString foldCaseAndDiacritics(const QString &s)
{
    if (text::isAscii(s))
        return s.toCaseFolded();
    const QString decomposed = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.toCaseFolded();
}

// What foldCaseAndDiacritics gives for one character, for the characters below U+0370 (Latin,
// their accents) and general punctuation, each one's units or none when the character cannot fold
// on its own. A character folds on its own when its decomposition is base characters followed by
// non-spacing marks only: the marks go, so reordering them cannot change what stays.
class SimpleFolds {
public:
    SimpleFolds()
    {
        for (char16_t c = 0; c < 0x370; ++c)
            m_low[c] = fold(c);
        for (char16_t c = 0x2000; c < 0x2070; ++c)
            m_punctuation[c - 0x2000] = fold(c);
    }

    // False when some character of `s` is not one of the table's.
    template <class Out>
    bool fold(QStringView s, Out &out) const
    {
        out.resize(s.size() * 3);
        char16_t *to = out.data();
        for (const QChar c : s) {
            const char16_t u = c.unicode();
            if (u < 0x80) { // ASCII only changes case
                *to++ = u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
                continue;
            }
            const Units *units = u < 0x370 ? &m_low[u]
                : u >= 0x2000 && u < 0x2070 ? &m_punctuation[u - 0x2000]
                                            : nullptr;
            if (!units || units->size < 0)
                return false;
            // Always three units copied, `size` of them kept.
            to[0] = units->units[0];
            to[1] = units->units[1];
            to[2] = units->units[2];
            to += units->size;
        }
        out.resize(to - out.data());
        return true;
    }

private:
    struct Units {
        char16_t units[3] {};
        qsizetype size = -1; // -1: folds only with its neighbours
    };

    static Units fold(char16_t c)
    {
        Units units;
        const QString decomposed = QString(QChar(c)).normalized(QString::NormalizationForm_D);
        for (const QChar d : decomposed) {
            if (d.combiningClass() != 0 && d.category() != QChar::Mark_NonSpacing)
                return units;
        }
        QString out;
        for (const QChar d : decomposed) {
            if (d.category() != QChar::Mark_NonSpacing)
                out.append(d);
        }
        out = out.toCaseFolded();
        if (out.size() > 3)
            return units;
        std::copy(out.utf16(), out.utf16() + out.size(), units.units);
        units.size = out.size();
        return units;
    }

    Units m_low[0x370];
    Units m_punctuation[0x70];
};

// A substring search on folded texts that matches whole characters only: "cafe" is not found in
// "café", whose "e" carries an accent.
bool containsWholeCharacters(const QString &haystack, const QString &needle)
{
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) {
        const qsizetype end = at + needle.size();
        if (end >= haystack.size() || !isCombining(haystack[end]))
            return true;
    }
    return false;
}

bool isUuidText(const QString &s)
{
    if (s.size() != 36)
        return false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

ProjectRule ProjectRule::create(const QString &keyword, const QString &project)
{
    return ProjectRule{QUuid::createUuid(), keyword, project};
}

ProjectRules &ProjectRules::shared()
{
    static ProjectRules *instance = new ProjectRules(Settings::shared());
    return *instance;
}

ProjectRules::ProjectRules(Settings &settings)
    : m_settings(settings)
    , m_rules(load(settings.value(QString::fromLatin1(settingsKey))))
{
}

QList<ProjectRule> ProjectRules::load(const QVariant &stored)
{
    QByteArray json;
    switch (stored.typeId()) {
    case QMetaType::QByteArray:
        json = stored.toByteArray();
        break;
    case QMetaType::QString: // the settings file is text; a hand-edited value arrives as such
        json = stored.toString().toUtf8();
        break;
    default:
        return {};
    }
    return decode(json).value_or(QList<ProjectRule>());
}

std::optional<QList<ProjectRule>> ProjectRules::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<ProjectRule> rules;
    for (const QJsonValue &value : doc.array()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue keyword = object.value(QLatin1String("keyword"));
        const QJsonValue project = object.value(QLatin1String("project"));
        if (!id.isString() || !keyword.isString() || !project.isString() || !isUuidText(id.toString()))
            return std::nullopt;
        rules.append({QUuid::fromString(id.toString()), keyword.toString(), project.toString()});
    }
    return rules;
}

QByteArray ProjectRules::encode(const QList<ProjectRule> &rules)
{
    QJsonArray array;
    for (const ProjectRule &rule : rules) {
        array.append(QJsonObject{
            {QLatin1String("id"), rule.id.toString(QUuid::WithoutBraces).toUpper()},
            {QLatin1String("keyword"), rule.keyword},
            {QLatin1String("project"), rule.project},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<ProjectRule> ProjectRules::rules() const
{
    std::lock_guard lock(m_lock);
    return m_rules;
}

void ProjectRules::setRules(const QList<ProjectRule> &rules)
{
    update([&](QList<ProjectRule> &current) {
        current = rules;
        return true;
    });
}

void ProjectRules::update(const std::function<bool(QList<ProjectRule> &)> &change)
{
    {
        std::lock_guard write(m_writeLock);
        QList<ProjectRule> rules = this->rules();
        if (!change(rules))
            return;
        {
            std::lock_guard lock(m_lock);
            m_rules = rules;
        }
        // Stored outside the list lock, so a reader woken by the settings' change signal can copy
        // the rules at once.
        m_settings.setValue(QString::fromLatin1(settingsKey), encode(rules));
    }
    AppEvents::shared().postActivityDataDidChange();
}

void ProjectRules::append(const ProjectRule &rule)
{
    update([&](QList<ProjectRule> &rules) {
        rules.append(rule);
        return true;
    });
}

void ProjectRules::remove(const QUuid &id)
{
    update([&](QList<ProjectRule> &rules) {
        return rules.removeIf([&](const ProjectRule &r) { return r.id == id; }) > 0;
    });
}

void ProjectRules::move(const QList<QUuid> &ids, const std::optional<QUuid> &before)
{
    update([&](QList<ProjectRule> &rules) {
        QList<ProjectRule> moved, rest;
        for (const ProjectRule &r : rules)
            (ids.contains(r.id) ? moved : rest).append(r);
        if (moved.isEmpty())
            return false;
        qsizetype at = rest.size();
        if (before) {
            for (qsizetype i = 0; i < rest.size(); ++i) {
                if (rest[i].id == *before) {
                    at = i;
                    break;
                }
            }
        }
        QList<ProjectRule> result = rest.mid(0, at);
        result.append(moved);
        result.append(rest.mid(at));
        if (result == rules)
            return false;
        rules = result;
        return true;
    });
}

ProjectRuleMatcher::ProjectRuleMatcher(const QList<ProjectRule> &rules)
{
    m_rules.reserve(size_t(rules.size()));
    for (const ProjectRule &rule : rules) {
        const QString keyword = text::trimmedBlanks(rule.keyword);
        if (keyword.isEmpty())
            continue;
        QString project = text::trimmedBlanks(rule.project);
        m_rules.push_back(Rule { foldCaseAndDiacritics(keyword), foldCase(keyword),
                                 project.isEmpty() ? std::nullopt : std::optional<QString>(std::move(project)) });
    }
    m_titleFilter = filter(&Rule::titleKeyword);
    m_otherFilter = filter(&Rule::keyword);
}

ProjectRuleMatcher::StartFilter ProjectRuleMatcher::filter(QString Rule::*keyword) const
{
    const size_t n = words();
    StartFilter f;
    f.first.assign(256 * n, 0);
    f.second.assign(256 * n, 0);
    f.single.assign(n, 0);
    f.empty.assign(n, 0);
    for (size_t i = 0; i < m_rules.size(); ++i) {
        const QString &k = m_rules[i].*keyword;
        const size_t word = i / 64;
        const quint64 bit = quint64(1) << (i % 64);
        if (k.isEmpty()) {
            f.empty[word] |= bit;
            continue;
        }
        f.first[(k[0].unicode() & 0xff) * n + word] |= bit;
        if (k.size() == 1) {
            f.single[word] |= bit;
            for (size_t b = 0; b < 256; ++b)
                f.second[b * n + word] |= bit;
        } else {
            f.second[(k[1].unicode() & 0xff) * n + word] |= bit;
        }
    }
    return f;
}

void ProjectRuleMatcher::search(const StartFilter &filter, QString Rule::*keyword, std::u16string_view text,
                                quint64 *out) const
{
    const size_t n = words();
    for (size_t w = 0; w < n; ++w)
        out[w] |= filter.empty[w];
    const size_t size = text.size();
    const char16_t *units = text.data();
    // Whether rule i's keyword starts at `at`: the last unit first, as keywords often share a start.
    const auto found = [&](size_t i, size_t at) {
        const QString &k = m_rules[i].*keyword;
        const size_t length = size_t(k.size());
        const auto *key = reinterpret_cast<const char16_t *>(k.constData());
        return at + length <= size && units[at + length - 1] == key[length - 1]
            && std::char_traits<char16_t>::compare(units + at, key, length) == 0;
    };
    if (n == 1) {
        // Up to 64 rules, the usual case: one word per position.
        const quint64 *first = filter.first.data();
        const quint64 *second = filter.second.data();
        quint64 matched = *out;
        const auto look = [&](size_t at, quint64 candidates) {
            for (candidates &= ~matched; candidates; candidates &= candidates - 1) {
                if (found(size_t(std::countr_zero(candidates)), at))
                    matched |= candidates & -candidates;
            }
        };
        if (size > 0) {
            for (size_t at = 0; at + 1 < size; ++at) {
                const quint64 candidates = first[units[at] & 0xff] & second[units[at + 1] & 0xff];
                if (candidates)
                    look(at, candidates);
            }
            look(size - 1, first[units[size - 1] & 0xff] & filter.single[0]);
        }
        *out = matched;
        return;
    }
    for (size_t at = 0; at < size; ++at) {
        const quint64 *first = &filter.first[(units[at] & 0xff) * n];
        const quint64 *second = at + 1 < size ? &filter.second[(units[at + 1] & 0xff) * n] : filter.single.data();
        for (size_t w = 0; w < n; ++w) {
            // Rules already found need no second look.
            for (quint64 candidates = first[w] & second[w] & ~out[w]; candidates; candidates &= candidates - 1) {
                if (found(w * 64 + size_t(std::countr_zero(candidates)), at))
                    out[w] |= candidates & -candidates;
            }
        }
    }
}

void ProjectRuleMatcher::matchTitle(const QString &title, Matches &out) const
{
    const size_t at = out.size();
    out.resize(at + words(), 0);
    if (m_rules.empty())
        return;
    // Most titles are folded character by character in place; the others as a whole.
    static const SimpleFolds simple;
    QVarLengthArray<char16_t, 256> units;
    QString whole;
    QStringView folded;
    if (simple.fold(title, units)) {
        folded = QStringView(units.constData(), units.size());
    } else {
        whole = foldCaseAndDiacritics(title);
        folded = whole;
    }
    // A plain search of code units.
    search(m_titleFilter, &Rule::titleKeyword, std::u16string_view(folded.utf16(), size_t(folded.size())),
           out.data() + at);
}

void ProjectRuleMatcher::matchOther(const QString &text, Matches &out) const
{
    const size_t at = out.size();
    out.resize(at + words(), 0);
    if (m_rules.empty())
        return;
    // Addresses are mostly ASCII: folded in place, and without marks every match is whole.
    QVarLengthArray<char16_t, 256> ascii(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            ascii.clear();
            break;
        }
        ascii[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
    if (ascii.size() == text.size()) {
        search(m_otherFilter, &Rule::keyword, std::u16string_view(ascii.constData(), size_t(ascii.size())),
               out.data() + at);
        return;
    }
    const QString folded = foldCase(text);
    for (size_t i = 0; i < m_rules.size(); ++i) {
        if (containsWholeCharacters(folded, m_rules[i].keyword))
            out[at + i / 64] |= quint64(1) << (i % 64);
    }
}

bool ProjectRuleMatcher::decide(const quint64 *title, const quint64 *url, const quint64 *detected,
                                std::optional<QString> &project) const
{
    for (size_t w = 0; w < words(); ++w) {
        const quint64 bits = (title ? title[w] : 0) | (url ? url[w] : 0) | (detected ? detected[w] : 0);
        if (bits == 0)
            continue;
        project = m_rules[w * 64 + size_t(std::countr_zero(bits))].project;
        return true;
    }
    return false;
}

std::optional<QString> ProjectRuleMatcher::resolve(const QString &title, const std::optional<QString> &url,
                                                   const std::optional<QString> &detected) const
{
    if (m_rules.empty())
        return detected;
    Matches matches;
    matches.reserve(3 * words());
    matchTitle(title, matches);
    if (url)
        matchOther(*url, matches);
    if (detected)
        matchOther(*detected, matches);
    const quint64 *base = matches.data();
    const quint64 *urlMatches = url ? base + words() : nullptr;
    const quint64 *detectedMatches = detected ? base + (url ? 2 : 1) * words() : nullptr;
    std::optional<QString> project;
    if (decide(base, urlMatches, detectedMatches, project))
        return project;
    return detected;
}

std::optional<QString> ProjectRules::resolve(const QList<ProjectRule> &rules, const QString &title,
                                             const std::optional<QString> &url,
                                             const std::optional<QString> &detected)
{
    return ProjectRuleMatcher(rules).resolve(title, url, detected);
}

} // namespace pellmora
