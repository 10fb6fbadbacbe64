#pragma once

// A hybrid computer's /proc (fast cores 0-3, efficiency cores 4-7) recorded at four scans 2
// seconds apart (tests/System/data/hybrid-threads): a player whose threads move between the kinds
// and gains a thread, an indexer mostly on the efficiency cores, and a process that sleeps
// throughout. Each scan copies that moment's tree into a temporary root.
#include "System/AppProcessScanner.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <string>

namespace pellmora::test {

class RecordedHybrid {
public:
    // With twoKinds false the same tree is read as a computer with one kind of core.
    explicit RecordedHybrid(const std::string &recorded, bool twoKinds = true)
        : m_recorded(QDir::cleanPath(QString::fromStdString(recorded)))
    {
        copyTree(m_recorded + QStringLiteral("/sys"), m_root.path() + QStringLiteral("/sys"));
        options.fs = ProcFs(m_root.path().toStdString());
        options.clock = [this] { return m_now; };
        options.cores = 8;
        if (!twoKinds)
            options.topology = CpuTopology {"", {0, 1, 2, 3, 4, 5, 6, 7}, {}};
        options.resolver = [](int pid, std::uint64_t) -> std::optional<AppOwner> {
            switch (pid) {
            case 2100: return AppOwner {"org.example.Player", "Player", std::nullopt, "org.example.Player"};
            case 2200: return AppOwner {"indexer", "Indexer", std::nullopt, std::nullopt};
            case 2300: return AppOwner {"sleeper", "Sleeper", std::nullopt, std::nullopt};
            default: return std::nullopt;
            }
        };
    }

    // The tree as it was at scan n (1 to 4), scanned 2 seconds after the scan before.
    AppProcessScanner::Result scanAt(AppProcessScanner &scanner, int n)
    {
        QDir(m_root.path() + QStringLiteral("/proc")).removeRecursively();
        copyTree(m_recorded + QStringLiteral("/scan%1/proc").arg(n), m_root.path() + QStringLiteral("/proc"));
        m_now += std::chrono::seconds(2);
        return scanner.scan();
    }
    void wait(int seconds) { m_now += std::chrono::seconds(seconds); }

    AppProcessScanner::Options options;

private:
    static void copyTree(const QString &from, const QString &to)
    {
        QDir().mkpath(to);
        for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString target = to + QLatin1Char('/') + entry.fileName();
            if (entry.isDir())
                copyTree(entry.filePath(), target);
            else
                QFile::copy(entry.filePath(), target);
        }
    }

    QString m_recorded;
    TempFolder m_root;
    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::time_point(std::chrono::hours(100));
};

} // namespace pellmora::test
