#pragma once

// An optimizer over a fake desktop, a real resource log in a temporary folder, a fixed clock
// and real child processes playing the applications.

#include "Children.h"
#include "support/TestSupport.h"

#include "Core/Settings.h"
#include "Optimizer/Optimizer.h"
#include "Optimizer/OptimizerAlerts.h"
#include "Optimizer/SafetyNet.h"
#include "Platform/SessionEvents.h"
#include "Platform/Settings.h"
#include "Platform/Workspace.h"
#include "Storage/ResourceStore.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <sys/wait.h>
#include <vector>

namespace pellmora::test {

struct Posted {
    QString key;
    QString title;
    QString body;
};

class FakeNotifier : public Notifier {
public:
    void post(const QString &key, const QString &title, const QString &body) override { posted.push_back({key, title, body}); }
    std::vector<Posted> posted;
};

class OptimizerHarness {
public:
    OptimizerHarness()
        : owner(Child::shell("exec sleep 1000"))
        , settings(folder.file(QStringLiteral("Pellmora.conf")))
        , store(ResourceStore::open(folder.file(QStringLiteral("resources.sqlite"))))
    {
        settings.registerDefaults(AppSettings::defaults());
        now = QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::LocalTime);
        owner.waitForTree(1);
        net = std::make_unique<SafetyNet>(SafetyNet::Options {folder.path(), owner.pid(), owner.key().start, false, std::nullopt});
        alerts = std::make_unique<OptimizerAlerts>(OptimizerAlerts::Dependencies {
            &settings, [this] { return store.get(); }, &notifier, QStringLiteral("pellmora"), [this] { return now; }});
    }

    ~OptimizerHarness()
    {
        optimizer.reset();
        const std::vector<pid_t> last = net ? net->watcherPids() : std::vector<pid_t> {};
        // The net's look-out ends first: nothing replaces the watchers ended here.
        net.reset();
        for (const ProcessKey &key : watchers)
            endChild(key.pid);
        for (const pid_t pid : last)
            endChild(pid);
    }

    Optimizer &make()
    {
        Optimizer::Dependencies deps;
        deps.workspace = &workspace;
        deps.session = &session;
        deps.settings = &settings;
        deps.store = [this] { return store.get(); };
        deps.safetyNet = net.get();
        deps.alerts = alerts.get();
        deps.now = [this] { return now; };
        deps.protections = {[this] { return microphone; }, [this] { return audio; }, [this] { return video; },
                            [this] { return sleep; }};
        if (inspectVideo)
            deps.protections.video = nullptr; // the optimizer's own: the media inspector
        if (processes)
            deps.processes = processes;

        deps.terminate = [this](const RunningApp &app) { terminated << app.id; };
        deps.reschedule = [this] { ++reschedules; };
        deps.ownId = QStringLiteral("pellmora");
        deps.timers = false;
        optimizer = std::make_unique<Optimizer>(std::move(deps));
        return *optimizer;
    }

    // Switches the optimizer on and keeps the watchers it starts in view, to end them afterwards.
    void enable()
    {
        optimizer->setEnabled(true);
        seeWatchers();
    }
    // Keeps the net's running watchers in view, to end them with the harness.
    void seeWatchers()
    {
        for (const pid_t pid : net->watcherPids()) {
            if (const auto key = ProcessControl::keyOf(pid))
                watchers.push_back(*key);
        }
    }

    void advance(int seconds) { now = now.addSecs(seconds); }

    std::vector<ResourceEvent> events()
    {
        store->flush();
        auto list = store->events({now.addYears(-1), now.addYears(1)}, 1000);
        std::stable_sort(list.begin(), list.end(), [](const ResourceEvent &a, const ResourceEvent &b) {
            return a.at != b.at ? a.at < b.at : a.id < b.id;
        });
        return list;
    }
    QStringList details()
    {
        QStringList out;
        for (const ResourceEvent &e : events())
            out << e.detail;
        return out;
    }
    QByteArray record() const
    {
        QFile file(net->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempFolder folder;
    Child owner;
    FakeWorkspace workspace;
    FakeSessionEvents session;
    Settings settings;
    std::unique_ptr<ResourceStore> store;
    std::unique_ptr<SafetyNet> net;
    FakeNotifier notifier;
    std::unique_ptr<OptimizerAlerts> alerts;
    std::unique_ptr<Optimizer> optimizer;
    std::vector<ProcessKey> watchers;
    QDateTime now;
    QSet<QString> microphone, audio, video, sleep;
    bool inspectVideo = false; // set before make()
    // The processes of an application; set before make() (default: the live ones).
    std::function<std::vector<ProcessKey>(pid_t)> processes;
    QStringList terminated;
    int reschedules = 0;
};

inline RunningApp runningApp(const QString &id, pid_t pid, std::optional<QDateTime> launched = std::nullopt)
{
    RunningApp app;
    app.id = id;
    app.name = id.section(QLatin1Char('.'), -1);
    app.pid = pid;
    app.launchDate = launched;
    return app;
}

} // namespace pellmora::test
