#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace pellmora {

class Settings;

// Guesses the software project of the frontmost window from its title: the folder open in a code
// editor or the working directory shown in a terminal. Pure; safe on any thread.
namespace ProjectDetector {

std::optional<QString> detect(const QString &bundleID, const QString &appName, const QString &title);

// The title split at the first of " — ", " – ", " - " that divides it, parts trimmed and empty
// parts dropped; else the whole trimmed title.
QStringList segments(const QString &title);

// Application ids of terminals (whose titles show a working directory); also development in the
// categorizer's table.
const QSet<QString> &terminals();

} // namespace ProjectDetector

// Activity whose title, address or detected project contains `keyword` belongs to `project`
// (an empty project takes it out of any project).
struct ProjectRule {
    QUuid id;
    QString keyword;
    QString project;

    // A new rule with a fresh random id.
    static ProjectRule create(const QString &keyword, const QString &project);

    friend bool operator==(const ProjectRule &, const ProjectRule &) = default;
};

// A rule list prepared for many sessions: keywords trimmed and folded once, projects trimmed.
// Matching a text gives the set of rules it matches, so that a caller can ask once per distinct
// title, address or detected project and combine the answers per session. Immutable; safe to
// share between threads.
class ProjectRuleMatcher {
public:
    // Bit i (of word i / 64) set: rule i matches.
    using Matches = std::vector<quint64>;

    explicit ProjectRuleMatcher(const QList<ProjectRule> &rules);

    bool isEmpty() const { return m_rules.empty(); }
    // Words in a Matches.
    size_t words() const { return (m_rules.size() + 63) / 64; }

    // Appends to `out` the rules whose keyword the title contains, ignoring case and diacritics.
    void matchTitle(const QString &title, Matches &out) const;
    // Appends to `out` the rules whose keyword an address or a detected project contains,
    // ignoring case only.
    void matchOther(const QString &text, Matches &out) const;

    // The first rule set in any of the given sets (each `words()` long, or null) decides:
    // true and its project (none for an empty one) in `project`; false when none is set.
    bool decide(const quint64 *title, const quint64 *url, const quint64 *detected,
                std::optional<QString> &project) const;

    // What ProjectRules::resolve gives, with the keywords already folded.
    std::optional<QString> resolve(const QString &title, const std::optional<QString> &url,
                                   const std::optional<QString> &detected) const;

private:
    struct Rule {
        QString titleKeyword; // folded ignoring case and diacritics
        QString keyword;      // folded ignoring case
        std::optional<QString> project;
    };
    // Which keywords may start at a position of a folded text, by the low bytes of the position's
    // first two units, so that a text is walked once whatever the number of rules.
    struct StartFilter {
        std::vector<quint64> first;  // 256 rows of words(): keywords whose first unit has the byte
        std::vector<quint64> second; // likewise for the second unit; one-unit keywords in every row
        std::vector<quint64> single; // one-unit keywords, the only ones that fit at the last unit
        std::vector<quint64> empty;  // empty keywords, found in every text
    };
    StartFilter filter(QString Rule::*keyword) const;
    // Sets in `out` the rules whose keyword occurs in `text` (already folded).
    void search(const StartFilter &filter, QString Rule::*keyword, std::u16string_view text, quint64 *out) const;

    std::vector<Rule> m_rules;
    StartFilter m_titleFilter;
    StartFilter m_otherFilter;
};

// The user's ordered rule list, kept in the "projectRules" setting as UTF-8 JSON data.
class ProjectRules {
public:
    static ProjectRules &shared();
    // For tests and tools: rules kept in the given settings.
    explicit ProjectRules(Settings &settings);

    ProjectRules(const ProjectRules &) = delete;
    ProjectRules &operator=(const ProjectRules &) = delete;

    QList<ProjectRule> rules() const;
    // Replaces the list, stores it and posts activityDataDidChange.
    void setRules(const QList<ProjectRule> &rules);

    // Single changes applied to the list as it is stored now, so that two editors open at once
    // never write back each other's stale copies. Each stores and posts like setRules.
    void append(const ProjectRule &rule);
    // Removes every rule with the id; nothing is stored when there is none.
    void remove(const QUuid &id);
    // Moves the rules with these ids, keeping their relative order, to just before the rule
    // `before` (to the end when `before` is none, one of the moved, or no longer stored).
    // Unknown ids are skipped; nothing is stored when the order stays the same.
    void move(const QList<QUuid> &ids, const std::optional<QUuid> &before);

    // The first rule whose trimmed keyword occurs in the title (ignoring case and diacritics),
    // else in the address or the detected project (ignoring case) decides; with no match the
    // detected project stays.
    static std::optional<QString> resolve(const QList<ProjectRule> &rules, const QString &title,
                                          const std::optional<QString> &url,
                                          const std::optional<QString> &detected);

    // JSON array of {"id", "keyword", "project"}; none when any part is missing or malformed.
    static std::optional<QList<ProjectRule>> decode(const QByteArray &json);
    static QByteArray encode(const QList<ProjectRule> &rules);

    static constexpr const char *settingsKey = "projectRules";

private:
    static QList<ProjectRule> load(const QVariant &stored);
    // Applies `change` to the current list under the write lock; stores and posts when it
    // reports a change.
    void update(const std::function<bool(QList<ProjectRule> &)> &change);

    Settings &m_settings;
    // Guards m_rules; held only to copy or replace it.
    mutable std::mutex m_lock;
    // Keeps concurrent writers' stored values in the order of their changes.
    std::mutex m_writeLock;
    QList<ProjectRule> m_rules;
};

} // namespace pellmora
