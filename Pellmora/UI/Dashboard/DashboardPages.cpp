// Which page each dashboard section shows, and what every report page shares.
#include "UI/Dashboard/DashboardPage.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "UI/Dashboard/AppsView.h"
#include "UI/Dashboard/OverviewView.h"
#include "UI/Dashboard/ProjectsView.h"
#include "UI/Dashboard/TimelineView.h"
#include "UI/Dashboard/WebsitesView.h"
#include "UI/Dashboard/YouTubeView.h"
#include "UI/Performance/PerformanceView.h"
#include "UI/ResourceLog/ResourceLogPage.h"

namespace pellmora {

DashboardPage::DashboardPage(DashboardContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
}

DashboardContext &DashboardPage::noContext()
{
    static DashboardContext none;
    return none;
}

void DashboardPage::followThumbnailsSetting(std::function<void(bool)> apply)
{
    Settings *settings = m_context.settings;
    if (!settings || !apply)
        return;
    const QString key = QString::fromLatin1(SettingsKey::showYouTubeThumbnails);
    apply(settings->boolean(key));
    // The setting may change on any thread; the page follows on its own.
    connect(settings, &Settings::changed, this, [this, settings, key, apply](const QString &changed) {
        if (changed == key)
            QMetaObject::invokeMethod(this, [settings, key, apply] { apply(settings->boolean(key)); }, Qt::QueuedConnection);
    });
}

QWidget *defaultDashboardPage(DashboardSection section, DashboardContext &context)
{
    switch (section) {
    case DashboardSection::overview:
        return new OverviewView(context);
    case DashboardSection::timeline:
        return new TimelineView(context);
    case DashboardSection::apps:
        return new AppsView(context);
    case DashboardSection::websites:
        return new WebsitesView(context);
    case DashboardSection::youtube:
        return new YouTubeView(context);
    case DashboardSection::projects:
        return new ProjectsView(context);
    case DashboardSection::performance:
        return makePerformancePage(context.openSettings);
    case DashboardSection::resourceLog:
        return makeResourceLogPage(context.store, context.openSettings, context.settings, {},
                                   {context.setToolbarItems, context.onRefresh});
    }
    return new OverviewView(context);
}

} // namespace pellmora
