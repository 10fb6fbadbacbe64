#pragma once

#include <QImage>
#include <QString>

class QWidget;
class QProcess;
#include <QStringList>

#include <functional>
#include <utility>
#include <QTemporaryDir>

namespace pellmora::test {

// A fresh folder under the test's temporary home, removed at the end of the test.
class TempFolder {
public:
    TempFolder();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Runs the GUI thread's event loop until pred() holds or timeoutMs passes. The default is
// generous: it only bounds a failing wait, and a loaded machine may need seconds.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 15000);

// A widget's picture at one pixel a point, whatever the scale (QT_SCALE_FACTOR), so checks written
// in points hold at 1, 1.5 and 2.
QImage grabInPoints(QWidget *widget);
// Makes a child process a test helper: it leads a process group of its own and is killed when
// the test process dies, so no helper outlives a crashed or aborted test (nor keeps ctest's
// output pipe open). `alsoInChild` runs in the child too. Call before start(), on the thread
// that lives as long as the helper (the death signal follows the thread that started it).
void makeTestHelper(QProcess &process, std::function<void()> alsoInChild = {});
// Kills a helper's whole process group and reaps the helper.
void endTestHelper(QProcess &process);
// Starts this test program again as a helper child that runs only the disabled test `test`,
// with `environment` added to its own.
bool startChildTest(QProcess &child, const QString &test, const QList<std::pair<QString, QString>> &environment);
// The state letter of /proc/<pid>/stat ('Z' for a zombie), 0 when the process is gone.
char processState(qint64 pid);
// Running or stopped: neither gone nor a zombie.
inline bool processIsAlive(qint64 pid)
{
    const char state = processState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

// Sets or clears a file's immutable attribute, which stops root too; false where it cannot be set.
bool setImmutable(const QString &path, bool on);

// The arguments of a dbus-send that clicks the activity tray item of the program `pid`, as a tray
// host sends the click (the service, path, method and where).
QStringList activateTrayItemArguments(qint64 pid);

// Makes a file unwritable until it goes: mode 0444 for an ordinary user, immutable for root
// (whom modes do not stop), where the file system allows. isValid() is false when neither works.
class UnwritableFile {
public:
    explicit UnwritableFile(const QString &path);
    ~UnwritableFile();
    UnwritableFile(const UnwritableFile &) = delete;
    UnwritableFile &operator=(const UnwritableFile &) = delete;
    bool isValid() const { return m_done; }

private:
    QString m_path;
    bool m_done = false;
};

// Collects Qt's log messages from every thread while it lives, and still passes them on.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    QStringList messages() const;
    // Messages that contain `part`.
    int count(const QString &part) const;
};

} // namespace pellmora::test
