#pragma once

// The program's widget style: the platform's own, with one focus ring on every control and with
// check boxes and radio buttons drawn so that they can be seen on every palette. Fusion outlines
// them in a shade of the window colour, which all but vanishes on a dark card; a switch without
// text then looks like empty space.

#include <QProxyStyle>

namespace pellmora {

class ControlStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    // Push buttons and tabs, whose focus the platform shows with a faint outline.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    // Combo boxes, likewise.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;

    // Placeholders of fields read at 4.5:1 whatever palette the platform gives.
    void polish(QPalette &palette) override;
    using QProxyStyle::polish;

    // Sets it on the application, wrapping whichever style the platform chose.
    static void install();
};

} // namespace pellmora
