#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

namespace pellmora {

class ActivityTrayItem;
class AppDelegate;
class AppModel;
class SystemTrayItem;

// The program: settings registered first, the shared model, the delegate's launch sequence, the
// two tray items, then every background part.
class PellmoraApp : public QObject {
    Q_OBJECT
public:
    // Makes the delegate; reads and starts nothing.
    PellmoraApp();
    ~PellmoraApp() override;

    // Before the data files are opened: an installed copy first waits for its predecessor to
    // end, then the delegate's claim. False when this process is to end (status 0): the copy
    // that runs was asked to show itself, or another session's copy records into the data folder,
    // which the user has been told.
    bool claim(const QStringList &arguments);
    // The launch sequence after the claim: registers the settings, takes the shared model and
    // starts everything; false when this process is to end at once (the installed copy was
    // started).
    bool launch(const QStringList &arguments);

    AppModel &model() const { return *m_model; }
    ActivityTrayItem *activityItem() const { return m_activity.get(); }
    SystemTrayItem *systemItem() const { return m_system.get(); }

private:
    std::unique_ptr<AppDelegate> m_delegate;
    AppModel *m_model = nullptr;
    std::unique_ptr<ActivityTrayItem> m_activity;
    std::unique_ptr<SystemTrayItem> m_system;
};

} // namespace pellmora
