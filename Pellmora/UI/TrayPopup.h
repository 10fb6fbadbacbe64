#pragma once

#include <QRect>
#include <QWidget>

namespace pellmora {

// A tray item's panel: a frameless popup beside the icon that closes when the user clicks
// elsewhere or presses Escape.
class TrayPopup : public QWidget {
    Q_OBJECT
public:
    explicit TrayPopup(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }

    // Top-left corner for a popup of `size` next to `anchor` (the icon, or a point): below it
    // when the icon is in the upper half of the screen, above otherwise, centred on it and kept
    // inside `available`.
    static QPoint placement(const QSize &size, const QRect &anchor, const QRect &available);
    void showNear(const QRect &anchor);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *m_content;
};

} // namespace pellmora
