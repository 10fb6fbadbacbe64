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
    // Registers the settings and takes the shared model; starts nothing.
    PellmoraApp();
    ~PellmoraApp() override;

    // The launch sequence; false when this process is to end at once (a second copy, or the
    // installed copy was started).
    bool launch(const QStringList &arguments);

    AppModel &model() const { return *m_model; }
    ActivityTrayItem *activityItem() const { return m_activity.get(); }
    SystemTrayItem *systemItem() const { return m_system.get(); }

private:
    std::unique_ptr<AppDelegate> m_delegate;
    AppModel *m_model;
    std::unique_ptr<ActivityTrayItem> m_activity;
    std::unique_ptr<SystemTrayItem> m_system;
};

} // namespace pellmora
