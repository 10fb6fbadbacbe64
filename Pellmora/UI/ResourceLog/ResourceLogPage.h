#pragma once

#include "UI/ResourceLog/ResourceLogView.h"

namespace pellmora {

class ReportStore;

// What the window gives the page: a place in its toolbar for the Export menu and "Exporting…",
// and its refresh button's signal.
struct ResourceLogPageHost {
    std::function<void(QWidget *items)> setToolbarItems;
    std::function<void(QObject *receiver, std::function<void()> action)> onRefresh;
};

// The dashboard's "Resource Log" section: the page over a report store's period and title,
// following the store's mode and anchor, with its toolbar items in the window's toolbar and
// reloading on the window's refresh. The dashboard's page factory calls it with its context:
//     return makeResourceLogPage(context.store, context.openSettings, context.settings, {},
//                                {context.setToolbarItems, context.onRefresh});
ResourceLogView *makeResourceLogPage(ReportStore *store, std::function<void()> openSettings,
                                     Settings *settings = nullptr, ResourceLogView::Environment environment = {},
                                     const ResourceLogPageHost &host = {});

} // namespace pellmora
