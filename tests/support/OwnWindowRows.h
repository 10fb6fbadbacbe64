#pragma once

#include "Core/Models.h"
#include "Storage/Database.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace pellmora::test {

// The focus rows of a program's activity file, oldest first (none while it has no file).
inline QList<ActivitySession> focusRowsOf(const QString &dataFile)
{
    QList<ActivitySession> out;
    if (!QFile::exists(dataFile))
        return out;
    for (const ActivitySession &s : Database(dataFile).sessions(Timestamp::fromSecondsSince1970(0), Timestamp::now() + 60.0))
        if (s.kind == SessionKind::focus)
            out << s;
    return out;
}

// Whether a test window (tests/pellmora-test-window) whose output goes to `log` last said it is
// the active window.
inline bool testWindowIsActive(const QString &log)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        if (line == "active" || line == "inactive")
            return line == "active";
    }
    return false;
}

// The rows as "app | name | title | start..end", in seconds from `origin`, for a failure's message.
inline std::string describedRows(const QList<ActivitySession> &rows, double origin)
{
    QStringList lines;
    for (const ActivitySession &s : rows)
        lines << QStringLiteral("%1 | %2 | %3 | %4..%5")
                     .arg(s.bundleID, s.appName, s.title)
                     .arg(s.start.secondsSince1970() - origin, 0, 'f', 1)
                     .arg(s.end.secondsSince1970() - origin, 0, 'f', 1);
    return "rows (seconds from the own window's coming):\n" + lines.join(u'\n').toStdString();
}

// A stay in a Pellmora window from `shown` to `back` (wall-clock seconds) between a stay in the
// window titled `before` and one in the window titled `after`: three rows one after the other,
// the middle one Pellmora's with its window title, each change within a tick of the desktop's.
// The last row lasts until at least `end`.
inline void expectOwnStayBetween(const QList<ActivitySession> &rows, const QString &before, const QString &after,
                                 double shown, double back, double end)
{
    const std::string told = describedRows(rows, shown);
    ASSERT_EQ(rows.size(), 3) << told;
    const ActivitySession &first = rows[0], &own = rows[1], &last = rows[2];
    EXPECT_EQ(first.title, before) << told;
    EXPECT_EQ(last.title, after) << told;
    EXPECT_EQ(own.bundleID, QStringLiteral(PELLMORA_APP_ID)) << told;
    EXPECT_EQ(own.appName, QStringLiteral("Pellmora")) << told;
    EXPECT_FALSE(own.title.isEmpty()) << told;
    // A tick every 2 s, which a loaded machine may be late with.
    constexpr double tick = 2.5;
    EXPECT_NEAR(own.start.secondsSince1970(), shown, tick) << told;
    EXPECT_NEAR(own.end.secondsSince1970(), back, tick) << told;
    EXPECT_LE(first.end, own.start) << told;
    EXPECT_LE(own.end, last.start) << told;
    EXPECT_GE(last.end.secondsSince1970(), end - tick) << told;
}

} // namespace pellmora::test
