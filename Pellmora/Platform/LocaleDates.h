#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace pellmora::LocaleDates {

// The moment written from a Unicode date-field skeleton ("EEEEdMMMM", "dMMMy", "MMMdjmm"...), the
// locale choosing order, punctuation and words. Safe from any thread.
QString format(const QDateTime &moment, const QString &skeleton, const QLocale &locale = QLocale(),
               const QTimeZone &zone = QTimeZone::systemTimeZone());

// The time of day alone in the locale's short style ("9:05 AM", "09:05").
QString shortTime(const QDateTime &moment, const QLocale &locale = QLocale(),
                  const QTimeZone &zone = QTimeZone::systemTimeZone());

// The ICU locale name for a Qt locale ("en_US"; the C locale becomes "en_US_POSIX").
QByteArray icuLocaleName(const QLocale &locale);

} // namespace pellmora::LocaleDates
