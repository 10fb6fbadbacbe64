#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace pellmora {

class X11Connection;

// Whether the X server says an X window is covered whole by other windows (VisibilityNotify,
// fully obscured), followed on a connection of its own so the toolkit's event mask stays as it
// is. A window starts as not covered: X tells only changes, and each time the window is mapped.
// Without an X server nothing is ever covered. Main thread only.
class WindowCoverWatch : public QObject {
public:
    // `onChange` hears each change of isCovered().
    explicit WindowCoverWatch(std::function<void(bool covered)> onChange, QObject *parent = nullptr);
    ~WindowCoverWatch() override;

    // Follows this window from now on (0: none): once this returns, the server tells its changes
    // (a round trip). A window newly followed counts as not covered until X says otherwise.
    void watch(quint32 window);
    quint32 window() const { return m_window; }
    bool isCovered() const { return m_covered; }

private:
    void readEvents();
    void setCovered(bool covered);

    std::function<void(bool)> m_onChange;
    std::unique_ptr<X11Connection> m_connection;
    QSocketNotifier *m_notifier = nullptr;
    quint32 m_window = 0;
    bool m_covered = false;
};

} // namespace pellmora
