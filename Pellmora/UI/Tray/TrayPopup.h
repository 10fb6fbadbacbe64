#pragma once

#include <QRect>
#include <QWidget>

namespace pellmora {

// A tray item's panel: a frameless popup beside the icon that closes when the user clicks
// elsewhere or presses Escape. Where a compositor runs it has rounded corners and a soft shadow;
// elsewhere its corners are cut round by a mask.
class TrayPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 10;
    // Room around the panel for its shadow (only while composited).
    static constexpr int kShadow = 14;

    explicit TrayPopup(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }

    // Top-left corner for a popup of `size` next to `anchor` (the icon, or a point), on the side
    // of the screen edge the tray is at: below an icon in a top panel, above one in a bottom
    // panel, beside one in a left or right panel; centred on it and kept inside `available`.
    static QPoint placement(const QSize &size, const QRect &anchor, const QRect &available);
    // The screen area a panel may use near `anchor`.
    static QRect availableArea(const QRect &anchor);

    // Lays the content out, measures it and only then shows it at its place.
    void showNear(const QRect &anchor);
    // The panel's visible rectangle (without the shadow's margin), in global coordinates.
    QRect panelGeometry() const;
    int shadowMargin() const { return m_margin; }
    bool isComposited() const { return m_composited; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QWidget *m_content;
    bool m_composited;
    int m_margin;
    QRect m_anchor;
};

} // namespace pellmora
