#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProcess;

namespace pellmora {
class X11Connection;
}

namespace pellmora::test {

// A private X session for a test: Xvfb on a free display number of the tests' own range (300
// to 999) and, unless asked otherwise, openbox managing it. $DISPLAY points at it while the
// session lives; every process it started is killed when it ends, or when the test process
// dies (see makeTestHelper). Needs no test framework, so benchmarks use it too.
class XvfbSession {
public:
    explicit XvfbSession(bool withWindowManager = true, const QString &screen = QStringLiteral("1280x800x24"));
    ~XvfbSession();
    XvfbSession(const XvfbSession &) = delete;
    XvfbSession &operator=(const XvfbSession &) = delete;

    bool isRunning() const { return m_ok; }
    // Why the session could not start (for a skip message).
    const QString &error() const { return m_error; }
    const QByteArray &display() const { return m_display; }

    struct Client {
        qint64 pid = 0;
        quint32 window = 0; // the managed top-level window, 0 when it never appeared
    };
    // Starts `xterm -T title -class cls` running a long sleep and waits until the window manager
    // lists its window. Extra xterm options go before -e.
    Client startXterm(const QString &title, const QString &cls, const QStringList &extra = {});
    // Starts any X program and waits until the window manager lists a window of its pid.
    Client startClient(const QString &program, const QStringList &args);
    // Asks the window manager to activate a window (EWMH client message) and waits until it is active.
    bool activate(quint32 window);
    // Runs xdotool with arguments; true when it ended with status 0 within 5 seconds.
    bool xdotool(const QStringList &args);
    // Ends one client it started, and waits until its window left the client list.
    void stop(const Client &client);
    // The fixture's own connection (for checks and waits).
    X11Connection *connection() const { return m_conn.get(); }
    // Polls until pred holds or timeoutMs passes (readiness waits only, never timing checks).
    static bool waitFor(const std::function<bool()> &pred, int timeoutMs = 20000);

private:
    QProcess *startProcess(const QString &program, const QStringList &args);

    bool m_ok = false;
    QString m_error;
    QByteArray m_display;
    QByteArray m_previousDisplay;
    bool m_hadDisplay = false;
    QList<QProcess *> m_processes; // last started first to go
    std::unique_ptr<X11Connection> m_conn;
};

} // namespace pellmora::test
