#pragma once

#include "Platform/SessionEvents.h"
#include "Storage/ResourceStore.h"
#include "UI/ResourceLog/ResourceLogView.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace pellmora::test {

// Every page test runs in UTC with the American English locale (set before main()).
inline constexpr uint64_t MiB = 1ull << 20;
inline constexpr uint64_t GiB = 1ull << 30;

QDateTime utc(const char *iso);

// Locale texts with their narrow and no-break spaces made plain, for comparing with literals.
inline QString plainSpaces(QString s)
{
    s.replace(QChar(0x202F), QLatin1Char(' '));
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    return s;
}

// The seeded day: 10 March 2026, 09:00 to 12:00 UTC, 90 minutes with optimization off and 90
// under one set-up, three applications a minute, 120 second rows from 11:00, and events (seven
// slowdowns among them).
QDateTime seedDay();
ResourceRange dayRange(const QDateTime &day);
ResourceRange weekRange();  // 9 to 16 March 2026
ResourceRange monthRange(); // March 2026
// Fills one day like the seeded day.
void fillDay(ResourceStore &store, const QDateTime &day);
// The seeded day, the week around it and the rest of March.
void fillMonth(ResourceStore &store);

// A store in a temporary folder, a private thread pool (drained before the store closes) and a
// fake session; the page's environment uses them all.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ResourceLogView::Environment environment(bool withStore = true);
    // A page over `range`, shown at a size, once its first load is in.
    std::unique_ptr<ResourceLogView> page(const ResourceRange &range, bool withStore = true);

    QString storePath() const { return folder.file(QStringLiteral("resources.sqlite")); }

    TempFolder folder;
    std::unique_ptr<ResourceStore> store;
    QThreadPool pool;
    FakeSessionEvents session;
    QDateTime now;
    int openSettingsCalls = 0;
    QStringList alerts;
    QStringList revealed;
};

} // namespace pellmora::test
