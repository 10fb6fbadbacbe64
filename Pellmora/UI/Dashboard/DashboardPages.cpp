// Which page each dashboard section shows. A section whose page is built adds its `case` here.
#include "UI/Dashboard/DashboardPage.h"

#include "UI/Kit/Components.h"
#include "UI/Dashboard/AppsView.h"
#include "UI/Dashboard/InsightPages.h"
#include "UI/Dashboard/WebsitesView.h"
#include "UI/Performance/PerformanceView.h"
#include "UI/ResourceLog/ResourceLogPage.h"

#include <QVBoxLayout>

namespace pellmora {

QWidget *placeholderDashboardPage(DashboardSection section)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("placeholderPage"));
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(new EmptyActivityView(sectionTitle(section),
                                            QCoreApplication::translate("pellmora::DashboardView",
                                                                        "This page is not available yet."),
                                            sectionSymbol(section)));
    layout->addStretch(1);
    return page;
}

QWidget *defaultDashboardPage(DashboardSection section, DashboardContext &context)
{
    // One case per section, kept apart so that pages landing at the same time do not collide.
    switch (section) {
    case DashboardSection::overview:
        return insightPage(section, context);

    case DashboardSection::timeline:
        return insightPage(section, context);

    case DashboardSection::apps:
        return new AppsView(context);

    case DashboardSection::websites:
        return new WebsitesView(context);

    case DashboardSection::youtube:
        return insightPage(section, context);

    case DashboardSection::projects:
        return insightPage(section, context);

    case DashboardSection::performance:
        return makePerformancePage(context.openSettings);

    case DashboardSection::resourceLog:
        return makeResourceLogPage(context.store, context.openSettings, context.settings, {},
                                   {context.setToolbarItems, context.onRefresh});
    }
    return placeholderDashboardPage(section);
}

} // namespace pellmora
