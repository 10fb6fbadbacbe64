#include "UI/Dashboard/StripsPaintCache.h"

#include "UI/Charts.h"

#include <QEvent>
#include <QPainter>

namespace pellmora {

StripsPaintCache::StripsPaintCache(QWidget *stripsView)
    : QObject(stripsView)
{
    for (StripCanvas *canvas : stripsView->findChildren<StripCanvas *>()) {
        canvas->installEventFilter(this);
        connect(canvas, &QObject::destroyed, this, [this](QObject *gone) { m_pictures.remove(gone); });
    }
}

StripsPaintCache::Key StripsPaintCache::keyOf(const StripCanvas *canvas)
{
    const StripInputs &in = canvas->inputs();
    Key key;
    key.origin = in.origin.secondsSince1970();
    key.span = in.span;
    key.faded = in.faded;
    key.cursor = in.cursor;
    key.highlighted = in.highlighted;
    key.sessions = in.sessions.size();
    key.lastEnd = in.sessions.empty() ? 0 : in.sessions.back().end.secondsSince1970();
    key.size = canvas->size();
    key.ratio = canvas->devicePixelRatioF();
    key.palette = canvas->palette().cacheKey();
    return key;
}

bool StripsPaintCache::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || m_drawing)
        return false;
    auto *canvas = static_cast<StripCanvas *>(watched);
    const Key key = keyOf(canvas);
    Picture &picture = m_pictures[watched];
    if (picture.pixmap.isNull() || !(picture.key == key)) {
        // The strip draws itself once into the picture.
        QPixmap pixmap(key.size * key.ratio);
        pixmap.setDevicePixelRatio(key.ratio);
        pixmap.fill(Qt::transparent);
        m_drawing = true;
        canvas->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        m_drawing = false;
        picture = Picture{key, pixmap};
    }
    QPainter painter(canvas);
    painter.drawPixmap(0, 0, picture.pixmap);
    return true;
}

} // namespace pellmora
