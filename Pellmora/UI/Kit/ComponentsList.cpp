#include "UI/Kit/ComponentsList.h"

#include "UI/Kit/Components.h"

#include <QCoreApplication>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

Divider::Divider(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Style::fillHairline(p, Qt::Horizontal, 0, 0, width(), Style::primary(palette(), 0.1));
}

ExpandableList::ExpandableList(int count, int initialCount, RowFactory row, QWidget *parent)
    : QWidget(parent)
    , m_count(std::max(0, count))
    , m_initialCount(std::max(0, initialCount))
    , m_row(std::move(row))
    , m_layout(new QVBoxLayout(this))
    , m_button(new LinkButton(QString(), this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addSpacing(8);
    m_layout->addWidget(m_button, 0, Qt::AlignLeft);
    QObject::connect(m_button, &QAbstractButton::clicked, this, [this] { showMore(); });
    rebuild();
}

int ExpandableList::shownCount() const
{
    return std::min(m_count, m_limit.value_or(m_initialCount));
}

int ExpandableList::moreCount() const
{
    return std::min(m_count - shownCount(), kStep);
}

QString ExpandableList::moreText() const
{
    return QCoreApplication::translate("pellmora::ExpandableList", "Show %1 more").arg(moreCount());
}

void ExpandableList::setItems(int count, RowFactory row)
{
    m_count = std::max(0, count);
    m_row = std::move(row);
    m_keys.clear();
    rebuild();
}

void ExpandableList::setItems(int count, RowFactory row, RowKeys keys)
{
    m_count = std::max(0, count);
    m_row = std::move(row);
    if (keys.size() != size_t(m_count))
        keys.clear();
    RowKeys previous = std::exchange(m_keys, std::move(keys));
    rebuild(previous);
}

void ExpandableList::showMore()
{
    const int shown = shownCount();
    m_limit = shown + kStep;
    extendTo(shownCount());
    updateButton();
}

void ExpandableList::rebuild(const RowKeys &previous)
{
    const int shown = shownCount();
    // Rows past the new end go, each with the divider above it.
    while (m_rows.size() > shown) {
        delete m_rows.takeLast();
        if (m_dividers.size() > std::max<qsizetype>(0, m_rows.size() - 1))
            delete m_dividers.takeLast();
    }
    // A row stays where its item's key is the same as before; the others are made again in place.
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const bool same = !m_keys.empty() && size_t(i) < previous.size() && previous[size_t(i)] == m_keys[size_t(i)];
        if (same)
            continue;
        QWidget *old = m_rows[i];
        QWidget *row = makeRow(i);
        m_layout->insertWidget(m_layout->indexOf(old), row);
        m_rows[i] = row;
        delete old;
    }
    extendTo(shown);
    updateButton();
}

QWidget *ExpandableList::makeRow(int index)
{
    QWidget *row = m_row ? m_row(index) : nullptr;
    if (!row)
        row = new QWidget;
    row->setParent(this);
    return row;
}

void ExpandableList::extendTo(int shown)
{
    // Rows go in before the spacing and the button, which are always the last two items.
    for (int i = int(m_rows.size()); i < shown; ++i) {
        const int at = m_layout->count() - 2;
        if (i > 0) {
            auto *divider = new Divider(this);
            m_layout->insertWidget(at, divider);
            m_dividers.append(divider);
        }
        QWidget *row = makeRow(i);
        m_layout->insertWidget(m_layout->count() - 2, row);
        m_rows.append(row);
    }
}

void ExpandableList::updateButton()
{
    const bool more = shownCount() < m_count;
    m_button->setText(moreText());
    m_button->updateGeometry();
    m_button->setVisible(more);
    if (QLayoutItem *spacing = m_layout->itemAt(m_layout->count() - 2))
        spacing->spacerItem()->changeSize(0, more ? 8 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_layout->invalidate();
}

} // namespace pellmora
