#include "UI/Kit/TextLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace pellmora {

QColor toneColor(Tone tone, const QPalette &palette)
{
    switch (tone) {
    case Tone::Primary: return Style::label(palette);
    case Tone::Secondary: return Style::secondaryLabel(palette);
    case Tone::Tertiary: return Style::tertiaryLabel(palette);
    }
    return Style::label(palette);
}

TextLabel::TextLabel(const QString &text, QWidget *parent)
    : TextLabel(text, Style::font(TextStyle::Body), Tone::Primary, parent)
{
}

namespace {
QString shownPart(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    if (text[end - 1].isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}
} // namespace

QString TextLabel::keepDurationsWhole(const QString &text)
{
    // "10h 12m", "2d 3h": the space between a duration's parts never ends a line.
    static const QRegularExpression inner(QStringLiteral("(\\d[dhms]) (?=\\d+[dhms]\\b)"));
    if (!text.contains(QLatin1Char(' ')))
        return text;
    QString out = text;
    out.replace(inner, QStringLiteral("\\1\u00A0"));
    return out;
}

qsizetype TextLabel::shownLimit() const
{
    constexpr qsizetype line = 400; // a line of a 4K screen in the smallest text, and more
    if (!m_wrap)
        return line;
    return m_maxLines > 0 ? line * std::min(m_maxLines, 10) : 8 * 1024;
}

TextLabel::TextLabel(const QString &text, const QFont &font, Tone tone, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_shown(shownPart(text, 400))
    , m_tone(tone)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TextLabel *TextLabel::wrapped(const QString &text, const QFont &font, Tone tone, QWidget *parent)
{
    auto *label = new TextLabel(text, font, tone, parent);
    label->setWrap(true);
    return label;
}

void TextLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    refreshText();
}

void TextLabel::setTone(Tone tone)
{
    // Live pages set the same tone and colour at every reading: no repaint for those.
    if (tone == m_tone && !m_color)
        return;
    m_tone = tone;
    m_color.reset();
    update();
}

void TextLabel::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void TextLabel::setWrap(bool wrap)
{
    m_wrap = wrap;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wrap);
    policy.setVerticalPolicy(wrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    setSizePolicy(policy);
    refresh();
}

void TextLabel::setMaximumLines(int lines)
{
    m_maxLines = lines;
    refresh();
}

void TextLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    refresh();
}

void TextLabel::setMinimumScale(qreal scale)
{
    m_minimumScale = std::clamp(scale, 0.1, 1.0);
    refresh();
}

void TextLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QColor TextLabel::currentColor() const
{
    return m_color ? *m_color : toneColor(m_tone, palette());
}

void TextLabel::takeText()
{
    m_shown = shownPart(m_wrap ? keepDurationsWhole(m_text) : m_text, shownLimit());
    m_advance.reset();
    m_heightCache.fill({-1, 0});
}

void TextLabel::refresh()
{
    takeText();
    m_askAtResize = false;
    updateGeometry();
    update();
}

void TextLabel::refreshText()
{
    // A live figure changes its text every second, mostly into one of the same size (figures
    // are of equal width): the page around it is laid out again only when the room it asks for
    // changes, as that layout costs more than everything else the change does. A wrapped text
    // asks when its height at its width changes; the heights the layout keeps for other widths
    // may be out of date then, so the first change of width asks again.
    if (!isVisible()) {
        refresh();
        return;
    }
    const QSize hint = sizeHint();
    const QSize least = minimumSizeHint();
    const int height = m_wrap ? heightForWidth(width()) : 0;
    takeText();
    // A line that still fits the room it has keeps it: a figure that goes from 1.2 MB/s to
    // 12 KB/s and back moves nothing around it (it gives up the room at the next layout).
    const bool fits = !m_wrap && sizeHint().width() <= width() && sizeHint().height() == hint.height()
        && minimumSizeHint().height() == least.height();
    if (fits) {
        update();
        return;
    }
    if (sizeHint() != hint || minimumSizeHint() != least || (m_wrap && heightForWidth(width()) != height)) {
        m_askAtResize = false;
        updateGeometry();
    } else if (m_wrap) {
        m_askAtResize = true;
    }
    update();
}

void TextLabel::resizeEvent(QResizeEvent *event)
{
    if (m_askAtResize && event->size().width() != event->oldSize().width()) {
        m_askAtResize = false;
        updateGeometry();
    }
    QWidget::resizeEvent(event);
}

QFont TextLabel::fittedFont() const
{
    QFont f = font();
    if (m_wrap || m_minimumScale >= 1.0 || width() <= 0)
        return f;
    const qreal full = shownAdvance();
    if (full <= width())
        return f;
    const qreal base = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    const qreal wanted = std::max(base * m_minimumScale, base * width() / full);
    f.setPixelSize(std::max(1, int(std::floor(wanted))));
    return f;
}

