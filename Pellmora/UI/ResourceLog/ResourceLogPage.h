#pragma once

#include "UI/ResourceLog/ResourceLogView.h"

namespace pellmora {

class ReportStore;

// The dashboard's "Resource Log" section: the page over a report store's period and title,
// following the store's mode and anchor. The dashboard's page factory calls it with its
// context's store, settings-opening action and settings:
//     return makeResourceLogPage(context.store, context.openSettings, context.settings);
ResourceLogView *makeResourceLogPage(ReportStore *store, std::function<void()> openSettings,
                                     Settings *settings = nullptr, ResourceLogView::Environment environment = {});

} // namespace pellmora
