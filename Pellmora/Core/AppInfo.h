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
    // "<chip>, <n> GB RAM" with the computer's memory in whole GiB.
    static QString diagnostics();
    static QString diagnostics(const QString &version, const QString &build, const QString &system,
                               const QString &chip, std::uint64_t memoryGiB);
};

} // namespace pellmora
