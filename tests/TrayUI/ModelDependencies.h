#pragma once

#include "Analytics/SessionSource.h"
#include "App/AppModel.h"
#include "Storage/Database.h"

#include <QTimeZone>

#include <memory>
#include <optional>

namespace pellmora::test {

// The model's dependencies over a real database at a fixed `now`: a loop that is tracking,
// shows nothing live, ignores pausing and is always saving; reports by a UTC calendar. A test
// replaces what it drives itself.
inline AppModel::Dependencies modelDependencies(Database &database, Timestamp now)
{
    AppModel::Dependencies d;
    d.capture.trackingState = [] { return TrackingState::tracking; };
    d.capture.pausedUntil = [] { return std::optional<Timestamp>(); };
    d.capture.live = [] { return std::optional<LiveActivity>(); };
    d.capture.liveAlongside = [] { return QList<LiveActivity>(); };
    d.capture.pause = [](std::optional<Timestamp>) {};
    d.capture.accessibilityTrusted = [] { return true; };
    d.capture.now = [now] { return now; };
    d.capture.saving = [] { return true; };
    d.sessions = std::make_shared<DatabaseSessionSource>(database);
    d.reportEnvironment.now = [now] { return now; };
    d.reportEnvironment.calendar = [] { return Calendar(QTimeZone::utc(), Qt::Monday); };
    return d;
}

} // namespace pellmora::test
