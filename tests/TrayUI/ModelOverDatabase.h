#pragma once

#include "Analytics/SessionSource.h"
#include "App/AppModel.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "Storage/Database.h"
#include "support/TestSupport.h"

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
    d.capture.nothingInFront = [] { return false; };
    d.capture.pause = [](std::optional<Timestamp>) {};
    d.capture.accessibilityTrusted = [] { return true; };
    d.capture.now = [now] { return now; };
    d.capture.saving = [] { return SavingState::saving; };
    d.sessions = std::make_shared<DatabaseSessionSource>(database);
    d.reportEnvironment.now = [now] { return now; };
    d.reportEnvironment.calendar = [] { return Calendar(QTimeZone::utc(), Qt::Monday); };
    return d;
}

// A model's database file and settings (the program's defaults) in a folder of the test's own,
// and the fixed `now` it is built at; the test builds `model` from the dependencies it needs.
struct ModelOverDatabase {
    TempFolder folder;
    Database database { folder.file(QStringLiteral("activity.sqlite")) };
    Settings settings { folder.file(QStringLiteral("Pellmora.conf")) };
    // Noon, so the sessions of a test lie inside today in any time zone of the calendar.
    const Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);
    std::unique_ptr<AppModel> model;

    ModelOverDatabase() { settings.registerDefaults(AppSettings::defaults()); }
};

} // namespace pellmora::test
