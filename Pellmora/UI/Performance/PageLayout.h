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

} // namespace pellmora::PageLayout
