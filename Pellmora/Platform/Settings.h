#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QSettings;
class QThread;
class QTimer;

namespace pellmora {

// The user's settings: an INI file read through QSettings, plus defaults registered in memory
// that answer while a key is unset. Safe to use from any thread. Reads answer from memory and the
// file is written on a thread of its own: a slow or locked disk never holds up the caller. A file
// that cannot be written (read-only, or in a folder that is) loses nothing: the changes keep
// applying from memory and are written, over whatever the file holds by then, once it can be.
class Settings : public QObject {
    Q_OBJECT
public:
    // $XDG_CONFIG_HOME/Pellmora/Pellmora.conf
    static Settings &shared();
    static QString standardPath();

    explicit Settings(const QString &filePath, QObject *parent = nullptr);
    ~Settings() override;

    const QString &filePath() const { return m_path; }

    void registerDefaults(const QVariantMap &defaults);
    QVariant registeredDefault(const QString &key) const;
    // Inclusive bounds of a number setting: a stored value outside them, or one that is not a
    // number, reads as the registered default (and is logged once).
    void registerRange(const QString &key, double least, double most);
    // Whether `value` reads as itself under `key`: a finite number within the key's range, for
    // keys with a range; anything for the others.
    bool acceptable(const QString &key, const QVariant &value) const;

    // Stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString &key) const;
    // Only what the file holds.
    bool contains(const QString &key) const;
    QStringList storedKeys() const;

    // Reads that never fail: a missing value gives 0, false, "" like a plain defaults store
    // would; text "3" reads as 3 and "true" as true. A stored number that is not finite, does
    // not fit an int or lies outside the key's range, or text that is no number, reads as the
    // registered default (0 without one).
    int integer(const QString &key) const;
    double real(const QString &key) const;
    bool boolean(const QString &key) const;
    QString string(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Returns once every change made before it was written or, when the file cannot be written,
    // tried once more; true when none of them waits.
    bool sync();

    // Changes that wait for a file that could not be written, and why it could not (empty while
    // it can). Any thread.
    int unsavedChanges() const { return m_unsaved.load(); }
    QString writeFailure() const;
    // How long a file that could not be written waits before it is tried again (a change tries
    // at once).
    static constexpr int defaultRetryMs = 5000;
    void setRetryInterval(int ms);

Q_SIGNALS:
    // Emitted on the thread that made the change, only when the effective value changed.
    void changed(const QString &key);
    // The file could not be written: the reason, or an empty text once what waited was written.
    // Emitted on the thread that writes the file, once at each change between the two.
    void writableChanged(const QString &failure);

private:
    // The stored value as a number the key can take; none (logged once) when it is not.
    std::optional<double> storedNumber(const QString &key, bool asInt) const;

    // A change on its way to the file: a value, or none for a removal.
    struct Change {
        QString key;
        std::optional<QVariant> value;
    };
    // Hands a change to the file in the order the changes were made (called under m_mutex).
    void toFile(Change change);
    // The rest runs on m_writer (or, without it, under m_mutex by the caller).
    void take(Change change);
    void flush();
    // Writes what waits into the file as it is now, through a QSettings of its own: one that
    // failed keeps saying so.
    void retry();
    void setFailure(const QString &failure);

    QString m_path;
    mutable std::recursive_mutex m_mutex;
    QVariantMap m_values; // what the file holds, with this program's changes
    // Used only on m_writer, which writes it out; without an application there is no such thread
    // and it is used under m_mutex by the caller instead.
    std::unique_ptr<QSettings> m_file;
    QThread *m_writer = nullptr;
    QObject *m_writing = nullptr;  // lives on m_writer: the changes are queued to it
    std::vector<Change> m_waiting; // on m_writer: changes not known to be in the file yet
    bool m_flushQueued = false;    // on m_writer
    bool m_failing = false;        // on m_writer
    QTimer *m_retry = nullptr;     // on m_writer, made when first needed
    std::atomic<int> m_retryMs { defaultRetryMs };
    std::atomic<int> m_unsaved { 0 };
    mutable std::mutex m_failureMutex;
    QString m_failure; // under m_failureMutex
    QVariantMap m_defaults;
    QHash<QString, std::pair<double, double>> m_ranges;
    mutable QSet<QString> m_reported; // keys whose stored value was refused and logged
};

} // namespace pellmora
