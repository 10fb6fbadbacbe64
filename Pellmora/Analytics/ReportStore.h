#pragma once

#include "Analytics/Report.h"
#include "Analytics/ReportBuilder.h"
#include "Analytics/SessionSource.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace pellmora {

// The length of the period a report covers.
enum class RangeMode { day, week, month };

inline constexpr std::array<RangeMode, 3> allRangeModes { RangeMode::day, RangeMode::week, RangeMode::month };
// "day", "week", "month" (also the mode's id).
QString rawValue(RangeMode mode);
// Exactly one of the three raw values, letter case included.
std::optional<RangeMode> rangeModeFromRaw(const QString &raw);
// The calendar unit of the mode's period.
CalendarUnit component(RangeMode mode);
// Chart buckets: hours for a day, days for a week or a month.
CalendarUnit granularity(RangeMode mode);
// The mode's period containing t; 86,400 seconds from the start of t's day when the calendar
// cannot place it.
DateInterval interval(RangeMode mode, Timestamp t, const Calendar &calendar);

// Keeps the report of one period fresh for the windows: loads on a worker thread, publishes on
// the GUI thread (only the newest load publishes), follows the present when asked to and refreshes
// itself by timer. Every member is used on the GUI thread.
class ReportStore : public QObject {
    Q_OBJECT
public:
    // What a store reads of the world, each asked afresh at every use. Empty members take the
    // defaults: the user's categories and project rules, the wall clock, Calendar::current().
    struct Environment {
        std::function<Classification()> classification;
        std::function<Timestamp()> now;
        std::function<Calendar()> calendar;
    };

    // Holds the empty report of the present period; loads nothing and starts no timer.
    ReportStore(RangeMode mode, bool followsNow, std::shared_ptr<SessionSource> source, Environment environment = {},
                QObject *parent = nullptr);
    ~ReportStore() override;

    RangeMode mode() const { return m_mode; }
    // A different mode reloads.
    void setMode(RangeMode mode);
    Timestamp anchor() const { return m_anchor; }
    // Reloads when the new anchor lies in another period.
    void setAnchor(Timestamp anchor);
    // The report last published; never changed, replaced whole by the next load.
    const std::shared_ptr<const ActivityReport> &report() const { return m_report; }
    bool isLoading() const { return m_isLoading; }
    bool isOnScreen() const { return m_isOnScreen; }
    void setOnScreen(bool onScreen) { m_isOnScreen = onScreen; }
    bool followsNow() const { return m_followsNow; }
    // When a load last published; none before the first.
    std::optional<Timestamp> lastLoaded() const { return m_lastLoaded; }

    // Now, as the store's environment tells it.
    Timestamp currentTime() const { return now(); }
    Calendar currentCalendar() const { return calendar(); }
    // The period shown: the mode's period around the anchor.
    DateInterval period() const;
    // Whether the period contains the present moment (both ends included).
    bool isCurrent() const;
    // "Today", "Yesterday", "This Week", "Week of Jun 2", "June 2024", ...
    QString title() const;
    // "Wednesday, June 5, 2024" or "Jun 2 – Jun 8, 2024".
    QString subtitle() const;

    // Whether loads make the report's timeline before they publish it (for the page that shows
    // it); otherwise it is made when first read. A busy month's timeline is much of its build.
    // A big report whose timeline was made keeps its sessions but not that timeline once no page
    // shows it (made again when read): a busy month's takes some hundred megabytes.
    void setMakesTimeline(bool makes);
    bool makesTimeline() const { return m_makesTimeline; }

    // Whether a week's or a month's loads keep its sessions, for the pages that show them (a
    // day's always do). Without, a load builds a summary (see ActivityReport::hasSessions): a
    // busy month's sessions are most of its cost. Asking for them while the report has none
    // reloads.
    void setKeepsSessions(bool keeps);
    bool keepsSessions() const { return m_keepsSessions; }
    // Whether loads of the current mode keep the sessions.
    bool loadsSessions() const { return m_keepsSessions || m_mode == RangeMode::day; }

    // Loads the period; a following store first returns to the present period.
    void reload();
    // Like reload(), but when the source tells that the sessions of the period shown are the
    // ones the current report was built from, nothing is built and no report is published.
    void reloadIfChanged();
    // How many loads ended that way.
    quint64 unchangedLoads() const { return m_unchangedLoads; }
    // Moves the anchor by n periods, never past the present moment.
    void step(int n);
    // Reloads every `seconds` while on screen (week and month at most once a minute); replaces
    // any earlier timer.
    void startAutoRefresh(double seconds);
    // Drops the refresh timer; the report stays.
    void stopAutoRefresh();
    bool isAutoRefreshing() const { return m_timer != nullptr; }
    // What the timer does at each tick: reload unless off screen, showing a past period, or (week
    // and month) loaded less than a minute ago; a period whose sessions did not change is not
    // built again.
    void autoRefreshTick();

Q_SIGNALS:
    void modeChanged();
    void anchorChanged();
    void reportChanged();
    void isLoadingChanged();

private:
    void load(bool skipUnchanged);
    void publish(quint64 generation, std::shared_ptr<const ActivityReport> report, std::optional<quint64> stamp);
    void keep(quint64 generation);
    void setLoading(bool loading);
    Timestamp now() const { return m_now(); }
    Calendar calendar() const { return m_calendar(); }

    RangeMode m_mode;
    Timestamp m_anchor;
    std::shared_ptr<const ActivityReport> m_report;
    bool m_isLoading = false;
    bool m_isOnScreen = true;
    const bool m_followsNow;
    quint64 m_generation = 0; // the newest load; older results are dropped
    std::unique_ptr<QTimer> m_timer;
    std::optional<Timestamp> m_lastLoaded;
    // The source's stamp read before the current report's sessions were, and what that report
    // covers; none when the source cannot tell or the report did not come from a load.
    std::optional<quint64> m_reportStamp;
    quint64 m_unchangedLoads = 0;
    bool m_makesTimeline = false;
    bool m_keepsSessions = true;
    bool m_loadKeepsSessions = true; // what the newest load keeps

    std::shared_ptr<SessionSource> m_source;
    std::function<Classification()> m_classification;
    std::function<Timestamp()> m_now;
    std::function<Calendar()> m_calendar;
    // Lets finished loads find out, on the GUI thread, whether the store still exists.
    std::shared_ptr<ReportStore *> m_alive;
};

} // namespace pellmora
