#pragma once

#include <QWidget>

#include <functional>
#include <vector>

namespace pellmora::gallery {

// A page of the gallery: built anew for light and for dark, grabbed at `width` into
// "<name>-light.png" and "<name>-dark.png".
struct Page {
    const char *name;
    std::function<QWidget *()> make;
    int width = 760;
};

std::vector<Page> &extraPages();

// Each gallery file adds its pages with a static `Registration`, so windows can add theirs
// without touching the others' files.
struct Registration {
    Registration(const char *name, std::function<QWidget *()> make, int width = 760)
    {
        extraPages().push_back(Page{name, std::move(make), width});
    }
};

} // namespace pellmora::gallery
