#include "UI/Kit/ComponentsIcons.h"

#include "Platform/AppIdentity.h"
#include "UI/Kit/Style.h"
#include "UiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

struct FakeDesktop {
    QHash<QString, QString> installed; // id -> entry path
    QSet<QString> files;
    int locates = 0;
    int iconLoads = 0;

    IconCache::Workspace workspace()
    {
        IconCache::Workspace w;
        w.applicationPath = [this](const QString &id) -> std::optional<QString> {
            ++locates;
            if (installed.contains(id))
                return installed.value(id);
            return std::nullopt;
        };
        w.iconForPath = [this](const QString &) {
            ++iconLoads;
            QPixmap pm(16, 16);
            pm.fill(Qt::red);
            return QIcon(pm);
        };
        w.exists = [this](const QString &path) { return files.contains(path); };
        return w;
    }
};

} // namespace

TEST(IconCache, FetchesAnInstalledApplicationOnce)
{
    FakeDesktop desktop;
    desktop.installed.insert(QStringLiteral("org.gnome.Terminal"), QStringLiteral("/apps/org.gnome.Terminal.desktop"));
    IconCache cache(desktop.workspace());
    const auto first = cache.icon(QStringLiteral("org.gnome.Terminal"));
    const auto second = cache.icon(QStringLiteral("org.gnome.Terminal"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->cacheKey(), second->cacheKey());
    EXPECT_EQ(desktop.locates, 1);
    EXPECT_EQ(desktop.iconLoads, 1);
}

TEST(IconCache, RemembersMissesAndNeverAsksAgain)
{
    FakeDesktop desktop;
    IconCache cache(desktop.workspace());
    EXPECT_FALSE(cache.icon(QStringLiteral("com.example.gone")));
    EXPECT_TRUE(cache.isMiss(QStringLiteral("com.example.gone")));
    // Installed later: still a miss until the program restarts.
    desktop.installed.insert(QStringLiteral("com.example.gone"), QStringLiteral("/apps/gone.desktop"));
    EXPECT_FALSE(cache.icon(QStringLiteral("com.example.gone")));
    EXPECT_EQ(desktop.locates, 1);
}

TEST(IconCache, PathIconsAreSeparateEntriesAndMissingPathsAreNotRemembered)
{
    FakeDesktop desktop;
    desktop.installed.insert(QStringLiteral("firefox"), QStringLiteral("/apps/firefox.desktop"));
    desktop.files.insert(QStringLiteral("/apps/firefox.desktop"));
    IconCache cache(desktop.workspace());
    ASSERT_TRUE(cache.icon(QStringLiteral("firefox")));
    ASSERT_TRUE(cache.iconAtPath(QStringLiteral("/apps/firefox.desktop")));
    EXPECT_EQ(cache.cachedCount(), 2);
    EXPECT_FALSE(cache.iconAtPath(QStringLiteral("/usr/bin/later")));
    desktop.files.insert(QStringLiteral("/usr/bin/later"));
    EXPECT_TRUE(cache.iconAtPath(QStringLiteral("/usr/bin/later")));
    EXPECT_EQ(cache.cachedCount(), 3);
}

TEST(IconCache, FindsARealDesktopEntryIcon)
{
    // A desktop entry in the test's own data home, with an icon file beside it.
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QDir().mkpath(apps);
    const QString iconPath = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/probe.png");
    QImage square(32, 32, QImage::Format_ARGB32);
    square.fill(QColor(0, 200, 0));
    ASSERT_TRUE(square.save(iconPath));
    QFile entry(apps + QStringLiteral("/org.example.Probe.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Probe\nExec=probe\nIcon=" + iconPath.toUtf8() + "\n");
    entry.close();
    AppIdentityResolver::shared().reloadDesktopEntries();
    IconCache cache;
    const auto icon = cache.icon(QStringLiteral("org.example.Probe"));
    ASSERT_TRUE(icon);
    const QImage image = icon->pixmap(16, 16).toImage();
    EXPECT_EQ(image.pixelColor(8, 8).rgb(), QColor(0, 200, 0).rgb());
}

TEST(SiteIconView, ColourHashAndLetterFollowTheDomain)
{
    struct Case {
        QString domain;
        quint32 hueDegrees;
        QString letter;
    };
    const quint32 abc = ((5381u * 33u + 97u) * 33u + 98u) * 33u + 99u;
    const Case cases[] = {
        {QString(), 341, QStringLiteral("?")},
        {QStringLiteral("abc"), abc % 360u, QStringLiteral("A")},
        {QStringLiteral("9gag.com"), SiteIconView::hash(QStringLiteral("9gag.com")) % 360u, QStringLiteral("9")},
        {QStringLiteral(".-_example.org"), SiteIconView::hash(QStringLiteral(".-_example.org")) % 360u, QStringLiteral("E")},
        {QStringLiteral("ärzte.de"), SiteIconView::hash(QStringLiteral("ärzte.de")) % 360u, QStringLiteral("Ä")},
    };
    EXPECT_EQ(abc % 360u, 3u);
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(SiteIconView::hue(c.domain), c.hueDegrees / 360.0) << c.domain.toStdString();
        EXPECT_EQ(SiteIconView::letter(c.domain), c.letter) << c.domain.toStdString();
    }
    EXPECT_EQ(SiteIconView::hash(QString()), 5381u);
    EXPECT_NE(SiteIconView::color(QStringLiteral("GitHub.com")), SiteIconView::color(QStringLiteral("github.com")));
    EXPECT_EQ(SiteIconView::letter(QStringLiteral("GitHub.com")), SiteIconView::letter(QStringLiteral("github.com")));
}

TEST(SiteIconView, OnlyTheVideoSiteItselfGetsTheRedPlayBadge)
{
    EXPECT_EQ(SiteIconView::color(QStringLiteral("youtube.com")), Style::color(SystemColor::Red, false));
    EXPECT_EQ(SiteIconView::color(QStringLiteral("youtu.be")), Style::color(SystemColor::Red, false));
    EXPECT_NE(SiteIconView::color(QStringLiteral("m.youtube.com")), Style::color(SystemColor::Red, false));
    EXPECT_EQ(SiteIconView::letter(QStringLiteral("m.youtube.com")), QStringLiteral("M"));

    SiteIconView video(QStringLiteral("youtube.com"), 32);
    const QImage image = test::render(&video);
    EXPECT_GT(test::countNear(image, QRect(0, 12, 6, 8), Style::color(SystemColor::Red, false), 40), 10);
    EXPECT_GT(test::countNear(image, QRect(8, 8, 16, 16), Qt::white, 30), 20); // the play symbol
}

TEST(SiteIconView, DrawsItsLetterInWhiteOnTheDomainColour)
{
    SiteIconView badge(QStringLiteral("github.com"), 40);
    const QImage image = test::render(&badge);
    EXPECT_GT(test::countNear(image, QRect(0, 16, 5, 8), SiteIconView::color(QStringLiteral("github.com")), 40), 10);
    EXPECT_GT(test::countNear(image, QRect(10, 10, 20, 20), Qt::white, 30), 15);
}

TEST(AppIconView, UnknownApplicationShowsThePlaceholder)
{
    AppIconView view(QStringLiteral("com.example.never-installed"), 32);
    const QImage image = test::render(&view);
    // The outlined placeholder fills the middle 80 %, leaving a clear margin.
    EXPECT_GT(test::countPixels(image, QRect(4, 4, 24, 24), [&](QColor c) { return c != image.pixelColor(0, 0); }), 30);
    EXPECT_TRUE(IconCache::shared().isMiss(QStringLiteral("com.example.never-installed")));
}
