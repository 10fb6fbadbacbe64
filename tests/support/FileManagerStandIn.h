#pragma once

#include <QDBusConnection>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

namespace pellmora::test {

// A stand-in org.freedesktop.FileManager1 that only notes what it was asked to show. Without one
// the program falls back to xdg-open, which on a bare desktop starts whatever browser the machine
// has, on the test's display and beyond the test's reach.
class FileManagerCalls : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown() const
    {
        QMutexLocker lock(&m_mutex);
        return m_shown;
    }

public Q_SLOTS:
    Q_SCRIPTABLE void ShowFolders(const QStringList &uris, const QString &) { note(uris); }
    Q_SCRIPTABLE void ShowItems(const QStringList &uris, const QString &) { note(uris); }

private:
    void note(const QStringList &uris)
    {
        QMutexLocker lock(&m_mutex);
        m_shown += uris;
    }

    mutable QMutex m_mutex;
    QStringList m_shown;
};

// Serves from a thread of its own, so a test that blocks its main thread while it waits still
// gets the program's calls answered.
class FileManagerStandIn {
public:
    explicit FileManagerStandIn(const QString &busAddress)
        : m_name(QStringLiteral("pellmora-file-manager-%1").arg(quintptr(this)))
    {
        m_thread.start();
        m_calls = new FileManagerCalls;
        m_calls->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_calls,
            [this, busAddress] {
                QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_name);
                m_ok = bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), m_calls,
                                          QDBusConnection::ExportScriptableSlots)
                       && bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~FileManagerStandIn()
    {
        QMetaObject::invokeMethod(
            m_calls,
            [this] {
                QDBusConnection::disconnectFromBus(m_name);
                delete m_calls;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    FileManagerStandIn(const FileManagerStandIn &) = delete;
    FileManagerStandIn &operator=(const FileManagerStandIn &) = delete;

    bool isServing() const { return m_ok; }
    // The file: URIs shown so far, in the order asked.
    QStringList shown() const { return m_calls->shown(); }

private:
    QString m_name;
    QThread m_thread;
    FileManagerCalls *m_calls = nullptr;
    bool m_ok = false;
};

} // namespace pellmora::test
