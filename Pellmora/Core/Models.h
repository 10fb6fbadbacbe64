#pragma once

#include <QColor>
#include <QDateTime>
#include <QHashFunctions>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

namespace pellmora {

// A point in wall-clock time: seconds since 1970-01-01 00:00 UTC, fractions kept, as the activity
// database stores it.
class Timestamp {
public:
    constexpr Timestamp() = default;
    static constexpr Timestamp fromSecondsSince1970(double s) { return Timestamp(s); }
    static Timestamp now();
    static Timestamp fromDateTime(const QDateTime &dt);

    constexpr double secondsSince1970() const { return m_seconds; }
    // The moment in local time (milliseconds precision).
    QDateTime toDateTime() const;

    constexpr Timestamp operator+(double seconds) const { return Timestamp(m_seconds + seconds); }
    constexpr Timestamp operator-(double seconds) const { return Timestamp(m_seconds - seconds); }
    constexpr Timestamp &operator+=(double seconds) { m_seconds += seconds; return *this; }
    // Seconds from other to this.
    constexpr double operator-(Timestamp other) const { return m_seconds - other.m_seconds; }
    constexpr auto operator<=>(const Timestamp &) const = default;

private:
    constexpr explicit Timestamp(double s) : m_seconds(s) {}
    double m_seconds = 0;
};

// ---- Session kind -------------------------------------------------------------------------

enum class SessionKind : qint64 { focus = 0, watching = 1, listening = 2 };

inline constexpr std::array<SessionKind, 3> allSessionKinds { SessionKind::focus, SessionKind::watching,
                                                              SessionKind::listening };
constexpr qint64 rawValue(SessionKind k) { return static_cast<qint64>(k); }
// Exactly 0, 1 and 2 make a kind.
std::optional<SessionKind> sessionKindFromRaw(qint64 raw);
// "Focused", "Watching", "Listening".
QString label(SessionKind k);

// ---- Productivity and category ----------------------------------------------------------

enum class Productivity { productive, neutral, distracting };

inline constexpr std::array<Productivity, 3> allProductivities { Productivity::productive, Productivity::neutral,
                                                                 Productivity::distracting };
QString rawValue(Productivity p);
std::optional<Productivity> productivityFromRaw(const QString &raw);

enum class ActivityCategory { development, work, learning, communication, entertainment, social, other };

// Case order: the order of colour scales, legends and the category menu.
inline constexpr std::array<ActivityCategory, 7> allActivityCategories {
    ActivityCategory::development, ActivityCategory::work,   ActivityCategory::learning,
    ActivityCategory::communication, ActivityCategory::entertainment, ActivityCategory::social,
    ActivityCategory::other,
};
// "development", "work", … (also the category's id and its JSON form).
QString rawValue(ActivityCategory c);
// Exact raw value only, letter case included.
std::optional<ActivityCategory> activityCategoryFromRaw(const QString &raw);
// "Development", "Work & Docs", …
QString label(ActivityCategory c);
Productivity productivity(ActivityCategory c);
// The name of the category's system colour: "blue", "teal", "purple", "orange", "red", "brown",
// "gray". The UI kit maps these to its palette.
QString categoryColorName(ActivityCategory c);
// The system colour itself, in its light or dark appearance.
QColor categoryColor(ActivityCategory c, bool dark = false);
// JSON: the raw value as a plain string; anything else fails to decode.
QJsonValue toJson(ActivityCategory c);
std::optional<ActivityCategory> activityCategoryFromJson(const QJsonValue &v);

// ---- Text helpers --------------------------------------------------------------------------

// Texts compare as Unicode canonical equivalents (precomposed "é" equals "e" + U+0301).
bool canonicallyEqual(const QString &a, const QString &b);
bool canonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b);
// A hash that agrees with canonicallyEqual.
size_t canonicalHash(const QString &s, size_t seed = 0);

// The text without invisible direction and zero-width marks (U+200B, U+200E/F, U+202A–E,
// U+2066–9, U+FEFF). Joiners U+200C/U+200D stay; nothing else changes.
QString withoutInvisibleMarks(const QString &s);

// The address without a "user:password@" part, so credentials typed into an address are never
// stored or exported. Text that is not an address with an authority comes back unchanged.
QString stripUserInfo(const QString &url);
std::optional<QString> stripUserInfo(const std::optional<QString> &url);

// ---- Records -------------------------------------------------------------------------------

// What the user is doing at one moment.
struct ActivitySample {
    QString bundleID;
    QString appName;
    QString title;
    std::optional<QString> url;
    std::optional<QString> domain;
    std::optional<QString> project;
    SessionKind kind = SessionKind::focus;

    friend bool operator==(const ActivitySample &a, const ActivitySample &b);
};

// One recorded stretch of activity. A negative id marks an open session without a row yet.
struct ActivitySession {
    qint64 id = 0;
    Timestamp start;
    Timestamp end;
    QString bundleID;
    QString appName;
    QString title;
    std::optional<QString> url;
    std::optional<QString> domain;
    std::optional<QString> project;
    SessionKind kind = SessionKind::focus;

    double duration() const { return end - start; }
    ActivitySample sample() const;
    static ActivitySession from(const ActivitySample &s, qint64 id, Timestamp start, Timestamp end);

    friend bool operator==(const ActivitySession &a, const ActivitySession &b);
};

enum class TrackingState { tracking, idle, away, paused };

// Whether recorded time reaches the activity database, and why not.
enum class SavingState {
    saving,
    failing, // writes fail (a full disk, a file that cannot be written); what they kept waits
    damaged, // the file is damaged: left as it is, nothing more is written to it
};
QString rawValue(TrackingState s);
std::optional<TrackingState> trackingStateFromRaw(const QString &raw);

// One open session (focus or alongside).
struct LiveActivity {
    ActivitySample sample;
    Timestamp start;
    Timestamp lastSeen;
    std::optional<qint64> rowID;

    friend bool operator==(const LiveActivity &a, const LiveActivity &b) = default;
};

size_t qHash(const ActivitySample &s, size_t seed = 0);
size_t qHash(const ActivitySession &s, size_t seed = 0);

} // namespace pellmora

// Lists of sessions grow by moving memory rather than element by element.
Q_DECLARE_TYPEINFO(pellmora::Timestamp, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(pellmora::ActivitySample, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pellmora::ActivitySession, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pellmora::LiveActivity, Q_RELOCATABLE_TYPE);

template <>
struct std::hash<pellmora::ActivitySample> {
    size_t operator()(const pellmora::ActivitySample &s) const { return pellmora::qHash(s); }
};
template <>
struct std::hash<pellmora::ActivitySession> {
    size_t operator()(const pellmora::ActivitySession &s) const { return pellmora::qHash(s); }
};
