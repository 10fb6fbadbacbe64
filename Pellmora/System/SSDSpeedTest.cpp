#include "System/SSDSpeedTest.h"

#include "Platform/DataFolder.h"
#include "Platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace pellmora {

namespace {

constexpr auto settingKey = "ssdSpeedTest";
// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr qint64 referenceDate = 978307200;

std::uint64_t nowNanos()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    const ssize_t n = ::write(fd, data, size);
    return n == static_cast<ssize_t>(size);
}

bool readAll(int fd, char *data, std::size_t size)
{
    const ssize_t n = ::read(fd, data, size);
    return n == static_cast<ssize_t>(size);
}

} // namespace

QString SSDSpeedTest::dataFolder()
{
    return DataFolder::path();
}

std::optional<SSDSpeedTest::Result> SSDSpeedTest::resultFor(std::uint64_t totalBytes, std::uint64_t writeNanos,
                                                             std::uint64_t readNanos, const QDateTime &date)
{
    if (writeNanos == 0 || readNanos == 0)
        return std::nullopt;
    Result r;
    r.writeBytesPerSecond = static_cast<double>(totalBytes) / (static_cast<double>(writeNanos) / 1e9);
    r.readBytesPerSecond = static_cast<double>(totalBytes) / (static_cast<double>(readNanos) / 1e9);
    r.date = date;
    return r;
}

std::optional<SSDSpeedTest::Result> SSDSpeedTest::run(int megabytes, const QString &folderIn)
{
    const QString folder = folderIn.isEmpty() ? dataFolder() : folderIn;
    if (!QDir(folder).exists() && !DataFolder::ensureExists(folder))
        return std::nullopt;
    struct statfs fsInfo {};
    if (::statfs(QFile::encodeName(folder).constData(), &fsInfo) != 0)
        return std::nullopt;
    // A memory file system would measure RAM, not the disk.
    if (fsInfo.f_type == TMPFS_MAGIC || fsInfo.f_type == RAMFS_MAGIC)
        return std::nullopt;

    const QString name = QStringLiteral("pellmora-speedtest-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_DIRECT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt; // nothing was created, nothing to remove

    void *memory = nullptr;
    if (::posix_memalign(&memory, alignment, chunkBytes) != 0) {
        ::close(fd);
        ::unlink(path.constData());
        return std::nullopt;
    }
    char *buffer = static_cast<char *>(memory);
    {
        // Random content, so a compressing or deduplicating drive cannot shortcut the test.
        std::mt19937_64 random(std::random_device {}());
        auto *words = reinterpret_cast<std::uint64_t *>(buffer);
        for (std::size_t i = 0; i < chunkBytes / sizeof(std::uint64_t); ++i)
            words[i] = random();
    }

    const int count = chunks(megabytes);
    const std::uint64_t total = static_cast<std::uint64_t>(count) * chunkBytes;
    std::optional<Result> result;
    bool ok = true;
    const std::uint64_t writeStart = nowNanos();
    for (int i = 0; ok && i < count; ++i)
        ok = writeAll(fd, buffer, chunkBytes);
    ok = ok && ::fsync(fd) == 0;
    const std::uint64_t writeEnd = nowNanos();
    ok = ok && ::lseek(fd, 0, SEEK_SET) == 0;
    const std::uint64_t readStart = nowNanos();
    for (int i = 0; ok && i < count; ++i)
        ok = readAll(fd, buffer, chunkBytes);
    const std::uint64_t readEnd = nowNanos();
    if (ok)
        result = resultFor(total, writeEnd - writeStart, readEnd - readStart, QDateTime::currentDateTimeUtc());

    std::free(memory);
    ::close(fd);
    ::unlink(path.constData());
    return result;
}

QByteArray SSDSpeedTest::encode(const Result &result)
{
    // Written by hand so the members keep their documented order (QJsonObject sorts its keys);
    // each number is formatted by Qt's JSON writer.
    auto number = [](double v) {
        QByteArray text = QJsonDocument(QJsonArray {v}).toJson(QJsonDocument::Compact);
        return text.mid(1, text.size() - 2);
    };
    const double date = static_cast<double>(result.date.toMSecsSinceEpoch()) / 1000.0 - static_cast<double>(referenceDate);
    return "{\"readBytesPerSecond\":" + number(result.readBytesPerSecond) + ",\"writeBytesPerSecond\":"
        + number(result.writeBytesPerSecond) + ",\"date\":" + number(date) + "}";
}

std::optional<SSDSpeedTest::Result> SSDSpeedTest::decode(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue read = o.value(QStringLiteral("readBytesPerSecond"));
    const QJsonValue write = o.value(QStringLiteral("writeBytesPerSecond"));
    const QJsonValue date = o.value(QStringLiteral("date"));
    if (!read.isDouble() || !write.isDouble() || !date.isDouble())
        return std::nullopt;
    Result r;
    r.readBytesPerSecond = read.toDouble();
    r.writeBytesPerSecond = write.toDouble();
    r.date = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround((date.toDouble() + static_cast<double>(referenceDate)) * 1000.0)), Qt::UTC);
    return r;
}

std::optional<SSDSpeedTest::Result> SSDSpeedTest::saved()
{
    const QVariant value = Settings::shared().value(QString::fromLatin1(settingKey));
    if (!value.isValid())
        return std::nullopt;
    return decode(value.toString().toUtf8());
}

void SSDSpeedTest::setSaved(const std::optional<Result> &result)
{
    if (!result) {
        Settings::shared().remove(QString::fromLatin1(settingKey));
        return;
    }
    // Stored as text: the INI file stays readable and the JSON is unchanged.
    Settings::shared().setValue(QString::fromLatin1(settingKey), QString::fromUtf8(encode(*result)));
}

} // namespace pellmora
