#include "UI/Kit/ControlStyle.h"

#include "UI/Kit/Style.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOption>

#include <cmath>

namespace pellmora {

namespace {

// The frame of an unchecked control: the text colour faded to where it still stands 3:1 from
// the window, the fields and the cards (the contrast a control's outline needs).
QColor frameColor(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QList<QColor> backgrounds = Style::textBackgrounds(palette);
    for (int alpha = 110; alpha < 255; alpha += 15) {
        QColor c = text;
        c.setAlpha(alpha);
        bool reads = true;
        for (const QColor &bg : backgrounds)
            reads = reads && Style::contrast(Style::composite(c, bg), bg) >= 3.0;
        if (reads)
            return c;
    }
    return text;
}

// The outline the platform's style gives a default button: the selection colour, darkened.
QColor defaultOutline(const QPalette &palette)
{
    QColor outline = palette.color(QPalette::Highlight).darker(125);
    if (outline.value() > 160)
        outline.setHsl(outline.hue(), outline.saturation(), 160);
    return outline;
}

QColor markColor(const QColor &fill)
{
    return Style::contrast(Qt::white, fill) >= Style::contrast(Qt::black, fill) ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    // Keyboard focus as one ring on every control, in the colour that marks a selection: the
    // platform's faint focus frame all but vanished on buttons and lists.
    if (element == PE_FrameFocusRect) {
        // A push button has its ring round the whole button (drawControl), not round its label.
        if (option->state & State_KeyboardFocusChange && !qobject_cast<const QPushButton *>(widget))
            Style::paintFocusRing(*painter, QRectF(option->rect), 4, option->palette);
        return;
    }
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QPalette &palette = option->palette;
    const bool enabled = option->state & State_Enabled;
    const bool on = option->state & (State_On | State_NoChange);
    const qreal side = std::min(option->rect.width(), option->rect.height()) - 1.0;
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(option->rect).center());
    // On whole pixels, so the outline below runs along pixel centres: a line between two rows
    // of pixels lands half on each, at half its strength, and fades into the window.
    box.moveTopLeft(QPointF(std::round(box.left()), std::round(box.top())));

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter->setOpacity(0.45);
    const QColor accent = Style::accent(palette);
    QPainterPath shape;
    if (element == PE_IndicatorRadioButton)
        shape.addEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    else
        shape = Style::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), side * 0.22);

    if (on) {
        painter->fillPath(shape, (option->state & State_Sunken) ? accent.darker(115) : accent);
    } else {
        painter->fillPath(shape, palette.color(QPalette::Base));
        // A round outline is antialiased all the way round: a little wider, so it still reads.
        painter->setPen(QPen(frameColor(palette), element == PE_IndicatorRadioButton ? 1.6 : 1.0));
        painter->drawPath(shape);
    }
    if (option->state & State_HasFocus && option->state & State_KeyboardFocusChange) {
        painter->setPen(QPen(accent, 2.0));
        painter->drawPath(shape);
    }

    if (on) {
        const QColor mark = markColor(accent);
        if (element == PE_IndicatorRadioButton) {
            QRectF dot(0, 0, side * 0.38, side * 0.38);
            dot.moveCenter(box.center());
            painter->setPen(Qt::NoPen);
            painter->setBrush(mark);
            painter->drawEllipse(dot);
        } else {
            QPen pen(mark, std::max(1.5, side * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            const QRectF in = box.adjusted(side * 0.24, side * 0.24, -side * 0.24, -side * 0.24);
            if (option->state & State_NoChange) {
                painter->drawLine(QPointF(in.left(), in.center().y()), QPointF(in.right(), in.center().y()));
            } else {
                QPainterPath tick;
                tick.moveTo(in.left(), in.top() + in.height() * 0.55);
                tick.lineTo(in.left() + in.width() * 0.38, in.bottom() - in.height() * 0.05);
                tick.lineTo(in.right(), in.top() + in.height() * 0.08);
                painter->drawPath(tick);
            }
        }
    }
    painter->restore();
}

namespace {

bool hasKeyboardFocus(const QStyleOption *option)
{
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

} // namespace

void ControlStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if ((element != CE_PushButtonBevel && element != CE_TabBarTabShape) || !hasKeyboardFocus(option))
        return;
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (button && button->features & QStyleOptionButton::DefaultButton)
        // The default button (the one Return presses) wears an outline in the selection's colour
        // with or without focus: its ring stands apart from that outline.
        Style::paintFocusRing(*painter, QRectF(option->rect), 5, option->palette, defaultOutline(option->palette));
    else
        Style::paintFocusRing(*painter, QRectF(option->rect), 5, option->palette);
}

void ControlStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                      const QWidget *widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    // An editable combo box's field shows its cursor; the ring marks the closed list alike.
    if (control == CC_ComboBox && hasKeyboardFocus(option))
        Style::paintFocusRing(*painter, QRectF(option->rect), 5, option->palette);
}

void ControlStyle::polish(QPalette &palette)
{
    QProxyStyle::polish(palette);
    Style::setReadablePlaceholder(palette);
}

void ControlStyle::install()
{
    if (qobject_cast<ControlStyle *>(QApplication::style()))
        return;
    // The proxy takes the current style over.
    QApplication::setStyle(new ControlStyle(QApplication::style()->name()));
}

} // namespace pellmora
