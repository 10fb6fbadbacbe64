#pragma once

#include "Platform/Workspace.h"

#include <QString>

#include <optional>

class QMenu;
class QWidget;

namespace pellmora {

struct PerformanceServices;

// The options menu of one application row: its usual tier, a temporary tier for a few hours,
// and, while it runs, Freeze Now, Move to Efficiency Cores and Quit. Every item acts through the
// optimizer; checks and disabled states are read from it when the menu is built.
namespace AppControlsMenu {

// Applications the optimizer never freezes or slows: the essentials and Pellmora itself.
bool isProtected(const QString &id);

// A new menu (the caller owns it; it deletes itself once closed when shown by `popup`).
QMenu *build(PerformanceServices &services, const QString &id, const QString &name,
             const std::optional<RunningApp> &running, QWidget *parent = nullptr);


} // namespace AppControlsMenu
} // namespace pellmora
