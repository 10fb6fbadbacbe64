#pragma once

#include "UI/Dashboard/DashboardPage.h"

namespace pellmora {

// The dashboard pages of the overview, timeline, YouTube and projects sections, hosted through
// DashboardPage: each follows the dashboard store's reports and the thumbnails setting. None
// for another section.
QWidget *insightPage(DashboardSection section, DashboardContext &context);

} // namespace pellmora
