#include "UI/Tray/TrayParts.h"

#include "UI/Kit/ComponentsVisibility.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <deque>

namespace pellmora {

// --- TrayPanel

TrayPanel::TrayPanel(int width, QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(width);
}

// The base destructor hides a shown window; the observer must not call back into a
// half-destroyed panel.
TrayPanel::~TrayPanel()
{
    delete m_visibility;
}

void TrayPanel::watchVisibility(std::function<void(bool)> onChange)
{
    delete m_visibility;
    m_visibility = new WindowVisibilityObserver(this, std::move(onChange));
}

QStringList TrayPanel::texts() const
{
    return TrayLayout::texts(this);
}

void TrayPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Tinted texts and pictures are chosen for the palette: build them anew after a light/dark
    // switch, once the new palette has reached every child.
    if (event->type() == QEvent::PaletteChange && !m_rebuildQueued) {
        m_rebuildQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_rebuildQueued = false;
            rebuild();
        }, Qt::QueuedConnection);
    }
}

void TrayPanel::paintEvent(QPaintEvent *)
{
    TrayLayout::paintBackground(this);
}

TintedBox::TintedBox(Fill fill, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
    , m_radius(radius)
{
}

TintedBox::Fill TintedBox::faint()
{
    return [](const QPalette &palette) { return Style::primary(palette, 0.05); };
}

TintedBox::Fill TintedBox::tinted(const QColor &color, qreal opacity)
{
    return [color, opacity](const QPalette &) {
        QColor c = color;
        c.setAlphaF(float(opacity));
        return c;
    };
}

void TintedBox::setFill(Fill fill)
{
    m_fill = std::move(fill);
    update();
}

void TintedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    painter.fillPath(m_radius < 0 ? Style::capsule(r) : Style::roundedRect(r, m_radius), m_fill ? m_fill(palette()) : QColor());
}

WarningBox::WarningBox(const QString &text, QWidget *parent)
    : TintedBox(TintedBox::tinted(Style::color(SystemColor::Orange, parent->palette()), 0.12), 8, parent)
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(8, 8, 8, 8);
    m_row->setSpacing(8);
    auto *sym = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 16, this);
    sym->setColor(Style::color(SystemColor::Orange, parent->palette()));
    m_row->addWidget(sym, 0, Qt::AlignTop);
    auto *label = new TextLabel(text, Style::font(TextStyle::Caption), Tone::Primary, this);
    label->setWrap(true);
    m_row->addWidget(label, 1);
}

Dot::Dot(const QColor &color, int diameter, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
}

void Dot::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void Dot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(0, 0, m_diameter, m_diameter));
}

SegmentedPicker::SegmentedPicker(const QStringList &titles, int selected, QWidget *parent)
    : SegmentedControl(QString(), titles, parent)
    , m_titles(titles)
{
    setFont(Style::font(TextStyle::Caption, QFont::Medium));
    setSelected(selected);
}

namespace TrayLayout {

void clear(QLayout *layout)
{
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *inner = item->layout())
            clear(inner);
        delete item;
    }
}

void showAdded(QLayout *layout)
{
    if (!layout)
        return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *w = item->widget()) {
            if (w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->parentWidget()
                && w->parentWidget()->isVisible())
                w->show();
        } else if (QLayout *inner = item->layout()) {
            showAdded(inner);
        }
    }
}

QStringList texts(const QWidget *widget)
{
    QStringList out;
    for (const TextLabel *l : widget->findChildren<TextLabel *>())
        out << l->text();
    return out;
}

void paintBackground(QWidget *widget)
{
    // Inside a tray popup the popup paints the rounded panel.
    if (widget->property("pellmoraInPopup").toBool())
        return;
    QPainter p(widget);
    p.fillRect(widget->rect(), Style::windowBackground(widget->palette()));
}

QImage labelCanvas(qreal width, int height, qreal scale)
{
    QImage img(QSize(int(std::ceil(width * scale)), height), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::transparent);
    return img;
}

QColor haloFor(const QColor &ink)
{
    return ink.lightness() >= 128 ? QColor(0, 0, 0, 190) : QColor(255, 255, 255, 210);
}

