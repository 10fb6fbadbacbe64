#include "Platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QtDebug>

#include <cmath>
#include <optional>

namespace pellmora {

QString Settings::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Pellmora/Pellmora.conf");
}

Settings &Settings::shared()
{
    static Settings *instance = new Settings(standardPath());
    return *instance;
}

Settings::Settings(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_path(filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    m_file = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    for (const QString &key : m_file->allKeys())
        m_values.insert(key, m_file->value(key));
    // QSettings writes itself out from the event loop of the thread it belongs to, with two
    // flushes to disk and a wait for any other writer's lock: it gets a thread of its own.
    if (QCoreApplication::instance()) {
        m_writer = new QThread;
        m_writer->setObjectName(QStringLiteral("pellmora.settings"));
        m_file->moveToThread(m_writer);
        m_writer->start();
    }
}

Settings::~Settings()
{
    if (!m_writer)
        return;
    sync();
    m_writer->quit();
    m_writer->wait();
    delete m_writer;
    m_file.reset(); // its thread has ended, with nothing left to write
}

void Settings::toFile(std::function<void(QSettings &)> change)
{
    if (!m_writer) {
        change(*m_file);
        return;
    }
    QSettings *file = m_file.get();
    QMetaObject::invokeMethod(file, [file, change = std::move(change)] { change(*file); }, Qt::QueuedConnection);
}

void Settings::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariant Settings::registeredDefault(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_defaults.value(key);
}

QVariant Settings::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    const auto stored = m_values.constFind(key);
    return stored != m_values.constEnd() ? *stored : m_defaults.value(key);
}

bool Settings::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QStringList Settings::storedKeys() const
{
    std::lock_guard lock(m_mutex);
    return m_values.keys();
}

namespace {

// A finite number, or none: booleans read as 0 and 1, text as the number it spells.
std::optional<double> numberOf(const QVariant &v)
{
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    bool ok = false;
    double d = 0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s == QLatin1String("true"))
            return 1.0;
        if (s == QLatin1String("false"))
            return 0.0;
        d = s.toDouble(&ok);
    } else {
        d = v.toDouble(&ok);
    }
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// Truncated toward zero, when the result is an int.
std::optional<int> intOf(std::optional<double> d)
{
    if (!d || !(*d > -2147483649.0 && *d < 2147483648.0))
        return std::nullopt;
    return static_cast<int>(*d);
}

} // namespace

void Settings::registerRange(const QString &key, double least, double most)
{
    std::lock_guard lock(m_mutex);
    m_ranges.insert(key, {least, most});
}

bool Settings::acceptable(const QString &key, const QVariant &value) const
{
    std::lock_guard lock(m_mutex);
    const auto range = m_ranges.constFind(key);
    if (range == m_ranges.constEnd())
        return true;
    const auto d = numberOf(value);
    return d && *d >= range->first && *d <= range->second;
}

std::optional<double> Settings::storedNumber(const QString &key, bool asInt) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        return std::nullopt;
    const QVariant &stored = *found;
    const auto d = numberOf(stored);
    if (d && (!asInt || intOf(d)) && acceptable(key, stored))
        return d;
    if (!m_reported.contains(key)) {
        m_reported.insert(key);
        qWarning("Pellmora: the setting \"%s\" holds \"%s\", which is not a number it can take; using its default",
            qUtf8Printable(key), qUtf8Printable(stored.toString().left(40)));
    }
    return std::nullopt;
}

int Settings::integer(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    if (m_values.contains(key)) {
        if (const auto stored = intOf(storedNumber(key, true)))
            return *stored;
    }
    return intOf(numberOf(m_defaults.value(key))).value_or(0);
}

double Settings::real(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    if (m_values.contains(key)) {
        if (const auto stored = storedNumber(key, false))
            return *stored;
    }
    return numberOf(m_defaults.value(key)).value_or(0.0);
}

bool Settings::boolean(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes"))
            return true;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && d != 0.0;
    }
    return v.toBool();
}

QString Settings::string(const QString &key) const
{
    const QVariant v = value(key);
    return v.canConvert<QString>() ? v.toString() : QString();
}

namespace {
// The INI file keeps text, so two values are the same when they read back the same.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (a == b)
        return true;
    return a.canConvert<QString>() && b.canConvert<QString>() && a.toString() == b.toString()
        && !a.toString().isEmpty();
}
} // namespace

void Settings::setValue(const QString &key, const QVariant &newValue)
{
    bool changedValue = false;
    {
        std::lock_guard lock(m_mutex);
        const QVariant before = value(key);
        m_values.insert(key, newValue);
        toFile([key, newValue](QSettings &file) { file.setValue(key, newValue); });
        changedValue = !sameValue(before, newValue);
    }
    if (changedValue)
        Q_EMIT changed(key);
}

void Settings::remove(const QString &key)
{
    bool changedValue = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_values.contains(key))
            return;
        const QVariant before = m_values.value(key);
        // As the file does: the key and the keys under it.
        const QString under = key + QLatin1Char('/');
        for (auto it = m_values.begin(); it != m_values.end();)
            it = it.key() == key || it.key().startsWith(under) ? m_values.erase(it) : std::next(it);
        toFile([key](QSettings &file) { file.remove(key); });
        changedValue = !sameValue(before, m_defaults.value(key));
    }
    if (changedValue)
        Q_EMIT changed(key);
}

void Settings::sync()
{
    if (!m_writer) {
        std::lock_guard lock(m_mutex);
        m_file->sync();
        return;
    }
    QSettings *file = m_file.get();
    if (QThread::currentThread() == m_writer)
        file->sync();
    else
        QMetaObject::invokeMethod(file, [file] { file->sync(); }, Qt::BlockingQueuedConnection);
}

} // namespace pellmora
