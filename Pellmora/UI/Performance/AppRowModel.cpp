#include "UI/Performance/AppRowModel.h"

#include "Core/Fmt.h"
#include "Optimizer/Optimizer.h"
#include "Platform/LocaleDates.h"
#include "System/ThisComputer.h"
#include "UI/Performance/AppRowSupport.h"
#include "UI/Performance/PerformanceTexts.h"
#include "UI/Performance/PerformanceServices.h"

#include <algorithm>
#include <cmath>

namespace pellmora {

using orvanta::AppTier;
using orvanta::TierSource;

// --- AppRows

AppRows::Listing AppRows::list(const std::vector<AppProcesses> &apps, const QList<RunningApp> &running,
                               bool includeBackground, int limit)
{
    // The workspace lists only regular applications; the first one of an id decides.
    QHash<QString, int> byId;
    for (int i = 0; i < running.size(); ++i)
        if (!running[i].id.isEmpty() && !byId.contains(running[i].id))
            byId.insert(running[i].id, i);

    Listing out;
    QSet<QString> seen;
    for (const AppProcesses &app : apps) {
        if (int(out.rows.size()) >= limit)
            break;
        std::optional<RunningApp> runningApp;
        if (app.bundleID)
            if (const auto it = byId.constFind(*app.bundleID); it != byId.cend())
                runningApp = running[*it];
        if (!includeBackground && !runningApp)
            continue;
        if (seen.contains(app.id))
            continue;
        seen.insert(app.id);
        out.rows.push_back({app, std::move(runningApp)});
    }
    out.biggest = out.rows.empty() ? 1 : std::max<quint64>(out.rows.front().app.footprint, 1);
    return out;
}

std::optional<AppRows::Badge> AppRows::state(const ManagedApp *record)
{
    if (!record)
        return std::nullopt;
    if (record->control.isFrozen())
        return Badge {QStringLiteral("Frozen"), QStringLiteral("snowflake"), SystemColor::Blue};
    if (record->control.isWaking())
        return Badge {QStringLiteral("Checking messages"), QStringLiteral("bell.badge"), SystemColor::Blue};
    if (!record->slowed.empty())
        return Badge {QStringLiteral("Efficiency cores"), QStringLiteral("leaf"), SystemColor::Green};
    return std::nullopt;
}

QString AppRows::tierSymbol(int tier)
{
    switch (AppTier(tier)) {
    case AppTier::alwaysOn:
        return QStringLiteral("bell.fill");
    case AppTier::checkPeriodically:
        return QStringLiteral("bell.badge.waveform");
    case AppTier::canWait:
        return QStringLiteral("bell.slash");
    }
    return {};
}

std::optional<AppRows::Badge> AppRows::tier(const orvanta::OptimizerRules &rules, const QString &id, const QDateTime &now)
{
    const orvanta::TierInForce inForce = rules.tier(id.toStdString(), AppRowSupport::toTime(now), AppRowSupport::calendarOf(now));
    const QString label = Optimizer::tierLabel(inForce.tier);
    switch (inForce.source.kind()) {
    case TierSource::Kind::override:
        return Badge {label + QStringLiteral(" until ")
                          + LocaleDates::shortTime(AppRowSupport::fromTime(inForce.source.overrideUntil().value_or(orvanta::Time {}))),
                      QStringLiteral("clock.badge"), std::nullopt, label};
    case TierSource::Kind::schedule:
        return Badge {label + QStringLiteral(" · ") + QString::fromStdString(inForce.source.scheduleName().value_or(std::string())),
                      tierSymbol(int(inForce.tier)), std::nullopt, label};
    case TierSource::Kind::usual:
        return Badge {label, tierSymbol(int(inForce.tier)), std::nullopt};
    case TierSource::Kind::unchosen:
        break;
    }
    return std::nullopt;
}

bool AppRows::isBusy(double cpuCores)
{
    return cpuCores >= 0.02;
}

quint64 AppRows::pushedOut(const AppProcesses &app)
{
    return app.resident >= app.footprint ? 0 : app.footprint - app.resident;
}

QString AppRows::memoryHelp(const AppProcesses &app)
{
    // Without swap nothing can have been written out: the page has said why once.
    if (PerformanceTexts::swapPlace() == PerformanceTexts::SwapPlace::none)
        return PerformanceTexts::memory(app.resident) + QStringLiteral(" of it is in RAM right now.");
    return PerformanceTexts::memory(app.resident) + QStringLiteral(" of it is in RAM right now; at least ")
        + PerformanceTexts::memory(pushedOut(app)) + QStringLiteral(" is compressed or written out to ") + PerformanceTexts::theSwap() + QLatin1Char('.');
}

QString AppRows::coresHelp(const QString &name, double cpuCores, bool busy, std::optional<double> fast, bool heldByUs)
{
    if (!busy)
        return name + QStringLiteral(" is barely using the processor right now, so no core is doing much for it.");
    if (!fast)
        return name + QStringLiteral(" is using ") + Fmt::cores(cpuCores)
            + QStringLiteral(". Which kind of core ran it is still being measured.");
    const qint64 p = qint64(std::round(*fast * 100));
    return name + QStringLiteral(" is using ") + Fmt::cores(cpuCores) + QStringLiteral(". In the last few seconds ")
        + QString::number(p) + QStringLiteral("% of that ran on the fast cores and ") + QString::number(100 - p)
        + QStringLiteral("% on the efficiency cores (an estimate: each of its threads counts for the kind of core it last "
                         "ran on).")
        + (heldByUs ? QStringLiteral(" Pellmora is holding it on the efficiency cores so your active app stays fast.")
                    : QLatin1Char(' ') + ThisComputer::systemName()
                          + QStringLiteral(" chooses this itself: apps in the background usually land on the efficiency cores."));
}

// --- AppListModel

AppListModel::AppListModel(PerformanceServices &services, QObject *parent)
    : QAbstractListModel(parent)
    , m_services(services)
{
}

void AppListModel::setRows(const AppRows::Listing &listing)
{
    m_biggest = listing.biggest;
    const std::vector<AppRowEntry> &next = listing.rows;
    QSet<QString> keep;
    for (const AppRowEntry &e : next)
        keep.insert(e.app.id);

    // Gone applications first, from the bottom so the rows above keep their numbers.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (keep.contains(m_rows[size_t(i)].app.id))
            continue;
        beginRemoveRows({}, i, i);
        m_rows.erase(m_rows.begin() + i);
        m_views.erase(m_views.begin() + i);
        m_made.erase(m_made.begin() + i);
        endRemoveRows();
    }
    // Then each place in turn: the same application stays, one further down moves up, a new one
    // is inserted. Every application left is in `next`, so the lists end equal.
    for (int i = 0; i < int(next.size()); ++i) {
        const QString &key = next[size_t(i)].app.id;
        if (i < int(m_rows.size()) && m_rows[size_t(i)].app.id == key) {
            m_rows[size_t(i)] = next[size_t(i)];
            continue;
        }
        int from = -1;
        for (int j = i + 1; j < int(m_rows.size()); ++j)
            if (m_rows[size_t(j)].app.id == key) {
                from = j;
                break;
            }
        if (from >= 0) {
            beginMoveRows({}, from, from, {}, i);
            m_rows.erase(m_rows.begin() + from);
            m_rows.insert(m_rows.begin() + i, next[size_t(i)]);
            AppRowView moved = std::move(m_views[size_t(from)]);
            m_views.erase(m_views.begin() + from);
            m_views.insert(m_views.begin() + i, std::move(moved));
            Made made = std::move(m_made[size_t(from)]);
            m_made.erase(m_made.begin() + from);
            m_made.insert(m_made.begin() + i, std::move(made));
            endMoveRows();
        } else {
            beginInsertRows({}, i, i);
            m_rows.insert(m_rows.begin() + i, next[size_t(i)]);
            Made made;
            const QDateTime now = QDateTime::currentDateTime();
            m_views.insert(m_views.begin() + i, makeView(next[size_t(i)], {now, now.toSecsSinceEpoch() / 60}, made, nullptr));
            m_made.insert(m_made.begin() + i, std::move(made));
            endInsertRows();
        }
    }
    reindex();
    refreshViews();
}

