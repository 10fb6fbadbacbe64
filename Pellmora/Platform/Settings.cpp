#include "Platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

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
        m_writing = new QObject;
        m_writing->moveToThread(m_writer);
        m_writer->start();
    }
}

Settings::~Settings()
{
    if (!m_writer)
        return;
    sync();
    // Its timer stops on its own thread.
    QMetaObject::invokeMethod(m_writing, [this] { delete std::exchange(m_writing, nullptr); }, Qt::BlockingQueuedConnection);
    m_writer->quit();
    m_writer->wait();
    delete m_writer;
    m_file.reset(); // its thread has ended, with nothing left to write
}

void Settings::toFile(Change change)
{
    if (!m_writer) {
        take(std::move(change));
        return;
    }
    QMetaObject::invokeMethod(m_writing, [this, change = std::move(change)] { take(change); }, Qt::QueuedConnection);
}

namespace {

void applyChange(QSettings &file, const QString &key, const std::optional<QVariant> &value)
{
    if (value)
        file.setValue(key, *value);
    else
        file.remove(key);
}

// Why the settings file at `path` cannot be written, as far as can be told without changing it.
QString unwritableReason(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    const int fd = ::open(file.constData(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    else if (errno != ENOENT)
        return QString::fromLocal8Bit(std::strerror(errno));
    // The file is replaced by a new one beside it, under a lock file beside it too.
    const QString folder = QFileInfo(path).absolutePath();
    QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.Pellmora.conf.XXXXXX"));
    const int made = ::mkstemp(probe.data());
    if (made < 0)
        return QStringLiteral("its folder: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    ::unlink(probe.constData());
    ::close(made);
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && fs.f_bavail == 0)
        return QString::fromLocal8Bit(std::strerror(ENOSPC));
    return QStringLiteral("the write failed");
}

} // namespace

void Settings::take(Change change)
{
    m_waiting.push_back(std::move(change));
    if (!m_failing)
        applyChange(*m_file, m_waiting.back().key, m_waiting.back().value);
    if (!m_writer) {
        // Written at sync(); a file that could not be written is tried at each change.
        if (m_failing)
            retry();
        return;
    }
    // The changes queued meanwhile go with this one.
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(m_writing, [this] {
            m_flushQueued = false;
            flush();
        }, Qt::QueuedConnection);
    }
}

void Settings::flush()
{
    if (m_failing) {
        retry();
        return;
    }
    if (m_waiting.empty())
        return;
    m_file->sync();
    if (m_file->status() == QSettings::NoError)
        m_waiting.clear();
    else
        retry(); // QSettings keeps its first error for good: a fresh one tells
}

void Settings::retry()
{
    // The one before goes first: what it still holds is the start of what waits, which follows.
    m_file.reset();
    m_file = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    for (const Change &change : m_waiting)
        applyChange(*m_file, change.key, change.value);
    m_file->sync();
    // QSettings also writes itself out from its event queue after a change: that late write could
    // land once the file is writable again, over another writer's file read before it.
    QCoreApplication::removePostedEvents(m_file.get(), QEvent::UpdateRequest);
    if (m_file->status() == QSettings::NoError) {
        m_waiting.clear();
        m_unsaved.store(0);
        if (std::exchange(m_failing, false)) {
            if (m_retry)
                m_retry->stop();
            setFailure({});
        }
        return;
    }
    m_unsaved.store(int(m_waiting.size()));
    if (m_failing)
        return;
    m_failing = true;
    setFailure(unwritableReason(m_path));
    if (!m_writer)
        return;
    if (!m_retry) {
        m_retry = new QTimer(m_writing);
        connect(m_retry, &QTimer::timeout, m_writing, [this] { flush(); });
    }
    m_retry->start(m_retryMs.load());
}

void Settings::setFailure(const QString &failure)
{
    {
        std::lock_guard lock(m_failureMutex);
        m_failure = failure;
    }
    if (!failure.isEmpty())
        qWarning("Pellmora: the settings file %s cannot be written (%s); changes are kept and written as soon as it can be",
                 qUtf8Printable(m_path), qUtf8Printable(failure));
    else
        qWarning("Pellmora: the settings file %s can be written again; the changes that waited are in it", qUtf8Printable(m_path));
    Q_EMIT writableChanged(failure);
}

QString Settings::writeFailure() const
{
    std::lock_guard lock(m_failureMutex);
    return m_failure;
}

void Settings::setRetryInterval(int ms)
{
    m_retryMs.store(std::max(ms, 1));
    if (m_writer)
        QMetaObject::invokeMethod(m_writing, [this] {
            if (m_retry && m_retry->isActive())
                m_retry->start(m_retryMs.load());
        }, Qt::QueuedConnection);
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
        toFile(Change { key, newValue });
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
        toFile(Change { key, std::nullopt });
        changedValue = !sameValue(before, m_defaults.value(key));
    }
    if (changedValue)
        Q_EMIT changed(key);
}

bool Settings::sync()
{
    if (!m_writer) {
        std::lock_guard lock(m_mutex);
        flush();
        return m_waiting.empty();
    }
    if (QThread::currentThread() == m_writer)
        flush();
    else
        QMetaObject::invokeMethod(m_writing, [this] { flush(); }, Qt::BlockingQueuedConnection);
    return m_unsaved.load() == 0;
}

} // namespace pellmora
