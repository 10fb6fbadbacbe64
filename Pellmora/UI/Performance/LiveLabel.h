#pragma once

#include "UI/Kit/TextLabel.h"

#include <array>
#include <utility>

namespace pellmora {

// A wrapped text of the page that readings change. Each reading lays the page out again, and a
// row of cards asks each of its texts for its height at several widths (its least, its hint,
// its share); this label remembers more of them than the kit's, so unchanged texts are not
// laid out again.
class LiveLabel : public TextLabel {
    Q_OBJECT
public:
    LiveLabel(const QString &text, const QFont &font, Tone tone = Tone::Primary, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    mutable QString m_measured; // the text the heights are for
    mutable std::array<std::pair<int, int>, 6> m_heights {};
    mutable int m_next = 0;
};

} // namespace pellmora
