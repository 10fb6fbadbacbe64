#include "UI/Performance/LiveLabel.h"

#include <QEvent>

namespace pellmora {

LiveLabel::LiveLabel(const QString &text, const QFont &font, Tone tone, QWidget *parent)
    : TextLabel(text, font, tone, parent)
{
    setWrap(true);
    m_heights.fill({-1, 0});
}

int LiveLabel::heightForWidth(int width) const
{
    if (!wraps())
        return TextLabel::heightForWidth(width);
    if (m_measured != text()) {
        m_measured = text();
        m_heights.fill({-1, 0});
    }
    for (const auto &[w, h] : m_heights)
        if (w == width)
            return h;
    const int height = TextLabel::heightForWidth(width);
    m_heights[size_t(m_next)] = {width, height};
    m_next = (m_next + 1) % int(m_heights.size());
    return height;
}

void LiveLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_heights.fill({-1, 0});
    TextLabel::changeEvent(event);
}

} // namespace pellmora
