#pragma once

#include <QString>

namespace pellmora::test {

// A small file system of the test's own: a tmpfs mounted on a folder inside the test's temporary
// folder (the test runs as root), which the test fills to the last byte and empties again. It is
// unmounted when it goes; a writer still holding files open keeps them until it ends.
class SmallDisk {
public:
    SmallDisk(const QString &folder, int megabytes = 2);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // False with the reason when the folder could not be mounted (not root, no mount rights): a skip.
    bool isMounted() const { return m_mounted; }
    const QString &error() const { return m_error; }
    const QString &path() const { return m_path; }

    // Writes one file until the file system has no room left; true when it is full.
    bool fill();
    // Removes that file.
    bool empty();

private:
    QString m_path;
    QString m_error;
    bool m_mounted = false;
};

} // namespace pellmora::test
