#pragma once

#include "Analytics/ResourceExporter.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace pellmora {

// A folder that export files are written into. It is opened once, by descriptor; every file is
// written under a fresh temporary name in it and renamed into place only when complete, so a
// failed write never leaves a half file under the real name, and a symbolic link planted under a
// file's name (or in place of the folder) is never written through.
class ExportDirectory {
public:
    // Creates `location` (with missing parents) if needed, then the folder `name` inside it
    // (mode 0700; an existing folder is reused) and opens it. `name` itself must not be a link.
    static std::unique_ptr<ExportDirectory> create(const QString &location, const QString &name,
        ExportError *error);
    // The folder that holds `filePath` (which the user chose), opened as it is.
    static std::unique_ptr<ExportDirectory> parentOf(const QString &filePath, ExportError *error);

    ~ExportDirectory();
    ExportDirectory(const ExportDirectory &) = delete;
    ExportDirectory &operator=(const ExportDirectory &) = delete;

    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const;

    // One file being written. Buffered; the first failure sticks and later writes do nothing.
    class File {
    public:
        ~File(); // removes the temporary file unless committed
        File(const File &) = delete;
        File &operator=(const File &) = delete;

        bool write(const char *data, size_t size);
        bool write(const QByteArray &data) { return write(data.constData(), size_t(data.size())); }
        // Flushes, syncs and renames the file into place.
        bool commit();
        const std::optional<ExportError> &error() const { return m_error; }

    private:
        friend class ExportDirectory;
        File(ExportDirectory &folder, QString name, QString temporary, int fd);
        bool flush();
        void fail(const QString &reason);

        ExportDirectory &m_folder;
        QString m_name;
        QString m_temporary;
        int m_fd = -1;
        QByteArray m_buffer;
        bool m_committed = false;
        std::optional<ExportError> m_error;
    };

    // A file to stream into; null with `error` set when it cannot be created.
    std::unique_ptr<File> open(const QString &name, ExportError *error);
    // The whole content at once.
    bool writeFile(const QString &name, const QByteArray &content, ExportError *error);
    // A copy of the store's database under `name`; false (leaving nothing behind) when it fails.
    bool copyDatabase(ResourceStore &store, const QString &name);

private:
    ExportDirectory(QString path, int fd);
    QString temporaryName(const QString &name) const;
    // False with `error` set when `name` is a symbolic link (or cannot be checked).
    bool checkTarget(const QString &name, QString *reason) const;

    QString m_path;
    int m_fd = -1;
};

} // namespace pellmora
