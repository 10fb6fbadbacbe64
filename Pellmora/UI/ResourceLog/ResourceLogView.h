#pragma once

#include "Analytics/ResourceExporter.h"
#include "UI/ResourceLog/ResourceLogData.h"

#include <QDateTime>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QThreadPool;
class QVBoxLayout;

namespace pellmora {

class AppsCard;
class Card;
class CpuCard;
class EventListPanel;
class HoldersCard;
class LogTableView;
class MemoryChartCard;
class OptimizationImpactCard;
class ResourceLogExport;
class ResourceStore;
class SecondBySecondCard;
class SessionEvents;
class Settings;
class SpeedChartsCard;
class TextLabel;
class TileRow;
class WorstMomentsCard;
class YourDayCard;
struct CoreCounts;

// The dashboard's resource log page: what the log recorded over the dashboard's day, week or
// month, loaded on a worker into one LogData and laid out as one scrolling column. A new range
// keeps the old sections on screen until its data is in; a superseded load's data is dropped.
// While shown, a range that reaches the present is loaded again every 30 seconds, so the page
// follows the log as it grows; new data updates the sections in place.
class ResourceLogView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 30000;

    struct Environment {
        std::function<ResourceStore *()> store;  // default: the shared store (may be none)
        std::function<QString()> storePath;      // shown when the store cannot be opened
        Settings *settings = nullptr;            // default: the shared settings
        SessionEvents *session = nullptr;        // wake signal of the second-by-second card
        std::function<QDateTime()> now;
        std::function<void()> openSettings;      // opens the settings window
        QThreadPool *pool = nullptr;             // default: the global pool
        std::function<void(QWidget *, const QString &)> alert;
        std::function<void(const QString &)> reveal;
        ActivityLoader activity;
        // The computer's kinds of core (default: the kernel's); the efficiency-core line and
        // words follow it.
        std::function<CoreCounts()> cores;
        int refreshMs = kRefreshMs; // the periodic reload's pace
    };

    enum class State { missingStore, loading, empty, full };

    explicit ResourceLogView(Environment environment, QWidget *parent = nullptr);
    ~ResourceLogView() override;

    // The period shown and its title (the exports' title); a new period starts a load.
    void setRange(const ResourceRange &range, const QString &title);
    const ResourceRange &range() const { return m_range; }
    // Loads the current range again (the toolbar's refresh, the periodic refresh).
    void reload();
    // The periodic refresh runs: shown, over a range that reaches the present.
    bool isRefreshing() const { return m_refresh.isActive(); }
    int loadsStarted() const { return int(m_generation); }

    State state() const;
    const std::optional<LogData> &data() const { return m_data; }
    bool isLoading() const { return m_pending > 0; }

    // The toolbar's items: the Export menu and the "Exporting…" indicator. They sit at the top of
    // the page until the window takes them into its toolbar; the page deletes them either way.
    ResourceLogExport *exporter() const { return m_export; }
    QWidget *exportingIndicator() const { return m_exporting; }
    QWidget *toolbarItems() const { return m_toolbarItems; }
    QWidget *takeToolbarItems();

    // Sections, for tests and the gallery.
    TileRow *summaryTiles() const { return m_summary; }
    TileRow *behaviourTiles() const { return m_behaviour; }
    OptimizationImpactCard *impactCard() const { return m_impact; }
    SecondBySecondCard *secondsCard() const { return m_seconds; }
    WorstMomentsCard *momentsCard() const { return m_moments; }
    EventListPanel *eventList(int list) const; // ResourceLogTexts::EventList
    LogTableView *appsTable() const;
    AppsCard *appsCard() const { return m_appsCard; }
    YourDayCard *yourDayCard() const { return m_yourDay; }
    MemoryChartCard *memoryCard() const { return m_memoryCard; }
    CpuCard *cpuCard() const { return m_cpuCard; }
    HoldersCard *holdersCard() const { return m_holdersCard; }
    SpeedChartsCard *speedCard() const { return m_speedCard; }
    QWidget *section(const QString &name) const; // by object name
    TextLabel *noticeTitle() const { return m_noticeTitle; }
    TextLabel *noticeMessage() const { return m_noticeMessage; }
    QPushButton *emptySettingsButton() const { return m_emptySettings; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // Sends the user to the Optimization tab of the settings window.
    void openOptimizationSettings();

Q_SIGNALS:
    void loaded();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startRefresh();
    void tick();
    void load();
    void apply(quint64 generation, LogData data);
    void refresh();
    void updateSavingNote();
    void showData(const LogData &data);
    void updateEventEmptyTexts();
    // What the user looks at before a reload (the event row or section under the pointer, else
    // at the top of the view) and where it is, so the reload can put it back there.
    struct ViewAnchor {
        QPointer<QWidget> widget;
        QPointer<EventListPanel> list;
        int64_t eventId = 0;
        int y = 0;
    };
    ViewAnchor anchorInView() const;
    std::optional<int> anchorY(const ViewAnchor &anchor) const;
    void keepInPlace(const ViewAnchor &anchor);
    // Gives back the room a reload made below the last card once it is out of view.
    void dropRoomBelowOutOfView();

    Environment m_env;
    ResourceRange m_range;
    QString m_title;
    std::optional<LogData> m_data;
    quint64 m_generation = 0;
    int m_pending = 0;

    QScrollArea *m_scroll;
    QWidget *m_column;
    ResourceLogExport *m_export;
    QWidget *m_exporting;
    QPointer<QWidget> m_toolbarItems;
    QTimer m_refresh;
    // States
    QWidget *m_notice;
    TextLabel *m_notSaving;
    TextLabel *m_noticeTitle;
    TextLabel *m_noticeMessage;
    QPushButton *m_emptySettings;
    QWidget *m_spinner;
    QWidget *m_full;
    // Sections of the full page
    TileRow *m_summary;
    OptimizationImpactCard *m_impact;
    TileRow *m_behaviour;
    YourDayCard *m_yourDay;
    MemoryChartCard *m_memoryCard;
    QWidget *m_cpuRow;
    CpuCard *m_cpuCard;
    HoldersCard *m_holdersCard;
    SpeedChartsCard *m_speedCard;
    SecondBySecondCard *m_seconds;
    WorstMomentsCard *m_moments;
    Card *m_slowdowns;
    AppsCard *m_appsCard;
    Card *m_optimizerLog;
    Card *m_dayLog;
    QList<EventListPanel *> m_lists;
};

} // namespace pellmora
