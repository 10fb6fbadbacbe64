#pragma once

#include <QCoreApplication>
#include <QString>

#include <array>
#include <optional>

namespace pellmora {

// The dashboard's sections, in sidebar order. The raw value (the case name) is what the
// settings ("dashboardSection") and the application model's requested section hold.
enum class DashboardSection { overview, timeline, apps, websites, youtube, projects, performance, resourceLog };

namespace DashboardSections {

inline constexpr std::array<DashboardSection, 8> all { DashboardSection::overview, DashboardSection::timeline,
                                                       DashboardSection::apps,     DashboardSection::websites,
                                                       DashboardSection::youtube,  DashboardSection::projects,
                                                       DashboardSection::performance, DashboardSection::resourceLog };
// The sidebar's two groups.
inline constexpr std::array<DashboardSection, 6> insights { DashboardSection::overview, DashboardSection::timeline,
                                                            DashboardSection::apps,     DashboardSection::websites,
                                                            DashboardSection::youtube,  DashboardSection::projects };
inline constexpr std::array<DashboardSection, 2> computer { DashboardSection::performance,
                                                            DashboardSection::resourceLog };

inline QString insightsTitle() { return QCoreApplication::translate("pellmora::DashboardSection", "Insights"); }
inline QString computerTitle() { return QCoreApplication::translate("pellmora::DashboardSection", "Computer"); }

} // namespace DashboardSections

inline QString rawValue(DashboardSection section)
{
    switch (section) {
    case DashboardSection::overview: return QStringLiteral("overview");
    case DashboardSection::timeline: return QStringLiteral("timeline");
    case DashboardSection::apps: return QStringLiteral("apps");
    case DashboardSection::websites: return QStringLiteral("websites");
    case DashboardSection::youtube: return QStringLiteral("youtube");
    case DashboardSection::projects: return QStringLiteral("projects");
    case DashboardSection::performance: return QStringLiteral("performance");
    case DashboardSection::resourceLog: return QStringLiteral("resourceLog");
    }
    return {};
}

// Exactly one of the eight raw values, letter case included; anything else is no section.
inline std::optional<DashboardSection> dashboardSectionFromRaw(const QString &raw)
{
    for (DashboardSection s : DashboardSections::all)
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

inline QString sectionTitle(DashboardSection section)
{
    const char *text = "";
    switch (section) {
    case DashboardSection::overview: text = "Overview"; break;
    case DashboardSection::timeline: text = "Timeline"; break;
    case DashboardSection::apps: text = "Apps"; break;
    case DashboardSection::websites: text = "Websites"; break;
    case DashboardSection::youtube: text = "YouTube"; break;
    case DashboardSection::projects: text = "Projects"; break;
    case DashboardSection::performance: text = "Performance"; break;
    case DashboardSection::resourceLog: text = "Resource Log"; break;
    }
    return QCoreApplication::translate("pellmora::DashboardSection", text);
}

// The section's symbol name (UI/Kit/Symbol).
inline QString sectionSymbol(DashboardSection section)
{
    switch (section) {
    case DashboardSection::overview: return QStringLiteral("square.grid.2x2");
    case DashboardSection::timeline: return QStringLiteral("list.bullet.rectangle");
    case DashboardSection::apps: return QStringLiteral("macwindow");
    case DashboardSection::websites: return QStringLiteral("globe");
    case DashboardSection::youtube: return QStringLiteral("play.rectangle");
    case DashboardSection::projects: return QStringLiteral("folder");
    case DashboardSection::performance: return QStringLiteral("gauge.with.dots.needle.67percent");
    case DashboardSection::resourceLog: return QStringLiteral("chart.xyaxis.line");
    }
    return {};
}

} // namespace pellmora
