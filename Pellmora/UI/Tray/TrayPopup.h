#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace pellmora {

// A tray item's panel: a frameless popup beside the icon that closes when the user clicks
// elsewhere or presses Escape. Where a compositor runs it has rounded corners and a soft shadow;
// elsewhere its corners are cut round by a mask. It keeps inside the screen's free area: content
// taller than the room beside the tray scrolls. Opening one panel closes any other.
class TrayPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 10;
    // Room around the panel for its shadow (only while composited).
    static constexpr int kShadow = 14;
    // Between the icon and the panel.
    static constexpr int kGap = 4;

    explicit TrayPopup(QWidget *content, QWidget *parent = nullptr);
    ~TrayPopup() override;
    QWidget *content() const { return m_content; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // Top-left corner for a popup of `size` next to `anchor` (the icon, or a point), on the side
    // of the screen edge the tray is at: below an icon in a top panel, above one in a bottom
    // panel, beside one in a left or right panel; centred on it and kept inside `available`.
    static QPoint placement(const QSize &size, const QRect &anchor, const QRect &available);
    // The largest panel that fits on that side of `anchor` inside `available`.
    static QSize room(const QRect &anchor, const QRect &available);
    // The screen area a panel may use near `anchor`: the free area of its screen (the desktop's
    // panels and sway's bars left out).
    static QRect availableArea(const QRect &anchor);

    // Lays the content out, measures it and only then shows it at its place, closing any other
    // tray panel first.
    void showNear(const QRect &anchor);
    // The same inside a given area.
    void showNear(const QRect &anchor, const QRect &available);
    // Where this panel's tray icon is (global coordinates; empty where unknown) and how to open
    // the panel beside it. A click on the icon while another panel is open closes that one and
    // opens this one at once, as in a menu bar: the open panel holds the pointer, so the icon
    // itself never sees that click.
    void setOpener(std::function<QRect()> iconArea, std::function<void()> open);
    // Whether this panel was opened by such a click a moment ago: the icon may still report the
    // same click (a slow machine lets it through once the other panel let go of the pointer),
    // which must not close the panel again.
    bool openedBySwitchJustNow() const;
    // The panel's visible rectangle (without the shadow's margin), in global coordinates.
    QRect panelGeometry() const;
    int shadowMargin() const { return m_margin; }
    bool isComposited() const { return m_composited; }
    // Whether the content is taller (or wider) than the room and scrolls.
    bool isScrolling() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void place();
    void countOpen(bool open);

    QWidget *m_content;
    QScrollArea *m_scroll;
    bool m_composited;
    int m_margin;
    QRect m_anchor;
    QRect m_available;
    std::function<QRect()> m_iconArea;
    std::function<void()> m_open;
    QElapsedTimer m_switchedOpen;
    bool m_counted = false; // counted among the open panels (OwnPanels)
};

} // namespace pellmora