qreal TextLabel::shownAdvance() const
{
    if (!m_advance)
        m_advance = QFontMetricsF(font()).horizontalAdvance(m_shown);
    return *m_advance;
}

QString TextLabel::displayedText() const
{
    if (m_wrap)
        return m_shown;
    return QFontMetricsF(fittedFont()).elidedText(m_shown, m_elide, std::max(0, width()));
}

bool TextLabel::isCut() const
{
    if (m_shown.size() != m_text.size())
        return true;
    if (!m_wrap)
        return displayedText() != m_text;
    if (m_maxLines <= 0 || m_text.isEmpty())
        return false;
    // The lines as painted: a measured height is a pixel or two off the painted lines' spacing.
    QTextLayout layout(m_shown, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (lines <= m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1, width()));
        ++lines;
    }
    layout.endLayout();
    return lines > m_maxLines;
}

bool TextLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isCut()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), m_shown, this);
            return true;
        }
        // A whole text has nothing to add: the help of the card or row around it shows (the
        // event goes on to the parent, which replaces this tip with its own, or lets it go).
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    return QWidget::event(event);
}

QSize TextLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    if (m_wrap) {
        const int w = std::min(360, int(std::ceil(shownAdvance())) + 1);
        return {w, heightForWidth(w)};
    }
    return {int(std::ceil(shownAdvance())) + 1, int(std::ceil(metrics.height()))};
}

QSize TextLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    if (m_wrap)
        return {int(std::ceil(metrics.horizontalAdvance(QStringLiteral("MMMM")))), int(std::ceil(metrics.height()))};
    // Never ask for more than the whole text, so short labels are not padded.
    const qreal elided = metrics.horizontalAdvance(QStringLiteral("M…"));
    const qreal full = shownAdvance() + 1;
    return {int(std::ceil(std::min(elided, full))), int(std::ceil(metrics.height()))};
}

QRect TextLabel::wrappedRect(int width) const
{
    const QFontMetrics metrics(font());
    QRect r = metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap | Qt::AlignLeft,
                                   m_shown.isEmpty() ? QStringLiteral(" ") : m_shown);
    if (m_maxLines > 0)
        // The last line keeps its descent: a font whose leading is negative has lines closer
        // than they are tall.
        r.setHeight(std::min(r.height(), metrics.lineSpacing() * (m_maxLines - 1) + metrics.height()));
    return r;
}

int TextLabel::heightForWidth(int width) const
{
    if (!m_wrap)
        return QWidget::heightForWidth(width);
    // Layouts ask again and again for the same width; laying out the text is the costly part.
    for (const auto &[w, h] : m_heightCache)
        if (w == width)
            return h;
    auto &slot = m_heightCache[size_t(m_heightCacheNext)];
    m_heightCacheNext = (m_heightCacheNext + 1) % int(m_heightCache.size());
    slot = {width, wrappedRect(width).height()};
    return slot.second;
}

void TextLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(currentColor());
    if (m_wrap) {
        p.setFont(font());
        const QFontMetrics metrics(font());
        int lines = 0;
        // Lay out line by line so a line limit ends in an ellipsis rather than a cut glyph.
        QTextLayout layout(m_shown, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width());
            line.setPosition(QPointF(0, y));
            y += metrics.lineSpacing();
            ++lines;
            if (m_maxLines > 0 && lines == m_maxLines)
                break;
        }
        layout.endLayout();
        const int shown = layout.lineCount();
        const Qt::Alignment horizontal = m_alignment & Qt::AlignHorizontal_Mask;
        auto offset = [&](qreal natural) {
            if (horizontal & Qt::AlignHCenter)
                return (width() - natural) / 2.0;
            if (horizontal & Qt::AlignRight)
                return width() - natural;
            return 0.0;
        };
        for (int i = 0; i < shown; ++i) {
            QTextLine line = layout.lineAt(i);
            const bool last = i == shown - 1;
            const bool more = line.textStart() + line.textLength() < m_shown.size();
            if (last && more) {
                // What follows the line only needs to show that there is more.
                const QString text = metrics.elidedText(m_shown.mid(line.textStart(), line.textLength() + 16),
                                                        Qt::ElideRight, width());
                p.drawText(QPointF(offset(metrics.horizontalAdvance(text)), line.y() + line.ascent()), text);
            } else {
                line.draw(&p, QPointF(offset(line.naturalTextWidth()), 0));
            }
        }
        return;
    }
    p.setFont(fittedFont());
    p.drawText(rect(), int(m_alignment) | Qt::TextSingleLine, displayedText());
}

void TextLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_advance.reset();
        m_heightCache.fill({-1, 0});
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace pellmora
