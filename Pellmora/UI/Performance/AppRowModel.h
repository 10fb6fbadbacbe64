#pragma once

// The rows of the "Apps" card: which applications are listed, what each row says and shows,
// and a list model that takes a new reading in place (rows are moved, inserted or removed by
// their application's id, never reset), so a selection follows its application.

#include "Platform/Workspace.h"
#include "System/AppProcessScanner.h"
#include "UI/Performance/AppRowGauges.h"
#include "UI/Kit/Style.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>

#include <optional>
#include <vector>

namespace orvanta {
struct OptimizerRules;
}

namespace pellmora {

struct ManagedApp;
struct PerformanceServices;

// One listed application and the running application of its id (the workspace's first).
struct AppRowEntry {
    AppProcesses app;
    std::optional<RunningApp> running;
};

// What the rows are made of and what they say; pure.
namespace AppRows {

struct Listing {
    std::vector<AppRowEntry> rows; // at most `limit`, in the reading's order
    quint64 biggest = 1;           // the first row's footprint, never 0
};
// The reading's applications that are listed: all of them with background processes, else
// only those a regular application runs under.
Listing list(const std::vector<AppProcesses> &apps, const QList<RunningApp> &running, bool includeBackground,
             int limit = 60);

struct Badge {
    QString text;
    QString symbol;
    std::optional<SystemColor> tint; // absent: the secondary colour
    // A shorter text for a narrow row (the tier without where it comes from); empty: none.
    QString shortText = {};
    bool operator==(const Badge &) const = default;
};
// What the optimizer is doing to the application, by its record.
std::optional<Badge> state(const ManagedApp *record);
// The tier in force and where it comes from; none when the user never chose one.
std::optional<Badge> tier(const orvanta::OptimizerRules &rules, const QString &id, const QDateTime &now);
QString tierSymbol(int tier);

bool isBusy(double cpuCores); // from 0.02 cores
quint64 pushedOut(const AppProcesses &app);
QString memoryHelp(const AppProcesses &app);
QString coresHelp(const QString &name, double cpuCores, bool busy, std::optional<double> fast, bool heldByUs);

} // namespace AppRows

// Everything one row shows right now, worked out from its entry, the optimizer and the clock.
struct AppRowView {
    QString id; // the bundle identifier, empty for a background process group
    QString name;
    QString iconId;
    std::optional<AppRows::Badge> state;
    std::optional<AppRows::Badge> tier;
    std::optional<QString> processCount; // "3 processes"
    QString footprint;
    QString resident;
    QString out;
    // The memory bar against the list's scale (the first row's total), in thousandths: finer than
    // a pixel of the bar, coarse enough that a few pages more or less change nothing.
    int residentShare = 0;
    int outShare = 0;
    QString memoryHelp;
    enum class Cores { idle, measuring, known } cores = Cores::idle;
    double fastShare = 0;
    CoreKind kind = CoreKind::fast;
    QString coresTitle; // "Idle", "Measuring…", "Fast cores", ...
    QString coresHelp;
    QString cpu;
    enum class Controls { backgroundProcess, blank, buttons } controls = Controls::blank;
    bool showsResume = false;
    bool isProtected = false;
    QString controlsHelp; // the options button's tooltip
    bool operator==(const AppRowView &) const = default;
};

class AppListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit AppListModel(PerformanceServices &services, QObject *parent = nullptr);

    // Takes the new rows in place; only rows that look different are reported changed.
    void setRows(const AppRows::Listing &listing);
    const AppRowEntry &entry(int row) const { return m_rows[size_t(row)]; }
    quint64 biggest() const { return m_biggest; }
    int rowOf(const QString &key) const { return m_index.value(key, -1); }
    int count() const { return int(m_rows.size()); }
    const AppRowView &view(int row) const { return m_views[size_t(row)]; }
    // Whether any listed application has a known share of fast-core time.
    bool knowsCoreShares() const;
    // Everything changed that the rows read of the optimizer.
    void optimizerChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    // What a row's view was last worked out from: a part whose inputs are the same is kept.
    struct Made {
        quint64 footprint = 0, resident = 0, biggest = 0;
        double cpuCores = -1;
        std::optional<double> share;
        QString name;
        std::optional<QString> bundleID;
        bool running = false;
        qsizetype processes = -1;
        quint64 optimizerGeneration = 0;
        qint64 minute = -1; // a temporary rule's end or a schedule turns at a minute
        bool heldByUs = false;
    };
    struct Clock {
        QDateTime now;
        qint64 minute = 0;
    };
    void reindex();
    AppRowView makeView(const AppRowEntry &entry, const Clock &clock, Made &made, const AppRowView *before) const;
    // Works every row's view out again and reports the rows whose look changed.
    void refreshViews();

    PerformanceServices &m_services;
    std::vector<AppRowEntry> m_rows;
    std::vector<AppRowView> m_views; // one per row, as last worked out
    std::vector<Made> m_made;        // one per row
    quint64 m_optimizerGeneration = 1;
    QHash<QString, int> m_index; // by AppProcesses::id
    quint64 m_biggest = 1;
};

} // namespace pellmora
