#pragma once

#include "Platform/WindowSystem.h"
#include "Platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

class QDBusServiceWatcher;
class QTimer;

namespace pellmora {

class WaylandDesktop;

// The focused window as a desktop shell's own script reports it.
struct ReportedWindow {
    QString appId;   // the shell's application id (a desktop entry id, maybe with ".desktop")
    QString wmClass;
    QString title;
    pid_t pid = 0;
    QRectF frame;
    bool operator==(const ReportedWindow &) const = default;
};

// Pellmora's object on the session bus that Pellmora's GNOME Shell extension and KWin script
// call with the focused window: Focus(appId, wmClass, title, pid, x, y, width, height), any
// numeric type for the numbers. Calls are taken only from the current owner of the shell's bus
// name, texts are cut, and at most `maxPerSecond` reports a second are applied (the last of a
// burst is applied when the rate allows). The GNOME extension also says Alive() every few seconds
// and Goodbye() when it is switched off: a reporter that said goodbye, whose extension GNOME
// stopped, or that once said Alive and then went quiet for `silenceLimit`, no longer reports.
// A report of no window counts once it has stood for `nothingHold`: KWin reports "no window"
// between two active ones, and GNOME's focus may pass through none, and a look at that moment
// would take the switch for nothing in front.
class ShellReports : public QDBusVirtualObject {
    Q_OBJECT
public:
    static constexpr const char *objectPath = "/org/pellmora/Pellmora/Desktop";
    static constexpr const char *interfaceName = "org.pellmora.Pellmora.Desktop";
    static constexpr int maxPerSecond = 20;
    static constexpr qsizetype maxTextChars = 1024;
    static constexpr std::chrono::seconds silenceLimit {15};
    static constexpr std::chrono::milliseconds nothingHold {500};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // shellName: the bus name whose owner may report ("org.gnome.Shell", "org.kde.KWin").
    ShellReports(QDBusConnection bus, QString shellName, Clock clock = {}, QObject *parent = nullptr);
    ~ShellReports() override;

    bool isRegistered() const { return m_registered; }
    const QString &shellName() const { return m_shellName; }
    // Whether the shell's reporter reports now: a report came since the shell (re)started and it
    // has not stopped since.
    bool hasReports() const;
    // Whether it reported during this run and has stopped (switched off, failed, gone quiet).
    bool hasStopped() const;
    // Checks for a reporter gone quiet (also done every few seconds by a timer).
    void checkSilence();
    std::optional<ReportedWindow> focused() const;
    // KWin's script marks each report with the load it comes from (GNOME's extension marks none).
    // Only reports of this process's latest load count: those of a load it replaced (handled
    // late) and those of another copy's script (two copies started at once, a second start
    // handing over, a copy that ended with its script loaded) are answered and ignored.
    void expectLoad(const QString &load);
    QString expectedLoad() const;
    // Called on this object's thread, at most once a second, after reports of a script that is
    // neither this load nor one this process replaced (KWinScript unloads those of ended copies).
    void setOnOtherScript(std::function<void()> handler);

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;
    QString introspect(const QString &path) const override;

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void extensionStateChanged(const QString &uuid, const QVariantMap &state);

private:
    void apply(std::optional<ReportedWindow> window);
    void applyNothingAfterHold(quint64 serial);
    void applyPending();
    void ownerChanged(const QString &owner);
    void heard(bool alive);
    void stopped();

    QDBusConnection m_bus;
    QString m_shellName;
    Clock m_clock;
    bool m_registered = false;
    QDBusServiceWatcher *m_watcher = nullptr;
    QTimer *m_pendingTimer = nullptr;
    QTimer *m_silenceTimer = nullptr;
    QTimer *m_otherScriptTimer = nullptr;
    std::function<void()> m_onOtherScript;

    mutable std::mutex m_mutex;
    QString m_owner;
    QString m_load;          // this process's latest load
    QStringList m_replaced;  // its loads replaced since, the most recent last
    quint64 m_serial = 0;     // counts reports (as they arrive) and stops: a held "no window" that
                              // a report followed is dropped
    bool m_reported = false;
    bool m_stopped = false;
    bool m_saysAlive = false; // it said Alive() at least once: silence means it stopped
    std::chrono::steady_clock::time_point m_lastHeard;
    std::optional<ReportedWindow> m_focused;
    std::optional<std::optional<ReportedWindow>> m_pending;
    double m_tokens = maxPerSecond;
    std::chrono::steady_clock::time_point m_lastRefill;
};

// The workspace of a shell that reports through ShellReports: the focused application, and the
// applications seen in front since the start while their processes live.
class ShellWorkspace : public Workspace {
    Q_OBJECT
public:
    explicit ShellWorkspace(ShellReports &reports, QObject *parent = nullptr);

private:
    void update();

    ShellReports &m_reports;
    QList<RunningApp> m_seen;
};

// The inspectors' questions answered from a shell's reports; idleness from the desktop's idle
// services (GNOME's IdleMonitor, the KDE screensaver), never from X.
class ShellWindowSystem final : public WindowSystem {
public:
    explicit ShellWindowSystem(const ShellReports &reports)
        : m_reports(reports)
    {
    }
    bool isAvailable() override { return m_reports.hasReports(); }
    std::optional<QString> focusedWindowTitle(pid_t pid) override;
    // No answer (rather than "no title") when the focus has moved on from `pid`'s window since
    // the caller read the front: a report came between its two looks.
    TitleReading readFocusedWindowTitle(pid_t pid) override;
    std::optional<double> idleSeconds() override;
    QList<QRectF> displays() override { return {}; }
    QList<DesktopWindow> windowsFrontToBack() override;
    std::optional<Active> activeWindow() override;

    // The shell reporting to this program, if any (set while a ShellWorkspace runs).
    static ShellReports *active();
    static void setActive(ShellReports *reports);
    // The compositor's idle protocol, asked first when set (KWin offers one).
    static void setIdleSource(WaylandDesktop *desktop);

private:
    const ShellReports &m_reports;
};

WindowHints shellHints(const ReportedWindow &window);

// The shells' scripts as this program ships them (":/shell/..."), linked in from the static library.
void loadShellScripts();

// The session bus when the session has one (never a failed connection attempt's wait).
QDBusConnection desktopSessionBus();

} // namespace pellmora
