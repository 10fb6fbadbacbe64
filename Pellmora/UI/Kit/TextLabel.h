#pragma once

#include "UI/Kit/Style.h"

#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <utility>

namespace pellmora {

// How strongly a text stands out against its background.
enum class Tone { Primary, Secondary, Tertiary };

QColor toneColor(Tone tone, const QPalette &palette);

// A label that always shows its text as plain text (outside text is never read as markup),
// in one line cut with an ellipsis or wrapped over as many lines as it needs, in the colour
// of its tone under the widget's current palette. Only the first shownLimit() code units of a
// text are ever measured or drawn (then cut with an ellipsis), so outside text of any length
// costs no more than a screenful.
class TextLabel : public QWidget {
    Q_OBJECT
public:
    // More than a line of a window shows, or the lines of a wrapped label with a line limit;
    // a wrapped label without one keeps a few pages.
    qsizetype shownLimit() const;

    // The text with the spaces inside durations ("10h 12m") made non-breaking, so a wrapped
    // label never splits one over two lines.
    static QString keepDurationsWhole(const QString &text);

    explicit TextLabel(const QString &text = {}, QWidget *parent = nullptr);
    TextLabel(const QString &text, const QFont &font, Tone tone = Tone::Primary, QWidget *parent = nullptr);
    // A label that wraps its text over as many lines as it needs.
    static TextLabel *wrapped(const QString &text, const QFont &font, Tone tone = Tone::Primary, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setTone(Tone tone);
    Tone tone() const { return m_tone; }
    // A fixed colour in place of the tone.
    void setColor(const QColor &color);
    void setWrap(bool wrap);
    bool wraps() const { return m_wrap; }
    void setMaximumLines(int lines);
    void setElideMode(Qt::TextElideMode mode);
    // A single line may shrink down to this share of its font size before it is cut.
    void setMinimumScale(qreal scale);
    qreal minimumScale() const { return m_minimumScale; }
    void setAlignment(Qt::Alignment alignment);

    QColor currentColor() const;
    // The font and text as drawn at the current width (after shrinking and eliding).
    QFont fittedFont() const;
    QString displayedText() const;
    // True when the text does not show whole at the current size (cut with an ellipsis).
    bool isCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;

protected:
    // A cut text without a tooltip of its own shows itself whole in one.
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The shown part and the measures kept for it, anew from m_text.
    void takeText();
    void refresh();
    void refreshText();
    QRect wrappedRect(int width) const;
    // The width of the shown text in the widget's font, measured once per text and font.
    qreal shownAdvance() const;

    QString m_text;
    // m_text, or its first shownLimit code units and an ellipsis.
    QString m_shown;
    mutable std::optional<qreal> m_advance;
    Tone m_tone = Tone::Primary;
    std::optional<QColor> m_color;
    bool m_wrap = false;
    int m_maxLines = 0;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    qreal m_minimumScale = 1.0;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The wrapped height at the last two widths asked (a layout asks for its width and its minimum).
    // Width and height pairs: a row of cards asks a wrapped text for its height at several
    // widths (its least, its hint, its share) at every layout.
    mutable std::array<std::pair<int, int>, 6> m_heightCache {{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
    mutable int m_heightCacheNext = 0;
    // A wrapped text changed without asking for a new layout: the layout's heights at other
    // widths may be out of date, so a change of width asks.
    bool m_askAtResize = false;
};

} // namespace pellmora
