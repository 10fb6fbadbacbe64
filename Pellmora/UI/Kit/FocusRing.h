#pragma once

class QAbstractScrollArea;
class QScrollArea;

namespace pellmora {

// A scroll area that takes keyboard focus (to scroll its page with the keys) shows it as every
// control does: the kit's ring along the inside of its viewport, over the page, while it has
// focus from the keyboard. Its viewport and page cover any frame the area itself could draw.
void showFocusRing(QAbstractScrollArea *area);

// Scrolls to a control inside `area` that takes focus while wholly out of view. Qt scrolls only
// when Tab starts inside the area: one pressed on a control outside it (a banner's button above
// the page, the sidebar) could give focus to a control below the fold, with its ring unseen.
// Scroll areas that show the focus ring follow it so already.
void followFocus(QScrollArea *area);

} // namespace pellmora
