#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <optional>

namespace pellmora {

// The object path of this process's logind session: XDG_SESSION_ID, else by pid, else "auto".
QString logindSessionPath(const QDBusConnection &systemBus);

// Seconds since the user's last input as the session itself knows it: GNOME's idle monitor, else
// logind's idle hint. This is what counts under Wayland, where X sees only its own clients' input.
class SessionIdle {
public:
    static SessionIdle &shared();
    SessionIdle(const QDBusConnection &sessionBus, const QDBusConnection &systemBus);
    // None when neither answers.
    std::optional<double> seconds();

private:
    QDBusConnection m_session;
    QDBusConnection m_system;
    QString m_sessionPath;
};

// The session's lock, screensaver, sleep, wake and power-off, as signals on the object's thread
// (the GUI thread for the shared one). Handlers of willSleep and willPowerOff run before the
// computer goes: connect them directly (same thread) and do the work inside the handler.
class SessionEvents : public QObject {
    Q_OBJECT
public:
    // logind on the system bus and the screensaver on the session bus; first call on the GUI thread.
    static SessionEvents &shared();

    bool isLoginManagerAvailable() const { return m_loginManager; }
    bool isScreenSaverAvailable() const { return m_screenSaver; }
    bool isScreenLocked() const { return m_locked; }
    bool isScreenSaverActive() const { return m_saverActive; }
    // False while another user's session is in front (a user switch).
    bool isSessionActive() const { return m_sessionActive; }
    // Away: the screen is locked or the screensaver runs.
    bool isAway() const { return m_locked || m_saverActive; }

Q_SIGNALS:
    void screenLocked();
    void screenUnlocked();
    void screenSaverChanged(bool active);
    void willSleep();
    void didWake();
    void willPowerOff();
    void sessionActiveChanged(bool active);

protected:
    explicit SessionEvents(QObject *parent = nullptr);
    void setLocked(bool locked);
    void setScreenSaverActive(bool active);
    void setSessionActive(bool active);

    bool m_loginManager = false;
    bool m_screenSaver = false;
    bool m_locked = false;
    bool m_saverActive = false;
    bool m_sessionActive = true;
};

// systemd-logind and org.freedesktop.ScreenSaver. Signals are taken only from the connection that
// owns the service's name. Holds a delay inhibitor for sleep and shutdown while it can.
class LogindSessionEvents final : public SessionEvents {
    Q_OBJECT
public:
    LogindSessionEvents(const QDBusConnection &systemBus, const QDBusConnection &sessionBus,
                        QObject *parent = nullptr);

    bool holdsDelayLock() const { return m_delayLock.isValid(); }
    const QString &sessionPath() const { return m_sessionPath; }

private Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onPrepareForShutdown(bool start);
    void onLock();
    void onUnlock();
    void onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void onScreenSaverActiveChanged(bool active);

private:
    void takeDelayLock();
    void releaseDelayLock();

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_sessionPath;
    QDBusUnixFileDescriptor m_delayLock;
};

class FakeSessionEvents final : public SessionEvents {
    Q_OBJECT
public:
    explicit FakeSessionEvents(QObject *parent = nullptr);
    void lock() { setLocked(true); }
    void unlock() { setLocked(false); }
    void setScreenSaver(bool active) { setScreenSaverActive(active); }
    void sleep() { Q_EMIT willSleep(); }
    void wake() { Q_EMIT didWake(); }
    void powerOff() { Q_EMIT willPowerOff(); }
    void switchSession(bool active) { setSessionActive(active); }
};

} // namespace pellmora
