#pragma once

#include <QLocale>
#include <QString>

namespace pellmora::Bytes {

// How a byte count is written: memory in multiples of 1,024, files, disks and rates in
// multiples of 1,000. Both write zero as a number ("0 bytes").
enum class Style { file, memory };

// "0 bytes", "1 byte", "512 KB", "1.5 MB", "1.23 GB": whole kilobytes, one fraction digit for
// megabytes, two from gigabytes on, trailing zeros dropped, digits in the locale's form.
QString format(qint64 bytes, Style style, const QLocale &locale = QLocale());
inline QString memory(qint64 bytes) { return format(bytes, Style::memory); }
inline QString file(qint64 bytes) { return format(bytes, Style::file); }

// A byte rate in the file style followed by "/s"; negative and non-numbers count as 0, and the
// rate is cut to whole bytes first.
QString rate(double bytesPerSecond);

} // namespace pellmora::Bytes
