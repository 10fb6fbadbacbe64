#include "UI/ResourceLog/ResourceLogPage.h"

#include "Analytics/ReportStore.h"
#include "Platform/SessionEvents.h"

namespace pellmora {

ResourceLogView *makeResourceLogPage(ReportStore *store, std::function<void()> openSettings, Settings *settings,
                                     ResourceLogView::Environment environment, const ResourceLogPageHost &host)
{
    if (openSettings)
        environment.openSettings = std::move(openSettings);
    if (settings)
        environment.settings = settings;
    if (!environment.session)
        environment.session = &SessionEvents::shared();
    auto *view = new ResourceLogView(std::move(environment));
    auto follow = [view, store] {
        const DateInterval period = store->period();
        view->setRange({period.start.toDateTime(), period.end.toDateTime()}, store->title());
    };
    QObject::connect(store, &ReportStore::modeChanged, view, follow);
    QObject::connect(store, &ReportStore::anchorChanged, view, follow);
    follow();
    if (host.setToolbarItems)
        host.setToolbarItems(view->takeToolbarItems());
    if (host.onRefresh)
        host.onRefresh(view, [view] { view->reload(); });
    return view;
}

} // namespace pellmora
