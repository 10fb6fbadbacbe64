#pragma once

#include "Platform/Workspace.h"

#include <QByteArray>

#include <atomic>
#include <thread>

namespace pellmora {

class X11Connection;

// The workspace of an X display, watched on its own thread with its own connection: root
// PropertyNotify of _NET_ACTIVE_WINDOW and _NET_CLIENT_LIST, and a pidfd per application so a
// process that ends is noticed even before its windows go. Reconnects every 2 s when no server.
class X11Workspace : public Workspace {
    Q_OBJECT
public:
    // Empty display: $DISPLAY at construction.
    explicit X11Workspace(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11Workspace() override;

    // Ends the watcher thread; the last picture stays. A second call does nothing.
    void stopWatching();

private:
    void run();
    void wake();

    QByteArray m_display;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping = false;
    std::atomic<bool> m_ready = false;
    std::thread m_thread;
};

} // namespace pellmora
