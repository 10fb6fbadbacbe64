#include "Platform/LocaleDates.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace pellmora::LocaleDates {

namespace {

QString fromIcu(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

icu::UnicodeString toIcu(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

// Building a formatter is costly; each thread keeps the ones it made, keyed by locale, zone and
// pattern request. ICU formatters are not safe to share between threads while formatting.
struct FormatterCache {
    std::map<std::string, std::unique_ptr<icu::DateFormat>> formats;
};

FormatterCache &cache()
{
    thread_local FormatterCache c;
    return c;
}

icu::TimeZone *makeZone(const QTimeZone &zone)
{
    const QByteArray id = zone.isValid() ? zone.id() : QTimeZone::systemTimeZoneId();
    icu::TimeZone *tz = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.toStdString()));
    if (*tz == icu::TimeZone::getUnknown() && zone.isValid()) {
        // A zone ICU does not know by name: keep its current offset.
        delete tz;
        tz = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8("GMT"));
        tz->setRawOffset(zone.offsetFromUtc(QDateTime::currentDateTimeUtc()) * 1000);
    }
    return tz;
}

icu::DateFormat *formatter(const std::string &key, const QLocale &locale, const QTimeZone &zone,
                           const std::function<icu::DateFormat *(const icu::Locale &)> &make)
{
    auto &formats = cache().formats;
    auto it = formats.find(key);
    if (it != formats.end())
        return it->second.get();
    const icu::Locale icuLocale(icuLocaleName(locale).constData());
    icu::DateFormat *f = make(icuLocale);
    if (f)
        f->adoptTimeZone(makeZone(zone));
    return formats.emplace(key, std::unique_ptr<icu::DateFormat>(f)).first->second.get();
}

std::string keyFor(const char *what, const QString &pattern, const QLocale &locale, const QTimeZone &zone)
{
    std::string key(what);
    key += '|';
    key += icuLocaleName(locale).toStdString();
    key += '|';
    key += (zone.isValid() ? zone.id() : QTimeZone::systemTimeZoneId()).toStdString();
    key += '|';
    key += pattern.toStdString();
    return key;
}

QString run(icu::DateFormat *f, const QDateTime &moment)
{
    if (!f)
        return {};
    icu::UnicodeString out;
    f->format(UDate(moment.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

} // namespace

QByteArray icuLocaleName(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return "en_US_POSIX";
    return locale.name().toUtf8();
}

QString format(const QDateTime &moment, const QString &skeleton, const QLocale &locale, const QTimeZone &zone)
{
    auto *f = formatter(keyFor("skeleton", skeleton, locale, zone), locale, zone,
                        [&](const icu::Locale &l) -> icu::DateFormat * {
                            UErrorCode status = U_ZERO_ERROR;
                            std::unique_ptr<icu::DateTimePatternGenerator> gen(
                                icu::DateTimePatternGenerator::createInstance(l, status));
                            if (U_FAILURE(status))
                                return nullptr;
                            const icu::UnicodeString pattern = gen->getBestPattern(toIcu(skeleton), status);
                            if (U_FAILURE(status))
                                return nullptr;
                            auto *f = new icu::SimpleDateFormat(pattern, l, status);
                            if (U_FAILURE(status)) {
                                delete f;
                                return nullptr;
                            }
                            return f;
                        });
    return run(f, moment);
}

QString shortTime(const QDateTime &moment, const QLocale &locale, const QTimeZone &zone)
{
    auto *f = formatter(keyFor("short-time", {}, locale, zone), locale, zone, [](const icu::Locale &l) {
        return icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, l);
    });
    return run(f, moment);
}

} // namespace pellmora::LocaleDates
