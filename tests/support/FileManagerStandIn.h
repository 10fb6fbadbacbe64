#pragma once

#include "support/BusStandIn.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <QStringList>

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

class FileManagerStandIn : public BusStandIn<FileManagerCalls> {
public:
    explicit FileManagerStandIn(const QString &busAddress)
        : BusStandIn(busAddress, QStringLiteral("org.freedesktop.FileManager1"),
                     QStringLiteral("/org/freedesktop/FileManager1"))
    {
    }

    // The file: URIs shown so far, in the order asked.
    QStringList shown() const { return object().shown(); }
};

} // namespace pellmora::test
