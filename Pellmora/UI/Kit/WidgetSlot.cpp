#include "UI/Kit/WidgetSlot.h"

#include <QVBoxLayout>

namespace pellmora {

WidgetSlot::WidgetSlot(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setVisible(false);
}

void WidgetSlot::setWidget(QWidget *widget)
{
    if (widget == m_widget)
        return;
    if (m_widget) {
        m_layout->removeWidget(m_widget);
        m_widget->hide();
        m_widget->setParent(nullptr); // out of the tree at once: a search for cards finds only the new one
        m_widget->deleteLater();
    }
    m_widget = widget;
    if (m_widget)
        m_layout->addWidget(m_widget);
    setVisible(m_widget != nullptr);
}

} // namespace pellmora
