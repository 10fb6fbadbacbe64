#pragma once

#include "Analytics/ResourceExporter.h"
#include "UI/ResourceLog/ResourceLogData.h"

#include <QDateTime>
#include <QScrollArea>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QThreadPool;
class QVBoxLayout;

namespace pellmora {

class Card;
class ChartNote;
class EventListPanel;
class LogTableModel;
class LogTableView;
class MarkChart;
class OptimizationImpactCard;
class ResourceLogExport;
class ResourceStore;
class SecondBySecondCard;
class SessionEvents;
class Settings;
class TextLabel;
class TileRow;
class WorstMomentsCard;

// The dashboard's resource log page: what the log recorded over the dashboard's day, week or
// month, loaded on a worker into one LogData and laid out as one scrolling column. A new range
// keeps the old sections on screen until its data is in; a superseded load's data is dropped.
class ResourceLogView : public QWidget {
    Q_OBJECT
public:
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
    };

    enum class State { missingStore, loading, empty, full };

    explicit ResourceLogView(Environment environment, QWidget *parent = nullptr);
    ~ResourceLogView() override;

    // The period shown and its title (the exports' title); a new period starts a load.
    void setRange(const ResourceRange &range, const QString &title);
    const ResourceRange &range() const { return m_range; }
    // Loads the current range again.
    void reload();

    State state() const;
    const std::optional<LogData> &data() const { return m_data; }
    bool isLoading() const { return m_pending > 0; }

    // The toolbar's items: the Export menu and the "Exporting…" indicator.
    ResourceLogExport *exporter() const { return m_export; }
    QWidget *exportingIndicator() const { return m_exporting; }

    // Sections, for tests and the gallery.
    TileRow *summaryTiles() const { return m_summary; }
    TileRow *behaviourTiles() const { return m_behaviour; }
    OptimizationImpactCard *impactCard() const { return m_impact; }
    SecondBySecondCard *secondsCard() const { return m_seconds; }
    WorstMomentsCard *momentsCard() const { return m_moments; }
    EventListPanel *eventList(int list) const; // ResourceLogTexts::EventList
    LogTableView *appsTable() const { return m_appsTable; }
    QWidget *section(const QString &name) const; // by object name
    TextLabel *noticeTitle() const { return m_noticeTitle; }
    TextLabel *noticeMessage() const { return m_noticeMessage; }
    QPushButton *emptySettingsButton() const { return m_emptySettings; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // Sends the user to the Optimization tab of the settings window.
    void openOptimizationSettings();

Q_SIGNALS:
    void loaded();

private:
    void load();
    void apply(quint64 generation, LogData data);
    void refresh();
    void showData(const LogData &data);
    void updateEventEmptyTexts();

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
    Card *m_yourDay;
    QList<MarkChart *> m_dayCharts;
    Card *m_memoryCard;
    MarkChart *m_memoryChart;
    QWidget *m_cpuRow;
    MarkChart *m_cpuChart;
    MarkChart *m_holdersChart;
    Card *m_speedCard;
    MarkChart *m_ramSpeed;
    MarkChart *m_ssdSpeed;
    SecondBySecondCard *m_seconds;
    WorstMomentsCard *m_moments;
    Card *m_slowdowns;
    Card *m_appsCard;
    LogTableModel *m_appsModel;
    LogTableView *m_appsTable;
    Card *m_optimizerLog;
    Card *m_dayLog;
    QList<EventListPanel *> m_lists;
    ChartNote *m_memoryNote;
};

} // namespace pellmora
