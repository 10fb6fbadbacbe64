#include "UI/Performance/TipsCard.h"

#include "System/ResourceSampler.h"
#include "UI/Kit/Components.h"
#include "UI/Performance/PageLayout.h"
#include "UI/Performance/PerformanceServices.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pellmora {

TipsCard::TipsCard(PerformanceServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    auto *content = new QWidget;
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    m_card = new Card(QStringLiteral("What would help most right now"), QStringLiteral("lightbulb"), content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
    setAccessibleName(QStringLiteral("What would help most right now"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    hide();
}

void TipsCard::apply(const LiveResources &live)
{
    setTips(PerformanceTips::make(live));
}

void TipsCard::setTips(const std::vector<PerformanceTips::Tip> &tips)
{
    if (tips == m_tips)
        return;
    m_tips = tips;
    // Rows are kept and retexted; only a change in their number adds or drops one.
    while (m_rowWidgets.size() < m_tips.size()) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        const QFont callout = Style::font(TextStyle::Callout);
        auto *symbol = new SymbolView(QStringLiteral("lightbulb"), QFontMetrics(callout).ascent() + 2, row);
        symbol->setFixedWidth(18);
        auto *text = TextLabel::wrapped(QString(), callout, Tone::Primary, row);
        line->addWidget(symbol, 0, Qt::AlignTop);
        line->addWidget(text, 1, Qt::AlignTop);
        m_rows->addWidget(row);
        m_rowWidgets.push_back({row, symbol, text});
    }
    while (m_rowWidgets.size() > m_tips.size()) {
        delete m_rowWidgets.back().widget;
        m_rowWidgets.pop_back();
    }
    for (size_t i = 0; i < m_tips.size(); ++i) {
        const Row &row = m_rowWidgets[i];
        row.symbol->setName(m_tips[i].symbol);
        row.symbol->setColor(Style::color(SystemColor::Orange, palette()));
        row.text->setText(m_tips[i].text);
        row.widget->setAccessibleName(m_tips[i].text);
    }
    PageLayout::setShown(this, !m_tips.empty());
}

void TipsCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        for (const Row &row : m_rowWidgets)
            row.symbol->setColor(Style::color(SystemColor::Orange, palette()));
    QWidget::changeEvent(event);
}

QStringList TipsCard::rowTexts() const
{
    QStringList out;
    for (const Row &row : m_rowWidgets)
        out << row.text->text();
    return out;
}

} // namespace pellmora
