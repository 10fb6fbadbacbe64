// Keyboard focus as a user walks it with Tab through the windows (the gallery's dashboard on the
// overview, with banners above it and on a site, in the scroll area the program puts it in; the
// settings window on Data; the two tray panels): at a 1024x640 and a 1600x1000 screen, light and
// dark, every stop marks where it is with something that reads (3:1) around it. A stop that could show nothing (a scroll
// area with nothing to scroll) must not take focus at all.
//
// PELLMORA_SCREENSHOTS=<folder> saves each stop that shows nothing, the stop framed.
#include "FocusWalk.h"

#include "UI/gallery/Gallery.h"
#include "UI/Kit/ScreenFit.h"
#include "UI/Kit/Style.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const gallery::Page *galleryPage(const char *name)
{
    for (const gallery::Page &page : gallery::pages())
        if (QByteArray(page.name) == name)
            return &page;
    return nullptr;
}

struct Walk {
    const char *page;
    QSize size;
};

} // namespace

TEST(FocusRing, EveryTabStopShowsWhereFocusIs)
{
    const QPalette palette = QApplication::palette();
    const Walk walks[] = {
        {"dashboard-window-overview", {1024, 640}}, {"dashboard-window-overview", {1600, 1000}},
        {"settings-data", {680, 600}},              {"settings-data", {760, 900}},
        {"dashboard-websites", {1024, 640}},
        {"dashboard-damaged", {1024, 640}},
        {"tray-panels", {820, 1000}},
    };
    const QString folder = qEnvironmentVariable("PELLMORA_SCREENSHOTS");
    int walked = 0;
    for (const Walk &walk : walks)
        for (bool dark : {false, true}) {
            const QString where = QStringLiteral("%1 %2x%3 %4")
                                      .arg(QLatin1String(walk.page))
                                      .arg(walk.size.width())
                                      .arg(walk.size.height())
                                      .arg(dark ? QLatin1String("dark") : QLatin1String("light"));
            SCOPED_TRACE(where.toStdString());
            const gallery::Page *page = galleryPage(walk.page);
            ASSERT_NE(page, nullptr);
            QApplication::setPalette(Style::palette(dark));
            std::unique_ptr<QWidget> window(page->make());
            // The dashboard as the program opens it: in a scroll area for a window smaller than it.
            if (auto *main = qobject_cast<QMainWindow *>(window.get()))
                scrollWhenSmall(main);
            window->resize(walk.size);
            window->show();
            QApplication::setActiveWindow(window.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            QApplication::processEvents();
            const std::vector<FocusStop> stops = walkFocus(window.get());
            EXPECT_GE(stops.size(), 3u);
            int faintest = stops.empty() ? 0 : stops.front().marked;
            for (const FocusStop &stop : stops)
                faintest = std::min(faintest, stop.marked);
            std::printf("%s: %zu stops, the faintest marked by %d px\n", qPrintable(where), stops.size(), faintest);
            for (size_t i = 0; i < stops.size(); ++i) {
                EXPECT_GE(stops[i].marked, kFocusMarkPixels)
                    << "stop " << i + 1 << " of " << stops.size() << ", " << qPrintable(stops[i].name) << ": "
                    << stops[i].marked << " px change by 3:1";
                if (!folder.isEmpty() && stops[i].marked < kFocusMarkPixels) {
                    QDir().mkpath(folder);
                    stops[i].shown.save(QDir(folder).filePath(
                        QStringLiteral("focus-%1-stop%2.png").arg(QString(where).replace(u' ', u'-')).arg(i + 1)));
                }
            }
            ++walked;
        }
    QApplication::setPalette(palette);
    EXPECT_EQ(walked, 14);
}
