#include "Analytics/Classification.h"

#include <memory>

namespace pellmora {

Classification Classification::current()
{
    // One lock after the other, never both at once.
    const Categorizer::Snapshot categories = Categorizer::shared().snapshot();
    const QList<ProjectRule> rules = ProjectRules::shared().rules();
    return from(categories, rules);
}

Classification Classification::from(const Categorizer::Snapshot &categories, const QList<ProjectRule> &rules)
{
    auto snapshot = std::make_shared<const Categorizer::Snapshot>(categories);
    Classification c;
    c.category = [snapshot](const QString &bundleID, const std::optional<QString> &domain) {
        return snapshot->category(bundleID, domain);
    };
    c.appCategory = [snapshot](const QString &bundleID) {
        const auto it = snapshot->appOverrides.constFind(bundleID);
        if (it != snapshot->appOverrides.cend())
            return *it;
        return Categorizer::defaultCategory(bundleID).value_or(ActivityCategory::other);
    };
    c.projectRules = std::make_shared<const ProjectRuleMatcher>(rules);
    return c;
}

} // namespace pellmora
