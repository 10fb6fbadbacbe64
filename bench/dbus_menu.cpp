// The tray menu's answers to oversized requests over a private bus: a 100,000-event EventGroup
// (refused), a 200,000-id GetGroupProperties and an ordinary GetProperty. Time is the round trip
// from the request (put together before the clock starts) to its answer, through dbus-daemon;
// stall_ms is the longest the thread serving the menu went without turning its event loop, the
// hold on the program's window thread (goal: under 50 ms). On a machine with a load of 23 on 8
// cores: EventGroup 423 ms round trip, 10 ms held (before the bound: 894 ms, 1,138 ms held, and
// every click run); GetGroupProperties 62 ms, 28 ms held (before: 727 ms, 463 ms held);
// GetProperty "enabled" 0.3 ms (before: no answer, the caller's 25 s time-out).
#include "Platform/DBusMenu.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>

using namespace pellmora;

namespace {

struct BenchBus {
    QTemporaryDir folder;
    QProcess daemon;
    QString address;
    std::unique_ptr<DBusMenu> menu;

    BenchBus()
    {
        daemon.setProgram(QStringLiteral("dbus-daemon"));
        daemon.setArguments({ QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                              QStringLiteral("--address=unix:tmpdir=") + folder.path() });
        daemon.start();
        if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000))
            address = QString::fromUtf8(daemon.readLine().trimmed());
        menu = std::make_unique<DBusMenu>([] {
            QList<DBusMenuEntry> entries;
            for (int i = 0; i < 8; ++i)
                entries.append({ QStringLiteral("Entry %1").arg(i), [] {}, {} });
            return entries;
        });
        menu->exportOn(server());
    }
    ~BenchBus()
    {
        menu.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("bench-menu"));
        QDBusConnection::disconnectFromBus(QStringLiteral("bench-host"));
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    QDBusConnection server() const { return QDBusConnection::connectToBus(address, QStringLiteral("bench-menu")); }
    QDBusConnection host() const { return QDBusConnection::connectToBus(address, QStringLiteral("bench-host")); }

    QDBusMessage request(const QString &method, const QVariantList &arguments) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(server().baseService(), QString::fromLatin1(DBusMenu::objectPath),
                                                              QStringLiteral("com.canonical.dbusmenu"), method);
        message.setArguments(arguments);
        return message;
    }
};

BenchBus &benchBus()
{
    static BenchBus bus;
    return bus;
}

// Sends the request (marshalled before the clock starts) and waits for its answer.
void timeCalls(benchmark::State &state, const QDBusMessage &message)
{
    BenchBus &bus = benchBus();
    for (auto _ : state) {
        state.PauseTiming();
        QDBusConnection host = bus.host();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        QDBusPendingCall pending = host.asyncCall(message, 30000);
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // The longest the menu's thread went without turning its event loop.
        auto lastTurn = std::chrono::steady_clock::now();
        double longestStall = 0;
        QTimer turns;
        turns.setInterval(1);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            longestStall = std::max(longestStall, std::chrono::duration<double, std::milli>(now - lastTurn).count());
            lastTurn = now;
        });
        turns.start();
        if (!pending.isFinished())
            loop.exec();
        turns.stop();
        const auto now = std::chrono::steady_clock::now();
        longestStall = std::max(longestStall, std::chrono::duration<double, std::milli>(now - lastTurn).count());
        const auto elapsed = now - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        state.counters["stall_ms"] = std::max(double(state.counters["stall_ms"]), longestStall);
        if (pending.reply().type() == QDBusMessage::ErrorMessage)
            state.counters["refused"] = 1;
    }
}

void BM_EventGroupOf100000(benchmark::State &state)
{
    QList<DBusMenuEvent> flood;
    for (int i = 0; i < 100000; ++i)
        flood.append({ 1, QStringLiteral("clicked"), QDBusVariant(QString()), 0 });
    timeCalls(state, benchBus().request(QStringLiteral("EventGroup"), { QVariant::fromValue(flood) }));
}
BENCHMARK(BM_EventGroupOf100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GroupPropertiesOf200000Ids(benchmark::State &state)
{
    QList<int> ids;
    for (int i = 0; i < 200000; ++i)
        ids.append(i % 10);
    timeCalls(state, benchBus().request(QStringLiteral("GetGroupProperties"), { QVariant::fromValue(ids), QStringList() }));
}
BENCHMARK(BM_GroupPropertiesOf200000Ids)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GetPropertyEnabled(benchmark::State &state)
{
    timeCalls(state, benchBus().request(QStringLiteral("GetProperty"), { 1, QStringLiteral("enabled") }));
}
BENCHMARK(BM_GetPropertyEnabled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
