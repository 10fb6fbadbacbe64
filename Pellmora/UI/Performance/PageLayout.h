#pragma once

#include <QVBoxLayout>
#include <QWidget>

namespace pellmora::PageLayout {

// A column filling its widget edge to edge, `spacing` points between its items.
inline QVBoxLayout *column(QWidget *w, int spacing)
{
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// Shows or hides a widget only when that changes anything: hiding a hidden widget still makes
// its parent lay the whole page out again, and readings come every second or two.
inline void setShown(QWidget *w, bool shown)
{
    // A widget never shown or hidden by hand follows its parent: it must be told once.
    if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide) || w->isHidden() == shown)
        w->setVisible(shown);
}

} // namespace pellmora::PageLayout
