#pragma once

#include "Core/Models.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <mutex>
#include <optional>

namespace pellmora {

class Settings;

// Decides which category an application or website belongs to: the user's overrides for single
// applications and domains, then built-in tables. Categories are never stored with sessions, so a
// changed override re-colours all past activity at the next report build.
class Categorizer {
public:
    using CategoryMap = QHash<QString, ActivityCategory>;

    // Copies of the overrides taken under the lock; classification then runs without it.
    struct Snapshot {
        CategoryMap appOverrides;     // application id -> category
        CategoryMap domainOverrides;  // lower-case, trimmed domain -> category

        // Domain levels first (override, then built-in, per level), then the application's
        // override, its built-in category, and last `other`.
        ActivityCategory category(const QString &bundleID, const std::optional<QString> &domain) const;
    };

    // Reads "appCategoryOverrides" and "domainCategoryOverrides" of Settings::shared() once.
    static Categorizer &shared();
    // For tests and tools: overrides kept in the given settings.
    explicit Categorizer(Settings &settings);

    Categorizer(const Categorizer &) = delete;
    Categorizer &operator=(const Categorizer &) = delete;

    Snapshot snapshot() const;
    std::optional<ActivityCategory> appOverride(const QString &bundleID) const;

    // A category sets the override, none removes it. Both rewrite the stored map and post
    // activityDataDidChange, even when nothing changed. The domain is lower-cased and trimmed of
    // spaces and tabs; an empty domain changes nothing.
    void setCategoryForApp(std::optional<ActivityCategory> category, const QString &bundleID);
    void setCategoryForDomain(std::optional<ActivityCategory> category, const QString &domain);

    // The domain levels to try, most specific first: a.b.c.d:8080, a.b.c.d, b.c.d, c.d.
    static QStringList hierarchy(const QString &domain);
    // Built-in table, then the id prefix rules; none when neither knows the application.
    static std::optional<ActivityCategory> defaultCategory(const QString &bundleID);
    static const CategoryMap &defaultDomains();

    static constexpr const char *appOverridesKey = "appCategoryOverrides";
    static constexpr const char *domainOverridesKey = "domainCategoryOverrides";

    // A stored override map: a map of raw values (or JSON object text). Unknown raw values are
    // dropped; a map holding any value that is not text is ignored whole.
    static CategoryMap decodeOverrides(const QVariant &stored);
    static QVariantMap encodeOverrides(const CategoryMap &map);

private:
    void change(CategoryMap &map, const char *settingsKey, const QString &key,
                std::optional<ActivityCategory> category);

    Settings &m_settings;
    // Guards the maps; held only to copy or change them.
    mutable std::mutex m_lock;
    // Keeps concurrent setters' writes to the settings in the order of their changes.
    std::mutex m_writeLock;
    CategoryMap m_appOverrides;
    CategoryMap m_domainOverrides;
};

} // namespace pellmora
