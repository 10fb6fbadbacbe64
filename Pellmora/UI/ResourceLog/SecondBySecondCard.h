#pragma once

#include "Storage/ResourceRecords.h"
#include "UI/Kit/Components.h"

#include <QDateTime>
#include <QTimer>

#include <functional>
#include <vector>

class QAbstractButton;
class QThreadPool;

namespace pellmora {

class MarkChart;
class MarkChartGroup;
class SegmentedControl;
class ResourceStore;
class SessionEvents;

namespace ResourceLogTexts {

struct Window {
    QString label;
    double seconds = 0;
};
const std::vector<Window> &windows();
inline constexpr double kDefaultWindow = 3600;
int64_t bucketSize(double window);
QString caption(double window);
// Ends at the earlier of the range's end and now, reaching `window` seconds back.
ResourceRange shownWindow(const ResourceRange &range, double window, const QDateTime &now);
// The range still reaches the present (its end is at most a minute behind).
bool followsNow(const ResourceRange &range, const QDateTime &now);
QString secondsNote(const QDateTime &end);
extern const char *const kSecondsEmpty;

} // namespace ResourceLogTexts

// The log's second rows over a window the user picks (15 minutes to 24 hours) that ends at the
// range's end or now, whichever is earlier: CPU, RAM and SSD speed and the stalls. While the
// window reaches the present it reloads every 10 seconds, and at once when the computer wakes
// (the timer's clock stands still in sleep). Only the newest load's result is ever shown.
class SecondBySecondCard : public Card {
    Q_OBJECT
public:
    struct Environment {
        std::function<ResourceStore *()> store;
        std::function<QDateTime()> now;
        QThreadPool *pool = nullptr;
        SessionEvents *session = nullptr; // its wake signal; none: no reload on wake
    };

    static constexpr int kRefreshMs = 10000;

    SecondBySecondCard(Environment environment, QWidget *parent = nullptr);
    ~SecondBySecondCard() override;

    // A new range starts one load of its own.
    void setRange(const ResourceRange &range);
    const ResourceRange &range() const { return m_range; }
    // One of the four windows, in seconds; restarts the loading loop.
    void setWindow(double seconds);
    double window() const { return m_window; }

    // Loads the shown window now (on a worker).
    void load();

    bool isLoaded() const { return m_loaded; }
    const std::vector<SecondBucket> &buckets() const { return m_buckets; }
    ResourceRange shownWindow() const;
    bool isRefreshing() const { return m_timer.isActive(); }
    int loadsStarted() const { return int(m_generation); }

    // What is on screen, for tests.
    QString noteText() const;
    QString statusText() const; // "Loading…", the empty text, or the caption
    QList<MarkChart *> charts() const { return m_charts; }
    bool showsStalls() const;
    // The RAM chart is shown: some second of the window has RAM traffic (none without counters).
    bool showsRAM() const;
    QString absentNote() const;
    // The window picker's buttons, in order.
    QList<QAbstractButton *> windowButtons() const;

Q_SIGNALS:
    void loadFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startLoop();
    void tick();
    void apply(quint64 generation, std::vector<SecondBucket> buckets);
    void refreshView();

    Environment m_env;
    ResourceRange m_range;
    double m_window;
    std::vector<SecondBucket> m_buckets;
    bool m_loaded = false;
    quint64 m_generation = 0;
    QTimer m_timer;

    ChartNote *m_note;
    SegmentedControl *m_picker;
    TextLabel *m_status;
    QWidget *m_chartsBox;
    QList<MarkChart *> m_charts;
    MarkChartGroup *m_group;
    QWidget *m_ramBox;
    QWidget *m_stallsBox;
    TextLabel *m_absent;
};

} // namespace pellmora
