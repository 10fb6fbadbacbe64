#pragma once

class QAbstractScrollArea;

namespace pellmora {

// A scroll area that takes keyboard focus (to scroll its page with the keys) shows it as every
// control does: the kit's ring along the inside of its viewport, over the page, while it has
// focus from the keyboard. Its viewport and page cover any frame the area itself could draw.
void showFocusRing(QAbstractScrollArea *area);

} // namespace pellmora
