#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>

namespace pellmora {

// What version of the program runs on what computer, for the credit line, the About tab and the
// exported reports. Nothing is cached.
class AppInfo {
public:
    AppInfo() = delete;

    static QUrl website();
    static QString version(); // the application's version, else "1.0.0"
    static QString build();   // the build number given at compile time, else "1"

    // Three lines: "Pellmora <version> (<build>)", the distribution's name and version, and
    // "<chip>, <n> GB RAM" with the physical memory rounded to whole GiB.
    static QString diagnostics();
    static QString diagnostics(const QString &version, const QString &build, const QString &system,
                               const QString &chip, std::uint64_t memoryGiB);

    // "Debian GNU/Linux 12" from an os-release text: NAME and VERSION_ID, else PRETTY_NAME,
    // else "Linux".
    static QString systemName(const QByteArray &osRelease);
    static QString systemName(); // /etc/os-release, else /usr/lib/os-release
    // Installed memory in whole GiB: the online memory blocks rounded to the nearest GiB; without
    // them MemTotal rounded up, since it always lacks what firmware and kernel keep back (a
    // 16 GiB machine says 16, not 15).
    static std::uint64_t wholeGiB(std::uint64_t installedBytes, std::uint64_t memTotalBytes);
};

} // namespace pellmora
