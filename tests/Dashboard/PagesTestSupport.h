#pragma once

#include "DashboardFixture.h"

#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsBadges.h"
#include "UI/Dashboard/DashboardPage.h"
#include "UI/Dashboard/DetailHeader.h"
#include "UI/Kit/TextLabel.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace pellmora::test {

// A page's context over the fixture.
inline DashboardContext contextFor(DashboardFixture &f)
{
    DashboardContext c;
    c.store = f.store.get();
    c.settings = &f.settings;
    c.categorizer = &f.categorizer;
    c.navigate = [](DashboardSection) {};
    c.now = [&f] { return f.now; };
    return c;
}

// Chooses an entry of a detail header's category menu as the user would.
inline bool chooseCategory(DetailHeader *header, const QString &text)
{
    auto *menu = qobject_cast<CategoryMenu *>(header->accessory());
    if (!menu)
        return false;
    for (QAction *a : menu->menu()->actions())
        if (a->text() == text) {
            a->trigger();
            return true;
        }
    return false;
}

inline QStringList menuTexts(DetailHeader *header)
{
    QStringList out;
    if (auto *menu = qobject_cast<CategoryMenu *>(header->accessory()))
        for (QAction *a : menu->menu()->actions())
            if (!a->isSeparator())
                out << a->text();
    return out;
}

} // namespace pellmora::test
