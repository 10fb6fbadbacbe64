#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace pellmora {

// A logind inhibitor lock.
struct Inhibitor {
    QString what; // colon-separated: "sleep", "idle", "shutdown", ...
    QString who;
    QString why;
    QString mode; // "block" or "delay"
    uint uid = 0;
    uint pid = 0;
    QString appId {}; // the desktop-entry id, when the source names the application instead of a pid
    // The name the application gave when it asked (KDE Plasma lists no pid and no entry).
    QString appName {};
    // The desktop says only that some application asked the session not to go idle, not which.
    bool anyApplication = false;
    bool operator==(const Inhibitor &) const = default;
};

class InhibitorSource {
public:
    virtual ~InhibitorSource() = default;
    // None when logind does not answer.
    virtual std::optional<QList<Inhibitor>> list() = 0;
    // The bus says `service` has an owner now: a source that found it absent asks it again at its
    // next list() rather than after its wait.
    virtual void serviceAppeared(const QString &service) { Q_UNUSED(service); }
    // This session's sources. The session bus's services that may be absent are watched for on
    // the window thread (a wake-up only when one comes or goes), so one found absent is asked
    // again only when it comes, or after watchedRecheck should a change go unseen.
    static std::shared_ptr<InhibitorSource> platform();
    static constexpr std::chrono::milliseconds watchedRecheck {600'000};
    // Tells `source` whenever one of the session services the sources ask gets an owner on `bus`,
    // from a watcher on the window thread (owned by the application). False without one.
    static bool tellWhenServicesCome(const QDBusConnection &bus, const std::weak_ptr<InhibitorSource> &source);
};

// org.freedesktop.login1.Manager.ListInhibitors on the system bus (or the bus given).
class LogindInhibitors final : public InhibitorSource {
public:
    static constexpr int callTimeoutMs = 500;
    LogindInhibitors();
    explicit LogindInhibitors(const QDBusConnection &bus);
    std::optional<QList<Inhibitor>> list() override;

private:
    QDBusConnection m_bus;
};

// GNOME's session manager, where applications (through the portal or directly) ask not to be
// idled or suspended: flags 8 (idle) read as "idle", 4 (suspend) as "sleep", all blocking.
class GnomeSessionInhibitors final : public InhibitorSource {
public:
    static constexpr int callTimeoutMs = 300;
    // Once the bus says no session manager runs (most desktops but GNOME), it is asked again
    // only this much later, not at every look for video every few seconds.
    static constexpr std::chrono::milliseconds absentRecheck {30'000};
    explicit GnomeSessionInhibitors(const QDBusConnection &sessionBus,
        std::chrono::milliseconds recheck = absentRecheck);
    void serviceAppeared(const QString &service) override;
    std::optional<QList<Inhibitor>> list() override;

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_recheck;
    std::atomic<int64_t> m_askAgainAt {0}; // steady clock, nanoseconds; 0 while the manager may be there
};

// KDE Plasma's power management, where applications' inhibitions land (ScreenSaver.Inhibit keeps
// the screen on, PowerManagement.Inhibit keeps the computer awake, the portal asks for either):
// its inhibitions by the name each application gave, as blocking "idle" (screen) or "sleep"
// locks. Plasma's list says what each blocks where it has the ActiveInhibitions property; the
// older plain list does not, and only whether any keeps the screen on (HasInhibition): when that
// does not tell which ones, each counts as "sleep" and one "idle" lock of no known application
// (anyApplication) stands for the screen.
// Like GNOME's session manager, a service the bus says is not there is asked again only
// GnomeSessionInhibitors::absentRecheck later.
class PlasmaInhibitors final : public InhibitorSource {
public:
    static constexpr int callTimeoutMs = 300;
    // Plasma's policies (HasInhibition's argument).
    static constexpr uint interruptSession = 1;     // suspend
    static constexpr uint changeScreenSettings = 4; // dim or turn off the screen
    explicit PlasmaInhibitors(const QDBusConnection &sessionBus,
        std::chrono::milliseconds recheck = GnomeSessionInhibitors::absentRecheck);
    void serviceAppeared(const QString &service) override;
    std::optional<QList<Inhibitor>> list() override;

    struct Listed {
        QString name;
        QString reason;
    };
    // The plain list read with the answers of HasInhibition for the screen and for suspend
    // (none when Plasma did not answer).
    static QList<Inhibitor> fromPlainList(const QList<Listed> &listed, std::optional<bool> screen, std::optional<bool> suspend);

private:
    std::optional<bool> hasInhibition(uint policies);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_recheck;
    std::atomic<int64_t> m_askAgainAt {0}; // steady clock, nanoseconds; 0 while the service may be there
    std::atomic<bool> m_noTypedList {false}; // Plasma answered without ActiveInhibitions
};

// Desktops that keep no list by application (Xfce and others) still answer whether anyone asked
// the session not to go idle: org.freedesktop.ScreenSaver.HasInhibit, else
// org.freedesktop.PowerManagement.Inhibit.HasInhibit. A yes is one "idle" lock of no known
// application (anyApplication), a no an empty list.
// Each of the two services the bus says is not there is asked again only
// GnomeSessionInhibitors::absentRecheck later.
class ScreenSaverInhibitFlag final : public InhibitorSource {
public:
    static constexpr int callTimeoutMs = 300;
    explicit ScreenSaverInhibitFlag(const QDBusConnection &sessionBus,
        std::chrono::milliseconds recheck = GnomeSessionInhibitors::absentRecheck);
    std::optional<QList<Inhibitor>> list() override;
    void serviceAppeared(const QString &service) override;

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_recheck;
    std::atomic<int64_t> m_askAgainAt[2] {{0}, {0}}; // per service, as PlasmaInhibitors'
};

// The list of the first source that answers; none when none answers. A desktop has one session
// service, so the first one there is the one to ask.
class FirstAnsweringInhibitors final : public InhibitorSource {
public:
    explicit FirstAnsweringInhibitors(QList<std::shared_ptr<InhibitorSource>> sources);
    std::optional<QList<Inhibitor>> list() override;
    void serviceAppeared(const QString &service) override;

private:
    QList<std::shared_ptr<InhibitorSource>> m_sources;
};

// Every source that answers, in order; none only when none answers.
class CombinedInhibitors final : public InhibitorSource {
public:
    explicit CombinedInhibitors(QList<std::shared_ptr<InhibitorSource>> sources);
    std::optional<QList<Inhibitor>> list() override;
    void serviceAppeared(const QString &service) override;

private:
    QList<std::shared_ptr<InhibitorSource>> m_sources;
};

class FakeInhibitors final : public InhibitorSource {
public:
    std::optional<QList<Inhibitor>> locks = QList<Inhibitor>{};
    std::optional<QList<Inhibitor>> list() override { return locks; }
};

} // namespace pellmora
