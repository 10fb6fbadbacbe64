#pragma once

// A dashboard over fixture sessions: a fixed clock and zone, the report store built by the real
// report builder from an in-memory source, the categorizer and settings in a temporary folder.
#include "Analytics/ReportBuilder.h"
#include "Analytics/ReportStore.h"
#include "Core/Categorizer.h"
#include "Platform/Settings.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>

namespace pellmora::test {

inline const QTimeZone &fixtureZone()
{
    static const QTimeZone zone("Europe/Berlin");
    return zone;
}

inline Timestamp wall(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), fixtureZone()));
}

// "Now" in every fixture: Wednesday 11 March 2026, 16:00 in Berlin.
inline Timestamp fixtureNow()
{
    return wall(2026, 3, 11, 16, 0);
}

inline ActivitySession fixtureSession(qint64 id, Timestamp start, double seconds, const QString &bundleID,
                                      const QString &appName, const QString &title,
                                      std::optional<QString> url = std::nullopt,
                                      std::optional<QString> domain = std::nullopt,
                                      SessionKind kind = SessionKind::focus)
{
    ActivitySession s;
    s.id = id;
    s.start = start;
    s.end = start + seconds;
    s.bundleID = bundleID;
    s.appName = appName;
    s.title = title;
    s.url = std::move(url);
    s.domain = std::move(domain);
    s.kind = kind;
    return s;
}

// Sessions handed out by range; the test may change them between loads.
class FixtureSource : public SessionSource {
public:
    QList<ActivitySession> sessions(Timestamp from, Timestamp to) override
    {
        QList<ActivitySession> out;
        for (const ActivitySession &s : list)
            if (s.end > from && s.start < to)
                out.append(s);
        return out;
    }
    QList<ActivitySession> list;
};

// The fixture day: an editor, a browser on three sites, a terminal, music played alongside in
// a player never focused, and a video watched alongside in the browser.
inline QList<ActivitySession> fixtureDay()
{
    const QString editor = QStringLiteral("com.microsoft.VSCode");
    const QString firefox = QStringLiteral("org.mozilla.firefox");
    const QString terminal = QStringLiteral("org.gnome.Terminal");
    const QString player = QStringLiteral("com.spotify.client");
    QList<ActivitySession> list;
    qint64 id = 1;
    const Timestamp day = wall(2026, 3, 11, 9, 0);
    list << fixtureSession(id++, day, 3600, editor, QStringLiteral("Code"), QStringLiteral("main.cpp — pellmora"));
    list << fixtureSession(id++, day + 3600, 1200, firefox, QStringLiteral("Firefox"), QStringLiteral("Pull requests"),
                           QStringLiteral("https://github.com/pulls"), QStringLiteral("github.com"));
    list << fixtureSession(id++, day + 4800, 600, firefox, QStringLiteral("Firefox"), QStringLiteral("Front page"),
                           QStringLiteral("https://news.example.org/"), QStringLiteral("news.example.org"));
    list << fixtureSession(id++, day + 5400, 1800, editor, QStringLiteral("Code"), QStringLiteral("DashboardView.cpp — pellmora"));
    list << fixtureSession(id++, day + 7200, 900, terminal, QStringLiteral("Terminal"), QStringLiteral("ninja -C build"));
    list << fixtureSession(id++, day + 8100, 300, firefox, QStringLiteral("Firefox"), QStringLiteral("Issues"),
                           QStringLiteral("https://github.com/issues"), QStringLiteral("github.com"));
    list << fixtureSession(id++, day + 3600, 1500, player, QStringLiteral("Spotify"), QStringLiteral("Focus music"),
                           std::nullopt, std::nullopt, SessionKind::listening);
    list << fixtureSession(id++, day + 5400, 700, firefox, QStringLiteral("Firefox"), QStringLiteral("A talk"),
                           QStringLiteral("https://www.youtube.com/watch?v=abc123"), QStringLiteral("youtube.com"),
                           SessionKind::watching);
    return list;
}

class DashboardFixture {
public:
    DashboardFixture()
        : settings(folder.file(QStringLiteral("Pellmora.conf")))
        , categorizer(settings)
    {
        source = std::make_shared<FixtureSource>();
        source->list = fixtureDay();
        ReportStore::Environment env;
        env.now = [this] { return now; };
        env.calendar = [] { return Calendar(fixtureZone()); };
        env.classification = [this] { return Classification::from(categorizer.snapshot(), {}); };
        store = std::make_unique<ReportStore>(RangeMode::day, false, source, env);
        store->setAnchor(now);
        QObject::connect(store.get(), &ReportStore::reportChanged, [this] { ++published; });
    }

    // A report of the store's period built at once, without the store.
    std::shared_ptr<const ActivityReport> build(const QList<ActivitySession> &sessions) const
    {
        const Calendar cal(fixtureZone());
        const DateInterval span = interval(store->mode(), store->anchor(), cal);
        return std::make_shared<const ActivityReport>(ReportBuilder::build(
            std::span<const ActivitySession>(sessions.constData(), size_t(sessions.size())), span,
            granularity(store->mode()), cal, Classification::from(categorizer.snapshot(), {})));
    }
    std::shared_ptr<const ActivityReport> build() const { return build(source->list); }

    // Reloads and waits for the store to publish.
    bool load()
    {
        const int before = published;
        store->reload();
        return waitUntil([&] { return published > before && !store->isLoading(); });
    }

    TempFolder folder;
    Settings settings;
    Categorizer categorizer;
    std::shared_ptr<FixtureSource> source;
    std::unique_ptr<ReportStore> store;
    Timestamp now = fixtureNow();
    int published = 0;
};

} // namespace pellmora::test
