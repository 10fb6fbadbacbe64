#pragma once

#include <QPushButton>

namespace pellmora {

// A button that keeps keyboard focus when it turns itself off ("Test Again" while its test runs).
// Qt hands the focus of a widget being disabled to the next control in the tab chain, and the
// scroll area around it then scrolls that control into view: the page jumps under the pointer and
// a second Space press switches whatever came next. Kept on the disabled button, focus stays put,
// further key presses do nothing, and the button has focus again once it is back.
template <class Button>
class KeepsFocusWhenDisabled : public Button {
public:
    using Button::Button;

protected:
    bool focusNextPrevChild(bool next) override
    {
        // Tab from a disabled button reaches its parent, never the button itself, so only the
        // hand-over on disabling lands here.
        if (!this->isEnabled())
            return true;
        return Button::focusNextPrevChild(next);
    }
};

using PushButton = KeepsFocusWhenDisabled<QPushButton>;

} // namespace pellmora
