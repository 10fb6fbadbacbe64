#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <string>

namespace pellmora::test {

// A recorded machine under tests/System/data.
inline std::string fixture(const char *name)
{
    return std::string(PELLMORA_TEST_DATA) + "/" + name;
}

inline void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

constexpr std::uint64_t kB = 1024;

} // namespace pellmora::test
