#include "UI/Settings/SettingsForm.h"

#include "UI/Kit/Components.h"
#include "UI/Kit/FocusRing.h"
#include "UI/Kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pellmora {

SettingsForm::SettingsForm(QWidget *parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_column(new QVBoxLayout(m_content))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column->setContentsMargins(20, 16, 20, 20);
    m_column->setSpacing(6);
    setWidget(m_content);
    showFocusRing(this);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
}

QVBoxLayout *SettingsForm::addSection(const QString &header, const QString &footer)
{
    return addSection(header.isEmpty() ? nullptr : headerLabel(header), footer);
}

QVBoxLayout *SettingsForm::addSection(QWidget *header, const QString &footer)
{
    if (m_column->count() > 0)
        m_column->addSpacing(14);
    if (header)
        m_column->addWidget(header);
    auto *card = new CardFrame(8);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setSpacing(10);
    m_column->addWidget(card);
    m_lastFooter = footer.isEmpty() ? nullptr : footnote(footer);
    if (m_lastFooter)
        m_column->addWidget(m_lastFooter);
    return rows;
}

void SettingsForm::finish()
{
    m_column->addStretch(1);
}

TextLabel *SettingsForm::headerLabel(const QString &text)
{
    auto *label = new TextLabel(text, Style::font(TextStyle::Headline), Tone::Primary);
    label->setWrap(true);
    return label;
}

QWidget *SettingsForm::labelledRow(const QString &label, QWidget *control)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *text = new QLabel(label);
    text->setTextFormat(Qt::PlainText);
    text->setBuddy(control);
    layout->addWidget(text);
    layout->addStretch(1);
    layout->addWidget(control);
    if (control->accessibleName().isEmpty())
        control->setAccessibleName(label);
    return row;
}

void SettingsForm::clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

TextLabel *SettingsForm::footnote(const QString &text)
{
    auto *label = new TextLabel(text, Style::font(TextStyle::Caption), Tone::Secondary);
    label->setWrap(true);
    return label;
}

} // namespace pellmora
