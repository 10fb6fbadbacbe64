#pragma once

#include <QTimer>
#include <QWidget>

namespace pellmora {

// An indeterminate spinner: an arc that turns while the widget is shown.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int m_size;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace pellmora
