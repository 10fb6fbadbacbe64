#pragma once

#include "Core/Categorizer.h"
#include "Core/ProjectDetection.h"

#include <QList>

#include <functional>
#include <optional>

namespace pellmora {

// How one build classifies sessions: copies of the user's categories and project rules taken
// once, then used without locks.
struct Classification {
    // The category of a piece of activity (the domain decides before the application).
    std::function<ActivityCategory(const QString &bundleID, const std::optional<QString> &domain)> category;
    // An application's own category, whatever sites were visited in it.
    std::function<ActivityCategory(const QString &bundleID)> appCategory;
    // The project of a focus session after the user's rules.
    std::function<std::optional<QString>(const QString &title, const std::optional<QString> &url,
                                         const std::optional<QString> &detected)>
        project;
    // Whether project() does more than hand the detected project back (user rules to match), so
    // that a build had better remember its answers than ask again for a repeated title.
    bool projectWorthRemembering = true;

    // The categorizer's snapshot, then a copy of the project rules, one after the other.
    static Classification current();
    // Classification by the given overrides and rules.
    static Classification from(const Categorizer::Snapshot &categories, const QList<ProjectRule> &rules);
};

} // namespace pellmora
