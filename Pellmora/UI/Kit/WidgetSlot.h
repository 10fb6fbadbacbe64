#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace pellmora {

// A place in a layout whose one widget is replaced as a whole (a card made again when its data
// change). It hides itself while it holds nothing, so an absent part leaves no gap.
class WidgetSlot : public QWidget {
    Q_OBJECT
public:
    explicit WidgetSlot(QWidget *parent = nullptr);

    // Takes the widget; the one it held is hidden at once and deleted after the current event,
    // so a widget may replace itself from its own signal.
    void setWidget(QWidget *widget);
    QWidget *widget() const { return m_widget; }

private:
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_widget;
};

} // namespace pellmora
