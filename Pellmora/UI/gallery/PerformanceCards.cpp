// The performance page's optimization, applications and tips cards over a fixture reading, on a
// hybrid computer with the optimizer on and on one with one kind of core with it off.
#include "UI/gallery/Gallery.h"

#include "Core/Settings.h"
#include "Optimizer/Optimizer.h"
#include "Optimizer/SafetyNet.h"
#include "Platform/SessionEvents.h"
#include "Platform/Settings.h"
#include "Platform/Workspace.h"
#include "System/ResourceSampler.h"
#include "UI/Performance/ApplicationsCard.h"
#include "UI/Performance/OptimizationCard.h"
#include "UI/Performance/PerformanceServices.h"
#include "UI/Performance/TipsCard.h"
#include "UI/Kit/Style.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace {

using namespace pellmora;

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;

struct Fixture {
    QTemporaryDir dir { gallery::scratchTemplate() };
    Settings settings {dir.filePath(QStringLiteral("Pellmora.conf"))};
    FakeWorkspace workspace;
    FakeSessionEvents session;
    SafetyNet net {SafetyNet::Options {dir.path(), 0, 0, false, std::nullopt}};
    std::unique_ptr<Optimizer> optimizer;
    PerformanceServices services;
    LiveResources live;

    explicit Fixture(bool on, int efficiencyCores)
    {
        settings.registerDefaults(AppSettings::defaults());
        // Read at creation: the optimizer shows as on without starting its timers or watcher.
        settings.setValue(QString::fromLatin1(SettingsKey::optimizerEnabled), on);
        Optimizer::Dependencies deps;
        deps.workspace = &workspace;
        deps.session = &session;
        deps.settings = &settings;
        deps.store = [] { return nullptr; };
        deps.safetyNet = &net;
        deps.timers = false;
        deps.processes = [](pid_t) { return std::vector<ProcessKey> {}; };
        deps.ownId = QStringLiteral("pellmora");
        optimizer = std::make_unique<Optimizer>(std::move(deps));

        const QDateTime now = QDateTime::currentDateTime();
        orvanta::OptimizerRules rules;
        rules.tiers[gallery::appId("firefox-esr").toStdString()] = orvanta::AppTier::checkPeriodically;
        rules.tiers[gallery::appId("slack").toStdString()] = orvanta::AppTier::canWait;
        rules.tiers[gallery::appId("org.gnome.Nautilus").toStdString()] = orvanta::AppTier::alwaysOn;
        rules.setOverride(gallery::appId("spotify").toStdString(), orvanta::AppTier::canWait,
                          orvanta::timeFromReference(double(now.addSecs(3 * 3600).toSecsSinceEpoch()) - orvanta::kUnixSecondsAtReference));
        optimizer->setRules(rules);

        struct App {
            const char *id; // empty: a background process group
            const char *name;
            uint64_t footprint;
            uint64_t resident;
            double cpu;
            std::optional<double> fast;
            int processes;
            bool regular;
        };
        const App apps[] = {
            {"google-chrome", "Google Chrome", 4 * GiB + 300 * MiB, 3 * GiB + 700 * MiB, 0.42, 0.63, 14, true},
            {"firefox-esr", "Firefox ESR", 2 * GiB + 100 * MiB, 2 * GiB, 0.18, 0.91, 9, true},
            {"code", "Visual Studio Code", 1 * GiB + 600 * MiB, 1 * GiB + 550 * MiB, 0.07, 0.12, 6, true},
            {"", "tracker-miner-fs-3", 820 * MiB, 700 * MiB, 0.31, 0.05, 1, false},
            {"slack", "Slack", 640 * MiB, 520 * MiB, 0.01, std::nullopt, 4, true},
            {"spotify", "Spotify", 410 * MiB, 410 * MiB, 0.05, std::nullopt, 3, true},
            {"org.gnome.Nautilus", "Files", 230 * MiB, 210 * MiB, 0.0, std::nullopt, 1, true},
            {"org.kde.kdeconnect.daemon", "KDE Connect", 96 * MiB, 90 * MiB, 0.0, std::nullopt, 2, false},
            {"org.gnome.Terminal", "Terminal", 64 * MiB, 64 * MiB, 0.03, 0.4, 1, true},
        };
        QList<RunningApp> running;
        for (const App &a : apps) {
            AppProcesses p;
            p.id = *a.id ? gallery::appId(a.id) : QStringLiteral("/usr/libexec/") + QString::fromLatin1(a.name);
            p.name = QString::fromUtf8(a.name);
            if (*a.id)
                p.bundleID = gallery::appId(a.id);
            p.footprint = a.footprint;
            p.resident = a.resident;
            p.cpuCores = a.cpu;
            p.recentPcoreShare = a.fast;
            for (int i = 0; i < a.processes; ++i)
                p.processes.push_back(ProcessKey {1000 + i, 1});
            live.apps.push_back(p);
            if (a.regular && *a.id)
                running << RunningApp {p.bundleID.value(), p.name, 4242, std::nullopt, {}, {}, {}};
        }
        workspace.set(std::nullopt, running);
        live.memoryTotal = 16 * GiB;
        live.memoryUsed = 13 * GiB;
        live.swapUsed = 9 * GiB;
        live.pressure = MemoryPressure::warning;

        services.optimizer = optimizer.get();
        services.settings = &settings;
        services.openOptimizationSettings = [] {};
        services.runningApps = [this] { return workspace.runningApplications(); };
        services.frontmostApp = [] { return std::nullopt; };
        services.installedName = [](const QString &) { return std::nullopt; };
        services.efficiencyCores = [efficiencyCores] { return efficiencyCores; };
    }
};

// The cards go before the fixture they read.
class CardsPage : public QWidget {
public:
    CardsPage(bool on, int efficiencyCores, bool background)
        : m_fixture(std::make_unique<Fixture>(on, efficiencyCores))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(16);
        auto *optimization = new OptimizationCard(m_fixture->services);
        auto *apps = new ApplicationsCard(m_fixture->services);
        auto *tips = new TipsCard(m_fixture->services);
        apps->setShowsBackground(background);
        for (auto *card : std::initializer_list<QWidget *> {optimization, apps, tips})
            column->addWidget(card);
        optimization->apply(m_fixture->live);
        apps->apply(m_fixture->live);
        tips->apply(m_fixture->live);
        column->addStretch(1);
        // The second row chosen, as a user would leave it.
        apps->list()->setCurrentIndex(apps->list()->model()->index(1, 0));
    }
    ~CardsPage() override { qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly)); }

private:
    std::unique_ptr<Fixture> m_fixture;
};

const pellmora::gallery::Registration hybrid("performance-cards", [] { return new CardsPage(true, 4, false); }, 1020);
const pellmora::gallery::Registration oneKind("performance-cards-onekind", [] { return new CardsPage(false, 0, true); }, 820);

} // namespace
