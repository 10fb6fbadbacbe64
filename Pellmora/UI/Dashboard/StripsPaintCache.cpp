#include "UI/Dashboard/StripsPaintCache.h"

#include "UI/Charts/Charts.h"
#include "UI/Kit/TextLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <utility>

namespace pellmora {

StripsPaintCache::StripsPaintCache(QWidget *stripsView)
    : QObject(stripsView)
{
    QList<QWidget *> watched;
    for (StripCanvas *canvas : stripsView->findChildren<StripCanvas *>())
        watched << canvas;
    for (TextLabel *label : stripsView->findChildren<TextLabel *>())
        watched << label;
    for (QWidget *widget : watched) {
        widget->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, [this](QObject *gone) {
            m_pictures.remove(gone);
            m_pendingLabels.removeAll(gone);
        });
    }
}

StripsPaintCache::~StripsPaintCache() = default;

StripsPaintCache::Key StripsPaintCache::keyOf(const QWidget *widget)
{
    Key key;
    if (const auto *canvas = qobject_cast<const StripCanvas *>(widget)) {
        const StripInputs &in = canvas->inputs();
        key.origin = in.origin.secondsSince1970();
        key.span = in.span;
        key.faded = in.faded;
        key.sessions = in.sessions.size();
        key.lastEnd = in.sessions.empty() ? 0 : in.sessions.back().end.secondsSince1970();
    } else if (const auto *label = qobject_cast<const TextLabel *>(widget)) {
        key.text = label->text();
        key.font = label->font();
        key.color = label->currentColor().rgba();
    }
    key.size = widget->size();
    key.ratio = widget->devicePixelRatioF();
    key.palette = widget->palette().cacheKey();
    return key;
}

QPixmap StripsPaintCache::stripPicture(const StripCanvas *canvas, const Key &key)
{
    if (!m_twin) {
        m_twin = std::make_unique<StripCanvas>(canvas->inputs());
        m_twin->setAttribute(Qt::WA_DontShowOnScreen);
    } else {
        m_twin->setInputs(canvas->inputs());
    }
    m_twin->setPalette(canvas->palette());
    m_twin->resize(key.size);
    QPixmap pixmap(key.size * key.ratio);
    pixmap.setDevicePixelRatio(key.ratio);
    pixmap.fill(Qt::transparent);
    m_twin->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return pixmap;
}

void StripsPaintCache::takeLabelPictures()
{
    const QList<QObject *> pending = std::exchange(m_pendingLabels, {});
    for (QObject *object : pending) {
        auto *label = static_cast<QWidget *>(object);
        const Key key = keyOf(label);
        if (key.size.isEmpty() || !label->isVisible())
            continue;
        QPixmap pixmap(key.size * key.ratio);
        pixmap.setDevicePixelRatio(key.ratio);
        pixmap.fill(Qt::transparent);
        m_drawing = true;
        label->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        m_drawing = false;
        m_pictures.insert(label, Picture{key, pixmap});
    }
}

bool StripsPaintCache::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || m_drawing)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    auto *canvas = qobject_cast<StripCanvas *>(widget);
    // A strip under the pointer changes with every move: it draws itself, and its picture at rest
    // is kept for when the pointer leaves.
    if (canvas && (canvas->inputs().cursor || canvas->inputs().highlighted))
        return false;
    const Key key = keyOf(widget);
    if (key.size.isEmpty())
        return false;
    auto picture = m_pictures.find(watched);
    if (picture == m_pictures.end() || !(picture->key == key)) {
        if (!canvas) {
            // A label cannot draw into a picture from within its own repaint: it draws itself now
            // and its picture is taken once the repaint is over.
            m_pictures.remove(watched);
            if (!m_pendingLabels.contains(watched)) {
                if (m_pendingLabels.isEmpty())
                    QTimer::singleShot(0, this, &StripsPaintCache::takeLabelPictures);
                m_pendingLabels << watched;
            }
            return false;
        }
        picture = m_pictures.insert(watched, Picture{key, stripPicture(canvas, key)});
    }
    QPainter painter(widget);
    painter.drawPixmap(0, 0, picture->pixmap);
    return true;
}

} // namespace pellmora