void AppListModel::refreshViews()
{
    // A row whose texts, badges and bars look the same is not painted again.
    int first = -1;
    const auto report = [&](int end) {
        if (first >= 0)
            Q_EMIT dataChanged(index(first), index(end - 1));
        first = -1;
    };
    const QDateTime now = QDateTime::currentDateTime();
    const Clock clock {now, now.toSecsSinceEpoch() / 60};
    for (int i = 0; i < int(m_rows.size()); ++i) {
        AppRowView next = makeView(m_rows[size_t(i)], clock, m_made[size_t(i)], &m_views[size_t(i)]);
        if (next == m_views[size_t(i)]) {
            report(i);
            continue;
        }
        m_views[size_t(i)] = std::move(next);
        if (first < 0)
            first = i;
    }
    report(int(m_rows.size()));
}

bool AppListModel::knowsCoreShares() const
{
    return std::any_of(m_rows.cbegin(), m_rows.cend(),
                       [](const AppRowEntry &e) { return e.app.recentPcoreShare.has_value() || e.app.pcoreShare.has_value(); });
}

void AppListModel::reindex()
{
    m_index.clear();
    for (int i = 0; i < int(m_rows.size()); ++i)
        m_index.insert(m_rows[size_t(i)].app.id, i);
}

void AppListModel::optimizerChanged()
{
    ++m_optimizerGeneration;
    refreshViews();
}

int AppListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AppListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const AppRowEntry &e = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return e.app.name;
    case IdRole:
        return e.app.id;
    case Qt::AccessibleTextRole: {
        const AppRowView &v = view(index.row());
        QStringList parts {v.name};
        if (v.state)
            parts << v.state->text;
        if (v.tier)
            parts << v.tier->text;
        parts << v.footprint + QStringLiteral(" memory") << v.cpu;
        return parts.join(QStringLiteral(", "));
    }
    case Qt::AccessibleDescriptionRole: {
        const AppRowView &v = view(index.row());
        QString text = v.memoryHelp;
        if (v.controls == AppRowView::Controls::buttons)
            text += v.showsResume ? QStringLiteral(" Space resumes it; Return opens its options.")
                                  : QStringLiteral(" Return opens its options.");
        return text;
    }
    default:
        return {};
    }
}

