#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QSettings;
class QThread;

namespace pellmora {

// The user's settings: an INI file read through QSettings, plus defaults registered in memory
// that answer while a key is unset. Safe to use from any thread. Reads answer from memory and the
// file is written on a thread of its own: a slow or locked disk never holds up the caller.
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
    // Returns once every change made before it is in the file.
    void sync();

Q_SIGNALS:
    // Emitted on the thread that made the change, only when the effective value changed.
    void changed(const QString &key);

private:
    // The stored value as a number the key can take; none (logged once) when it is not.
    std::optional<double> storedNumber(const QString &key, bool asInt) const;

    // Hands a change to the file in the order the changes were made (called under m_mutex).
    void toFile(std::function<void(QSettings &)> change);

    QString m_path;
    mutable std::recursive_mutex m_mutex;
    QVariantMap m_values; // what the file holds, with this program's changes
    // Used only on m_writer, which writes it out; without an application there is no such thread
    // and it is used under m_mutex by the caller instead.
    std::unique_ptr<QSettings> m_file;
    QThread *m_writer = nullptr;
    QVariantMap m_defaults;
    QHash<QString, std::pair<double, double>> m_ranges;
    mutable QSet<QString> m_reported; // keys whose stored value was refused and logged
};

} // namespace pellmora
