#pragma once

#include "Core/Categorizer.h"
#include "Core/ProjectDetection.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace pellmora {

// How one build classifies sessions: copies of the user's categories and project rules taken
// once, then used without locks.
struct Classification {
    // The category of a piece of activity (the domain decides before the application).
    std::function<ActivityCategory(const QString &bundleID, const std::optional<QString> &domain)> category;
    // An application's own category, whatever sites were visited in it.
    std::function<ActivityCategory(const QString &bundleID)> appCategory;
    // The user's project rules, prepared once; a build asks them once per distinct title,
    // address and detected project. Never null.
    std::shared_ptr<const ProjectRuleMatcher> projectRules = std::make_shared<const ProjectRuleMatcher>(QList<ProjectRule> {});

    // The categorizer's snapshot, then a copy of the project rules, one after the other.
    static Classification current();
    // Classification by the given overrides and rules.
    static Classification from(const Categorizer::Snapshot &categories, const QList<ProjectRule> &rules);
};

} // namespace pellmora
