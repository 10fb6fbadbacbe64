#include "UI/Kit/SegmentedControl.h"

#include "UI/Kit/Style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace pellmora {

namespace {

constexpr qreal kRadius = 6;
constexpr qreal kInset = 2;

qreal padding()
{
    return Style::scaled(12);
}

} // namespace

// A segment: paints its own fill and title over the control's track.
class SegmentButton : public QToolButton {
public:
    SegmentButton(SegmentedControl *control, int index)
        : QToolButton(control)
        , m_control(control)
        , m_index(index)
    {
        setCheckable(true);
        setAutoRaise(true);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override { return m_control->segmentSize(); }
    QSize minimumSizeHint() const override { return m_control->segmentSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette &pal = palette();
        const bool chosen = isChecked();
        const QRectF r = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
        if (chosen) {
            p.fillPath(Style::roundedRect(r, kRadius - kInset), SegmentedControl::chosenFill(pal));
        } else if (isEnabled() && (underMouse() || isDown())) {
            p.fillPath(Style::roundedRect(r, kRadius - kInset), Style::primary(pal, isDown() ? 0.10 : 0.05));
        }
        QFont f = font();
        if (chosen)
            f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(SegmentedControl::textColor(pal, chosen, isEnabled()));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        // The kit's ring, readable on the chosen segment's fill too.
        if (Style::showsFocusRing(this))
            Style::paintFocusRing(p, r, kRadius - kInset, pal, chosen ? SegmentedControl::chosenFill(pal) : QColor(Qt::transparent));
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            m_control->step(m_index, layoutDirection() == Qt::RightToLeft && event->key() == Qt::Key_Left ? 1 : -1);
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            m_control->step(m_index, layoutDirection() == Qt::RightToLeft && event->key() == Qt::Key_Right ? -1 : 1);
            return;
        default:
            QToolButton::keyPressEvent(event);
        }
    }

    void nextCheckState() override
    {
        // A click always chooses; it never clears the chosen segment.
        m_control->choose(m_index, true);
    }

private:
    SegmentedControl *m_control;
    int m_index;
};

SegmentedControl::SegmentedControl(const QString &accessibleName, const QStringList &titles, QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(accessibleName);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < titles.size(); ++i) {
        auto *segment = new SegmentButton(this, i);
        segment->setText(titles[i]);
        segment->setAccessibleName(titles[i]);
        row->addWidget(segment, 1);
        m_segments.push_back(segment);
    }
}

QToolButton *SegmentedControl::segment(int index) const
{
    return index >= 0 && index < count() ? m_segments[size_t(index)] : nullptr;
}

void SegmentedControl::setSelected(int index)
{
    choose(index, false);
}

void SegmentedControl::choose(int index, bool fromUser)
{
    if (index < -1 || index >= count())
        return;
    const bool changed = index != m_selected;
    m_selected = index;
    for (int i = 0; i < count(); ++i)
        m_segments[size_t(i)]->setChecked(i == index);
    if (changed) {
        update();
        if (fromUser && index >= 0)
            Q_EMIT picked(index);
    }
}

void SegmentedControl::step(int from, int delta)
{
    const int to = from + delta;
    if (to < 0 || to >= count() || !m_segments[size_t(to)]->isEnabled())
        return;
    m_segments[size_t(to)]->setFocus(Qt::TabFocusReason);
    choose(to, true);
}

QSize SegmentedControl::segmentSize() const
{
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics fm(bold);
    int widest = 0;
    for (const QToolButton *s : m_segments)
        widest = std::max(widest, fm.horizontalAdvance(s->text()));
    return QSize(widest + int(std::ceil(2 * padding())), fm.height() + int(std::ceil(Style::scaled(10))));
}

QSize SegmentedControl::sizeHint() const
{
    const QSize one = segmentSize();
    return QSize(one.width() * count(), one.height());
}

QSize SegmentedControl::minimumSizeHint() const
{
    return sizeHint();
}

QColor SegmentedControl::chosenFill(const QPalette &palette)
{
    QColor fill = Style::accent(palette);
    fill.setAlphaF(Style::isDark(palette) ? 0.40 : 0.24);
    return fill;
}

QColor SegmentedControl::textColor(const QPalette &palette, bool chosen, bool enabled)
{
    if (!enabled)
        return Style::tertiaryLabel(palette);
    Q_UNUSED(chosen)
    return Style::label(palette);
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(Style::roundedRect(track, kRadius), Style::controlBackground(pal));
    p.setPen(QPen(Style::primary(pal, 0.20), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Style::roundedRect(track, kRadius));
    // Hairlines between two segments that are not chosen.
    for (int i = 0; i + 1 < count(); ++i) {
        if (i == m_selected || i + 1 == m_selected)
            continue;
        const QRect a = m_segments[size_t(i)]->geometry();
        const QRect b = m_segments[size_t(i + 1)]->geometry();
        const qreal x = (std::max(a.right(), b.right()) == b.right() ? a.right() + 1 : b.right() + 1);
        Style::fillHairline(p, Qt::Vertical, x, track.top() + 6, track.bottom() - 6, Style::primary(pal, 0.16));
    }
}

void SegmentedControl::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        for (QToolButton *s : m_segments)
            s->updateGeometry();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace pellmora
