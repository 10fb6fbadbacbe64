#include "UI/Kit/Tile.h"

#include "UI/Kit/Style.h"

namespace pellmora {

QColor tintColor(Tint tint, const QPalette &palette)
{
    switch (tint) {
    case Tint::accent: return Style::accent(palette);
    case Tint::green: return Style::color(SystemColor::Green, palette);
    case Tint::orange: return Style::color(SystemColor::Orange, palette);
    case Tint::red: return Style::color(SystemColor::Red, palette);
    case Tint::purple: return Style::color(SystemColor::Purple, palette);
    case Tint::teal: return Style::color(SystemColor::Teal, palette);
    case Tint::indigo: return Style::color(SystemColor::Indigo, palette);
    case Tint::gray: return Style::color(SystemColor::Gray, palette);
    case Tint::cached: {
        QColor c = Style::color(SystemColor::Gray, palette);
        c.setAlphaF(0.55);
        return c;
    }
    case Tint::free: return Style::primary(palette, 0.10);
    case Tint::secondary: return Style::secondaryLabel(palette);
    }
    return Style::accent(palette);
}

} // namespace pellmora
