#pragma once

#include <QString>

#include <optional>

class QColor;
class QPalette;

namespace pellmora {

// Colours the pages' texts and tiles name; resolved under the palette where they are drawn.
enum class Tint { accent, green, orange, red, purple, teal, indigo, gray, cached, free, secondary };

QColor tintColor(Tint tint, const QPalette &palette);

// A figure tile of the resource log and performance pages, as the user reads it.
struct Tile {
    QString title;
    QString value;
    std::optional<QString> detail;
    QString symbol;
    Tint tint = Tint::accent;
    bool operator==(const Tile &) const = default;
};

} // namespace pellmora
