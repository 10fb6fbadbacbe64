#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace pellmora::gallery {

// A page of the gallery: built anew for light and for dark, grabbed at `width` into
// "<name>-light.png" and "<name>-dark.png". The look check (tests/Look) lays every page out at
// this size and at `minimum`, the smallest its window allows, and measures what it draws.
struct Page {
    const char *name;
    std::function<QWidget *()> make;
    int width = 760;
    // A whole window's height; 0 for a page shown at its natural height for its width.
    int height = 0;
    // The page in the smallest window (a height of 0: its natural height); a width of 0 when the
    // page has one size (a fixed window, a part shown for its own sake).
    QSize minimum {};
};

std::vector<Page> &pages();

// Each gallery file adds its pages with a static `Registration`, so windows can add theirs
// without touching the others' files.
struct Registration {
    Registration(const char *name, std::function<QWidget *()> make, int width = 760, QSize minimum = {}, int height = 0)
    {
        pages().push_back(Page {name, std::move(make), width, height, minimum});
    }
};

// An application's id as this program records it: the Linux id ("firefox-esr",
// "org.gnome.Nautilus") through the identity resolver's alias table.
QString appId(const char *linuxId);
// Where a page keeps its throwaway files: under the session's runtime folder when there is one,
// which a test run removes with its home even when a page's folder outlives the program.
QString scratchTemplate();

// The dashboard's content beside the sidebar, in the default and in the smallest window.
inline constexpr int kDashboardContentWidth = 1000;
inline constexpr int kDashboardContentMinimum = 790;

// Shows `page` off screen at `width` and `height` (0: its natural height at that width) and
// lets it settle, as the gallery grabs it.
void layOut(QWidget *page, int width, int height = 0);

} // namespace pellmora::gallery
