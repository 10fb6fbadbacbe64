#pragma once

// A made-up month of work for the gallery, the dashboard pages' tests and benchmarks: editors on a
// few projects, terminals, a browser on documentation, mail, chat and video sites (with searches
// and Shorts), music and videos alongside. Deterministic for a given size.
#include "Analytics/ReportBuilder.h"
#include "Platform/AppIdentity.h"

#include <QDateTime>
#include <QTimeZone>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace pellmora::sample {

inline Timestamp monthStart(const Calendar &calendar)
{
    return Timestamp::fromDateTime(QDateTime(QDate(2026, 11, 1), QTime(0, 0), calendar.timeZone()));
}

// `focusCount` focus sessions spread over the working hours of the month's days, and a tenth as
// many watching or listening sessions alongside.
inline std::vector<ActivitySession> monthSessions(const Calendar &calendar, int focusCount)
{
    struct App {
        const char *id;
        const char *name;
    };
    static const std::array<App, 9> apps{{
        {"code", "Visual Studio Code"},
        {"org.gnome.Terminal", "Terminal"},
        {"firefox-esr", "Firefox ESR"},
        {"firefox-esr", "Firefox ESR"},
        {"slack", "Slack"},
        {"thunderbird", "Thunderbird"},
        {"libreoffice-writer", "LibreOffice Writer"},
        {"obsidian", "Obsidian"},
        {"org.gnome.Nautilus", "Files"},
    }};
    static const std::array<const char *, 4> projects{"pellmora", "acme-website", "orvanta", "thesis"};
    static const std::array<const char *, 6> files{"main.cpp", "README.md", "Report.cpp", "index.html", "styles.css",
                                                   "notes.md"};
    static const std::array<std::array<const char *, 3>, 8> sites{{
        {"doc.qt.io", "QTreeView Class | Qt Widgets 6.4", "https://doc.qt.io/qt-6/qtreeview.html"},
        {"en.cppreference.com", "std::stable_sort - cppreference.com", "https://en.cppreference.com/w/cpp/algorithm/stable_sort"},
        {"github.com", "Pull requests · acme/website", "https://github.com/acme/website/pulls"},
        {"news.ycombinator.com", "Hacker News", "https://news.ycombinator.com/"},
        {"mail.example.org", "Inbox (3) - Mail", "https://mail.example.org/inbox"},
        {"wikipedia.org", "Sorting algorithm - Wikipedia", "https://en.wikipedia.org/wiki/Sorting_algorithm"},
        {"reddit.com", "r/cpp", "https://www.reddit.com/r/cpp/"},
        {"figma.com", "Acme landing page – Figma", "https://www.figma.com/file/acme-landing"},
    }};
    static const std::array<const char *, 12> videos{
        "How B-trees work", "Lo-fi beats to code to", "Qt Widgets in 20 minutes", "The sorting algorithm tier list",
        "Designing a database engine", "A day in Kyoto", "Mechanical keyboard build", "Why C++20 modules matter",
        "Sourdough for beginners", "Cat tries cucumber", "SQLite internals", "Morning jazz playlist"};

    std::mt19937 rng(20261101);
    std::vector<ActivitySession> out;
    out.reserve(size_t(focusCount + focusCount / 10 + 1));
    const Timestamp start = monthStart(calendar);
    const int days = 30;
    const int perDay = std::max(1, focusCount / days);
    qint64 id = 1;
    for (int d = 0; d < days && int(out.size()) < focusCount; ++d) {
        // A few days off, and shorter weekends.
        if (d % 7 == 5 && d != 5)
            continue;
        const Timestamp dayStart = *calendar.adding(CalendarUnit::day, d, start) + 8.5 * 3600;
        const double span = (d % 7 == 6 ? 4 : 9.5) * 3600.0;
        const double step = span / perDay;
        for (int i = 0; i < perDay && int(out.size()) < focusCount; ++i) {
            ActivitySession s;
            s.id = id++;
            s.start = dayStart + i * step;
            s.end = s.start + step * (0.7 + 0.3 * double(rng() % 100) / 100.0);
            const App &app = apps[rng() % apps.size()];
            // Recorded as the identity resolver names them.
            const QLatin1String linuxId(app.id);
            s.bundleID = AppIdentityResolver::alias(linuxId);
            s.appName = QString::fromLatin1(app.name);
            const char *project = projects[rng() % projects.size()];
            const QString projectName = QString::fromLatin1(project);
            if (linuxId == QLatin1String("code")) {
                s.title = QStringLiteral("%1 — %2 — Visual Studio Code").arg(QString::fromLatin1(files[rng() % files.size()]), projectName);
                s.project = projectName;
            } else if (linuxId == QLatin1String("org.gnome.Terminal")) {
                s.title = QStringLiteral("~/src/%1").arg(projectName);
                s.project = projectName;
            } else if (linuxId == QLatin1String("firefox-esr")) {
                const unsigned pick = rng() % 12;
                if (pick < 2) {
                    const unsigned v = rng() % videos.size();
                    const bool isShort = v == 9;
                    s.domain = QStringLiteral("youtube.com");
                    s.url = isShort ? QStringLiteral("https://www.youtube.com/shorts/sh%1").arg(v)
                                    : QStringLiteral("https://www.youtube.com/watch?v=vid%1").arg(v);
                    s.title = QString::fromLatin1(videos[v]) + QStringLiteral(" - YouTube");
                } else if (pick == 2) {
                    s.domain = QStringLiteral("youtube.com");
                    const char *query = rng() % 2 ? "qt+model+view" : "sourdough+starter";
                    s.url = QStringLiteral("https://www.youtube.com/results?search_query=%1").arg(QString::fromLatin1(query));
                    s.title = QStringLiteral("YouTube");
                } else {
                    const auto &site = sites[rng() % sites.size()];
                    s.domain = QString::fromLatin1(site[0]);
                    s.title = QString::fromUtf8(site[1]);
                    s.url = QString::fromLatin1(site[2]);
                    if (s.domain == QLatin1String("figma.com") || s.domain == QLatin1String("github.com"))
                        s.project = QStringLiteral("acme-website");
                }
            } else if (linuxId == QLatin1String("slack")) {
                s.title = QStringLiteral("#%1 - Acme - Slack").arg(rng() % 2 ? QStringLiteral("general") : QStringLiteral("dev"));
            } else if (linuxId == QLatin1String("thunderbird")) {
                s.title = QStringLiteral("Inbox - Thunderbird");
            } else if (linuxId == QLatin1String("libreoffice-writer")) {
                s.title = QStringLiteral("chapter-%1.odt - LibreOffice Writer").arg(rng() % 5 + 1);
                s.project = QStringLiteral("thesis");
            } else {
                s.title = QStringLiteral("%1 notes").arg(projectName);
            }
            out.push_back(std::move(s));
        }
        // Music most afternoons, a video on the side now and then.
        const int alongside = std::max(1, perDay / 10);
        for (int i = 0; i < alongside; ++i) {
            ActivitySession s;
            s.id = id++;
            s.start = dayStart + span * i / alongside;
            s.end = s.start + span / alongside * 0.8;
            const bool watching = i % 5 == 0;
            s.kind = watching ? SessionKind::watching : SessionKind::listening;
            if (watching) {
                s.bundleID = AppIdentityResolver::alias(QStringLiteral("firefox-esr"));
                s.appName = QStringLiteral("Firefox ESR");
                s.domain = QStringLiteral("youtube.com");
                s.url = QStringLiteral("https://www.youtube.com/watch?v=vid11");
                s.title = QString::fromLatin1(videos[11]) + QStringLiteral(" - YouTube");
            } else {
                s.bundleID = AppIdentityResolver::alias(QStringLiteral("spotify"));
                s.appName = QStringLiteral("Spotify");
                s.title = QStringLiteral("Track %1 — Some Artist").arg(rng() % 40 + 1);
            }
            out.push_back(std::move(s));
        }
    }
    return out;
}

// The month's report, as the dashboard would show it.
inline std::shared_ptr<const ActivityReport> monthReport(const Calendar &calendar, int focusCount)
{
    const std::vector<ActivitySession> sessions = monthSessions(calendar, focusCount);
    const DateInterval month = *calendar.dateInterval(CalendarUnit::month, monthStart(calendar));
    return std::make_shared<const ActivityReport>(ReportBuilder::build(sessions, month, CalendarUnit::day, calendar,
                                                                       Classification::from(Categorizer::Snapshot{}, {})));
}

} // namespace pellmora::sample
