#pragma once

#include <QObject>

namespace pellmora {

// Application-wide notifications that cross subsystems.
class AppEvents : public QObject {
    Q_OBJECT
public:
    static AppEvents &shared();

    static constexpr const char *activityDataDidChangeName = "Pellmora.activityDataDidChange";
    static constexpr const char *openDashboardName = "Pellmora.openDashboard";

    // Safe from any thread; receivers connected with the default connection type run on
    // their own thread.
    void postActivityDataDidChange() { Q_EMIT activityDataDidChange(); }
    void postOpenDashboard() { Q_EMIT openDashboard(); }

Q_SIGNALS:
    void activityDataDidChange();
    void openDashboard();

private:
    AppEvents() = default;
};

} // namespace pellmora