QImage withHalo(const QImage &image, const QColor &halo, qreal radius)
{
    if (image.isNull() || radius <= 0)
        return image;
    QImage ink = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal dpr = ink.devicePixelRatio();
    ink.setDevicePixelRatio(1);
    QImage shape = ink;
    {
        QPainter p(&shape);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shape.rect(), QColor(halo.red(), halo.green(), halo.blue()));
    }
    QImage spread(ink.size(), QImage::Format_ARGB32_Premultiplied);
    spread.fill(Qt::transparent);
    {
        // The shape stamped around a small circle: a cheap dilation.
        QPainter p(&spread);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int steps = 16;
        for (int i = 0; i < steps; ++i) {
            const qreal a = 2 * M_PI * i / steps;
            p.drawImage(QPointF(radius * std::cos(a), radius * std::sin(a)), shape);
        }
        p.drawImage(QPointF(0, 0), shape);
    }
    QImage out(ink.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setOpacity(halo.alphaF());
        p.drawImage(0, 0, spread);
        p.setOpacity(1);
        p.drawImage(0, 0, ink);
    }
    out.setDevicePixelRatio(dpr);
    return out;
}

QHBoxLayout *row(int spacing)
{
    auto *l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QVBoxLayout *column(int spacing)
{
    auto *l = new QVBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

} // namespace TrayLayout

namespace TrayPicture {

qreal haloRadius(int size)
{
    return std::max(1.0, size / 18.0);
}

Layout layout(int size, bool withBadges)
{
    const qreal s = size;
    const qreal edge = std::round(haloRadius(size));
    const qreal height = std::max(std::ceil(s * 0.6), std::round(s * figureShare));
    if (!withBadges)
        return {QRectF(edge, std::round((s - height) / 2), s - 2 * edge, height), QRectF()};
    // Badges need every row they can get: the figure starts at the top edge, leaving its halo a
    // pixel short there, and the badges reach the bottom edge.
    const qreal inset = std::max<qreal>(0, edge - 1);
    const QRectF figure(edge, inset, s - 2 * edge, height);
    const qreal top = figure.bottom() + std::max<qreal>(0.5, s / 32);
    return {figure, QRectF(inset, top, s - 2 * inset, s - inset - top)};
}

namespace {

QPainterPath makeFigurePath(const QString &text, const QString &suffix, qreal suffixScale)
{
    // Outlines at 100 px scale cleanly to any picture; a condensed face, where the family has
    // one, keeps the figures from being narrowed as much.
    QFont font = Style::figures(Style::systemFont(12, QFont::Bold));
    font.setStretch(QFont::Condensed);
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, text);
    if (!suffix.isEmpty()) {
        QFont small = font;
        small.setPixelSize(std::max(1, qRound(100 * suffixScale)));
        const qreal gap = text.isEmpty() ? 0 : 4;
        path.addText(QFontMetricsF(font).horizontalAdvance(text) + gap, 0, small, suffix);
    }
    const QRectF bounds = path.boundingRect();
    return path.translated(-bounds.topLeft());
}

} // namespace

QPainterPath figurePath(const QString &text, const QString &suffix, qreal suffixScale)
{
    // A live figure comes back to the same few values (the load's percent): their outlines, the
    // costly part of a picture, are made once for the application font they were made in.
    static QHash<QString, QPainterPath> kept;
    const QString key = text + u'|' + suffix + u'|' + QString::number(suffixScale) + u'|' + QApplication::font().key();
    if (const auto found = kept.constFind(key); found != kept.cend())
        return *found;
    if (kept.size() >= 256)
        kept.clear();
    return *kept.insert(key, makeFigurePath(text, suffix, suffixScale));
}

QImage remembered(const QString &key, const std::function<QImage()> &draw)
{
    // Both items' six notifier sizes and square slot, for a figure and the one before it.
    static constexpr std::size_t kKept = 32;
    static std::deque<std::pair<QString, QImage>> kept;
    const QString full = key + u'|' + QApplication::font().key();
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto &entry) { return entry.first == full; });
    if (found != kept.end()) {
        QImage image = found->second;
        if (found != kept.begin()) {
            auto entry = std::move(*found);
            kept.erase(found);
            kept.push_front(std::move(entry));
        }
        return image;
    }
    QImage image = draw();
    kept.emplace_front(full, image);
    if (kept.size() > kKept)
        kept.pop_back();
    return image;
}

