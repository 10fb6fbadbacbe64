#include "UI/Dashboard/WidgetStamps.h"

#include "UI/Kit/Style.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace pellmora {

QPixmap WidgetStamps::stamp(const QString &key, const QPalette &palette, qreal devicePixelRatio,
                            const std::function<QWidget *()> &make)
{
    // A full key: the look differs between appearances and pixel densities.
    const QString full = key + (Style::isDark(palette) ? QStringLiteral("|d|") : QStringLiteral("|l|"))
                         + QString::number(devicePixelRatio);
    const auto found = m_stamps.constFind(full);
    if (found != m_stamps.constEnd())
        return *found;
    // Bounded: site badges are one per domain.
    if (m_stamps.size() > 4096)
        m_stamps.clear();
    std::unique_ptr<QWidget> widget(make());
    widget->setPalette(palette);
    widget->ensurePolished();
    const QSize size = widget->sizeHint().expandedTo(QSize(1, 1));
    widget->resize(size);
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    widget->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    m_stamps.insert(full, pixmap);
    return pixmap;
}

} // namespace pellmora
