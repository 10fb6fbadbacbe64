#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class QSettings;

namespace pellmora {

// The user's settings: an INI file read through QSettings, plus defaults registered in memory
// that answer while a key is unset. Safe to use from any thread.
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

    // Stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString &key) const;
    // Only what the file holds.
    bool contains(const QString &key) const;
    QStringList storedKeys() const;

    // Reads that never fail: a missing or unreadable value gives 0, false, "" like a plain
    // defaults store would; text "3" reads as 3 and "true" as true.
    int integer(const QString &key) const;
    double real(const QString &key) const;
    bool boolean(const QString &key) const;
    QString string(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    void sync();

Q_SIGNALS:
    // Emitted on the thread that made the change, only when the effective value changed.
    void changed(const QString &key);

private:
    QString m_path;
    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_defaults;
};

} // namespace pellmora