qreal narrowing(const QRectF &band, const QPainterPath &path)
{
    const QRectF bounds = path.boundingRect();
    if (bounds.isEmpty() || band.isEmpty())
        return 1;
    const qreal sy = band.height() / bounds.height();
    const qreal sx = std::min(sy, band.width() / bounds.width());
    return sx / sy;
}

qreal drawFigure(QPainter &painter, const QRectF &band, const QPainterPath &path, const QColor &ink)
{
    const QRectF bounds = path.boundingRect();
    if (bounds.isEmpty() || band.isEmpty())
        return 1;
    const qreal sy = band.height() / bounds.height();
    const qreal sx = std::min(sy, band.width() / bounds.width());
    QTransform t;
    t.translate(band.center().x() - bounds.width() * sx / 2, band.top());
    t.scale(sx, sy);
    t.translate(-bounds.left(), -bounds.top());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(t.map(path), ink);
    painter.restore();
    return sx / sy;
}

void drawLight(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
    const qreal ring = std::max<qreal>(0.5, rect.width() / 16);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 64), ring));
    painter.drawEllipse(rect.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    painter.restore();
}

void drawPauseBars(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // Two bars, each a little over a third of the sign wide, on whole pixels where it is small.
    const qreal bar = std::max<qreal>(1, std::round(rect.width() * 0.36));
    const qreal gap = std::max<qreal>(1, std::round(rect.width() - 2 * bar));
    const qreal left = std::round(rect.center().x() - (2 * bar + gap) / 2);
    const qreal top = std::round(rect.top());
    const qreal height = std::round(rect.bottom()) - top;
    painter.fillRect(QRectF(left, top, bar, height), color);
    painter.fillRect(QRectF(left + bar + gap, top, bar, height), color);
}

void drawChip(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // A hollow body with a core and pins around it, as chips are drawn; whole pixels throughout
    // so the small ones stay sharp.
    const qreal side = std::round(std::min(rect.width(), rect.height()));
    const QRectF box(std::round(rect.center().x() - side / 2), std::round(rect.center().y() - side / 2), side, side);
    const qreal pin = std::max<qreal>(1, std::round(side * 0.16));
    const qreal line = std::max<qreal>(1, std::round(side * 0.12));
    const QRectF body = box.adjusted(pin, pin, -pin, -pin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath frame;
    frame.addRect(body);
    frame.addRect(body.adjusted(line, line, -line, -line));
    frame.setFillRule(Qt::OddEvenFill);
    painter.fillPath(frame, color);
    const qreal core = std::max<qreal>(0, body.width() - 4 * line);
    if (core >= 1)
        painter.fillRect(QRectF(body.center().x() - core / 2, body.center().y() - core / 2, core, core), color);
    // Two pins on each side, three on larger chips.
    const int pins = side >= 14 ? 3 : 2;
    for (int i = 0; i < pins; ++i) {
        const qreal along = std::round(body.left() + body.width() * (i + 1) / (pins + 1) - line / 2);
        painter.fillRect(QRectF(along, box.top(), line, pin), color);
        painter.fillRect(QRectF(along, body.bottom(), line, pin), color);
        const qreal down = std::round(body.top() + body.height() * (i + 1) / (pins + 1) - line / 2);
        painter.fillRect(QRectF(box.left(), down, pin, line), color);
        painter.fillRect(QRectF(body.right(), down, pin, line), color);
    }
    painter.restore();
}

void drawWarningTriangle(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // An upright triangle as wide as the rectangle, its mark cut out so the panel shows through.
    const qreal w = rect.width();
    const qreal h = std::min(rect.height(), w * 0.9);
    const qreal top = rect.top() + (rect.height() - h) / 2;
    QPainterPath triangle;
    triangle.moveTo(rect.center().x(), top);
    triangle.lineTo(rect.right(), top + h);
    triangle.lineTo(rect.left(), top + h);
    triangle.closeSubpath();
    const qreal stroke = std::max<qreal>(1, w * 0.14);
    QPainterPath mark;
    mark.addRect(QRectF(rect.center().x() - stroke / 2, top + h * 0.34, stroke, h * 0.34));
    mark.addRect(QRectF(rect.center().x() - stroke / 2, top + h * 0.76, stroke, std::max<qreal>(1, h * 0.12)));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(triangle.subtracted(mark), color);
    painter.restore();
}

} // namespace TrayPicture

} // namespace pellmora
