#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace pellmora {

// How fast the disk under the data folder writes and reads a large file with the page cache
// bypassed (O_DIRECT). The last result is kept in the setting "ssdSpeedTest" as JSON:
// {"readBytesPerSecond","writeBytesPerSecond","date"}, date in seconds since 2001-01-01 UTC.
class SSDSpeedTest {
public:
    SSDSpeedTest() = delete;

    struct Result {
        double readBytesPerSecond = 0;
        double writeBytesPerSecond = 0; // the flush to the drive included
        QDateTime date;
        bool operator==(const Result &) const = default;
    };

    static constexpr std::uint64_t chunkBytes = 4 * 1024 * 1024;
    static constexpr std::size_t alignment = 16 * 1024;

    // Blocks for the whole test: run it off the main thread. The temporary file
    // "pellmora-speedtest-<UUID>" is made in folder (default: $XDG_DATA_HOME/Pellmora, so the
    // disk measured is the one Pellmora writes to) and is always removed. Nothing on a file
    // system without direct I/O or in memory (tmpfs), or when any step falls short.
    static std::optional<Result> run(int megabytes, const QString &folder = {});
    static QString dataFolder();

    static int chunks(int megabytes) { return megabytes < 4 ? 1 : megabytes / 4; }
    // Pure: the rates of a run that moved totalBytes each way in the given times.
    static std::optional<Result> resultFor(std::uint64_t totalBytes, std::uint64_t writeNanos,
                                           std::uint64_t readNanos, const QDateTime &date);

    static std::optional<Result> saved();
    static void setSaved(const std::optional<Result> &result);
    static QByteArray encode(const Result &result);
    static std::optional<Result> decode(const QByteArray &json);
};

} // namespace pellmora