AppRowView AppListModel::makeView(const AppRowEntry &e, const Clock &clock, Made &made, const AppRowView *before) const
{
    // Most of a row stays as it was from one reading to the next: only the parts whose inputs
    // moved are worked out again (formatting amounts and resolving tiers is most of the cost).
    const AppProcesses &app = e.app;
    const bool known = before != nullptr;
    AppRowView v = known ? *before : AppRowView {};
    const bool sameApp = known && made.name == app.name && made.bundleID == app.bundleID && made.running == e.running.has_value();

    v.id = app.bundleID.value_or(QString());
    v.name = app.name;
    v.iconId = app.bundleID.value_or(app.id);

    const Optimizer *optimizer = m_services.optimizer;
    const ManagedApp *record = nullptr;
    const bool sameOptimizer = sameApp && made.optimizerGeneration == m_optimizerGeneration && made.minute == clock.minute;
    if (!sameOptimizer) {
        if (optimizer && app.bundleID)
            if (const auto it = optimizer->managed().constFind(*app.bundleID); it != optimizer->managed().cend())
                record = &*it;
        v.state = AppRows::state(record);
        v.tier.reset();
        if (optimizer && app.bundleID && e.running)
            v.tier = AppRows::tier(optimizer->rules(), *app.bundleID, clock.now);
        made.heldByUs = record && !record->slowed.empty();

        if (!app.bundleID)
            v.controls = AppRowView::Controls::backgroundProcess;
        else if (!e.running)
            v.controls = AppRowView::Controls::blank;
        else
            v.controls = AppRowView::Controls::buttons;
        v.showsResume = v.controls == AppRowView::Controls::buttons && record && (!record->control.isRunning() || !record->slowed.empty());
        v.isProtected = !v.id.isEmpty() && Optimizer::isEssential(v.id);
        v.controlsHelp = v.isProtected ? app.name + QStringLiteral(" is never frozen or slowed down.")
                                       : QStringLiteral("How ") + app.name + QStringLiteral(" is treated");
    }

    if (!known || made.processes != qsizetype(app.processes.size())) {
        v.processCount.reset();
        if (app.processes.size() >= 2)
            v.processCount = QString::number(app.processes.size()) + QStringLiteral(" processes");
    }

    if (!known || made.footprint != app.footprint || made.resident != app.resident || made.biggest != m_biggest) {
        const quint64 out = AppRows::pushedOut(app);
        const auto share = [scale = double(std::max<quint64>(m_biggest, 1))](quint64 bytes) {
            return int(std::lround(std::min(double(bytes) / scale, 1.0) * 1000));
        };
        v.residentShare = share(app.resident);
        v.outShare = share(out);
        if (!known || made.footprint != app.footprint || made.resident != app.resident) {
            v.footprint = PerformanceTexts::memory(app.footprint);
            v.resident = PerformanceTexts::memory(app.resident);
            v.out = PerformanceTexts::memory(out);
            v.memoryHelp = AppRows::memoryHelp(app);
        }
    }

    if (!sameOptimizer || made.cpuCores != app.cpuCores || made.share != app.recentPcoreShare) {
        const bool busy = AppRows::isBusy(app.cpuCores);
        v.fastShare = 0;
        v.kind = CoreKind::fast;
        if (!busy) {
            v.cores = AppRowView::Cores::idle;
            v.coresTitle = QStringLiteral("Idle");
        } else if (!app.recentPcoreShare) {
            // Its threads are placed from the second scan in which it runs.
            v.cores = AppRowView::Cores::measuring;
            v.coresTitle = QStringLiteral("Measuring…");
        } else {
            v.cores = AppRowView::Cores::known;
            v.fastShare = *app.recentPcoreShare;
            v.kind = CoreKinds::of(v.fastShare);
            v.coresTitle = CoreKinds::title(v.kind, v.fastShare);
        }
        const QString cpu = Fmt::cores(app.cpuCores);
        // The help text follows the shown figure, not every change of the one under it.
        if (!known || cpu != v.cpu || made.share != app.recentPcoreShare || !sameOptimizer || AppRows::isBusy(made.cpuCores) != busy)
            v.coresHelp = AppRows::coresHelp(app.name, app.cpuCores, busy, app.recentPcoreShare, made.heldByUs);
        v.cpu = cpu;
    }

    made.footprint = app.footprint;
    made.resident = app.resident;
    made.biggest = m_biggest;
    made.cpuCores = app.cpuCores;
    made.share = app.recentPcoreShare;
    made.name = app.name;
    made.bundleID = app.bundleID;
    made.running = e.running.has_value();
    made.processes = qsizetype(app.processes.size());
    made.optimizerGeneration = m_optimizerGeneration;
    made.minute = clock.minute;
    return v;
}

} // namespace pellmora
