#include "Core/Models.h"

#include "Core/TextTools.h"

#include <QJsonValue>

#include <array>

namespace pellmora {

Timestamp Timestamp::now()
{
    return fromSecondsSince1970(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

Timestamp Timestamp::fromDateTime(const QDateTime &dt)
{
    return fromSecondsSince1970(static_cast<double>(dt.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(m_seconds * 1000.0)));
}

// ---- Session kind

std::optional<SessionKind> sessionKindFromRaw(qint64 raw)
{
    switch (raw) {
    case 0: return SessionKind::focus;
    case 1: return SessionKind::watching;
    case 2: return SessionKind::listening;
    default: return std::nullopt;
    }
}

QString label(SessionKind k)
{
    switch (k) {
    case SessionKind::focus: return QStringLiteral("Focused");
    case SessionKind::watching: return QStringLiteral("Watching");
    case SessionKind::listening: return QStringLiteral("Listening");
    }
    return {};
}

// ---- Productivity

QString rawValue(Productivity p)
{
    switch (p) {
    case Productivity::productive: return QStringLiteral("productive");
    case Productivity::neutral: return QStringLiteral("neutral");
    case Productivity::distracting: return QStringLiteral("distracting");
    }
    return {};
}

std::optional<Productivity> productivityFromRaw(const QString &raw)
{
    for (Productivity p : allProductivities)
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

// ---- Category

namespace {
struct CategoryRow {
    const char *raw;
    const char *label;
    const char *colorName;
    Productivity grade;
    QRgb light;
    QRgb dark;
};

// In case order.
constexpr CategoryRow categoryRows[] = {
    { "development", "Development", "blue", Productivity::productive, qRgb(0, 122, 255), qRgb(10, 132, 255) },
    { "work", "Work & Docs", "teal", Productivity::productive, qRgb(48, 176, 199), qRgb(64, 200, 224) },
    { "learning", "Learning & AI", "purple", Productivity::productive, qRgb(175, 82, 222), qRgb(191, 90, 242) },
    { "communication", "Communication", "orange", Productivity::neutral, qRgb(255, 149, 0), qRgb(255, 159, 10) },
    { "entertainment", "Entertainment", "red", Productivity::distracting, qRgb(255, 59, 48), qRgb(255, 69, 58) },
    { "social", "Social Media", "brown", Productivity::distracting, qRgb(162, 132, 94), qRgb(172, 142, 104) },
    { "other", "Other", "gray", Productivity::neutral, qRgb(142, 142, 147), qRgb(152, 152, 157) },
};

const CategoryRow &row(ActivityCategory c)
{
    return categoryRows[static_cast<int>(c)];
}
} // namespace

QString rawValue(ActivityCategory c)
{
    return QString::fromLatin1(row(c).raw);
}

std::optional<ActivityCategory> activityCategoryFromRaw(const QString &raw)
{
    for (ActivityCategory c : allActivityCategories)
        if (raw == QLatin1String(row(c).raw))
            return c;
    return std::nullopt;
}

QString label(ActivityCategory c)
{
    return QString::fromLatin1(row(c).label);
}

Productivity productivity(ActivityCategory c)
{
    return row(c).grade;
}

QString categoryColorName(ActivityCategory c)
{
    return QString::fromLatin1(row(c).colorName);
}

QColor categoryColor(ActivityCategory c, bool dark)
{
    return QColor::fromRgb(dark ? row(c).dark : row(c).light);
}

QJsonValue toJson(ActivityCategory c)
{
    return QJsonValue(rawValue(c));
}

std::optional<ActivityCategory> activityCategoryFromJson(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    return activityCategoryFromRaw(v.toString());
}

// ---- Tracking state

QString rawValue(TrackingState s)
{
    switch (s) {
    case TrackingState::tracking: return QStringLiteral("tracking");
    case TrackingState::idle: return QStringLiteral("idle");
    case TrackingState::away: return QStringLiteral("away");
    case TrackingState::paused: return QStringLiteral("paused");
    }
    return {};
}

std::optional<TrackingState> trackingStateFromRaw(const QString &raw)
{
    for (TrackingState s : { TrackingState::tracking, TrackingState::idle, TrackingState::away, TrackingState::paused })
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

// ---- Text helpers

namespace {

// The capture loop compares and hashes the same few samples tick after tick: each thread keeps
// the decomposed form of the last texts it saw, so a long title is normalized once, not at every
// comparison. Texts are compared in full (linear), never by their data's address alone.
class CanonicalCache {
public:
    const QString &decomposed(const QString &s)
    {
        for (Entry &e : m_entries) {
            if (e.used && e.text == s)
                return e.form;
        }
        Entry &e = m_entries[m_next];
        m_next = (m_next + 1) % m_entries.size();
        e.text = s;
        e.form = s.normalized(QString::NormalizationForm_D);
        e.used = true;
        return e.form;
    }

private:
    struct Entry {
        QString text;
        QString form;
        bool used = false;
    };
    std::array<Entry, 8> m_entries;
    size_t m_next = 0;
};

QString canonical(const QString &s)
{
    if (text::isAscii(s))
        return s;
    thread_local CanonicalCache cache;
    return cache.decomposed(s);
}
} // namespace

bool canonicallyEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    if (text::isAscii(a) && text::isAscii(b))
        return false;
    return canonical(a) == canonical(b);
}

bool canonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || canonicallyEqual(*a, *b);
}

size_t canonicalHash(const QString &s, size_t seed)
{
    return qHash(canonical(s), seed);
}

QString withoutInvisibleMarks(const QString &s)
{
    auto invisible = [](char16_t c) {
        return c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
    };
    qsizetype first = 0;
    while (first < s.size() && !invisible(s.at(first).unicode()))
        ++first;
    if (first == s.size())
        return s;
    QString out;
    out.reserve(s.size());
    out.append(QStringView(s).left(first));
    for (qsizetype i = first; i < s.size(); ++i)
        if (!invisible(s.at(i).unicode()))
            out.append(s.at(i));
    return out;
}

QString stripUserInfo(const QString &url)
{
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0)
        return url;
    for (qsizetype i = 0; i < schemeEnd; ++i) {
        const QChar ch = url.at(i);
        const bool schemeChar = ch.isLetterOrNumber() || ch == u'+' || ch == u'-' || ch == u'.';
        if (!schemeChar || ch.unicode() >= 0x80)
            return url;
    }
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < url.size()) {
        const QChar ch = url.at(authorityEnd);
        if (ch == u'/' || ch == u'?' || ch == u'#' || ch == u'\\')
            break;
        ++authorityEnd;
    }
    const qsizetype at = url.lastIndexOf(u'@', authorityEnd - 1);
    if (at < authorityStart)
        return url;
    return url.left(authorityStart) + url.mid(at + 1);
}

std::optional<QString> stripUserInfo(const std::optional<QString> &url)
{
    if (!url)
        return std::nullopt;
    return stripUserInfo(*url);
}

// ---- Records

bool operator==(const ActivitySample &a, const ActivitySample &b)
{
    return a.kind == b.kind && canonicallyEqual(a.bundleID, b.bundleID) && canonicallyEqual(a.appName, b.appName)
        && canonicallyEqual(a.title, b.title) && canonicallyEqual(a.url, b.url)
        && canonicallyEqual(a.domain, b.domain) && canonicallyEqual(a.project, b.project);
}

ActivitySample ActivitySession::sample() const
{
    return ActivitySample { bundleID, appName, title, url, domain, project, kind };
}

ActivitySession ActivitySession::from(const ActivitySample &s, qint64 id, Timestamp start, Timestamp end)
{
    return ActivitySession { id, start, end, s.bundleID, s.appName, s.title, s.url, s.domain, s.project, s.kind };
}

bool operator==(const ActivitySession &a, const ActivitySession &b)
{
    return a.id == b.id && a.start == b.start && a.end == b.end && a.sample() == b.sample();
}

namespace {
size_t combine(size_t seed, size_t h)
{
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

size_t hashOptional(size_t seed, const std::optional<QString> &s)
{
    if (!s)
        return combine(seed, 0);
    return combine(combine(seed, 1), canonicalHash(*s));
}

size_t hashSampleFields(size_t seed, const ActivitySample &s)
{
    seed = combine(seed, canonicalHash(s.bundleID));
    seed = combine(seed, canonicalHash(s.appName));
    seed = combine(seed, canonicalHash(s.title));
    seed = hashOptional(seed, s.url);
    seed = hashOptional(seed, s.domain);
    seed = hashOptional(seed, s.project);
    return combine(seed, ::qHash(rawValue(s.kind)));
}
} // namespace

size_t qHash(const ActivitySample &s, size_t seed)
{
    return hashSampleFields(seed, s);
}

size_t qHash(const ActivitySession &s, size_t seed)
{
    seed = combine(seed, ::qHash(s.id));
    seed = combine(seed, ::qHash(s.start.secondsSince1970()));
    seed = combine(seed, ::qHash(s.end.secondsSince1970()));
    return hashSampleFields(seed, s.sample());
}

} // namespace pellmora
