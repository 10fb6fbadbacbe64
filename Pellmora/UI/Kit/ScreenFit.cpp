#include "UI/Kit/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace pellmora {

QSize fittedToScreen(const QWidget *window, QSize wanted, QSize minimum)
{
    const QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    const QSize room = screen->availableGeometry().size() - windowFrameAllowance;
    return { std::max(minimum.width(), std::min(wanted.width(), room.width())),
             std::max(minimum.height(), std::min(wanted.height(), room.height())) };
}

void fitToScreen(QWidget *window, QSize minimum)
{
    window->resize(fittedToScreen(window, window->size(), minimum));
}

} // namespace pellmora
