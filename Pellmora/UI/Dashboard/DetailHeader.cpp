#include "UI/Dashboard/DetailHeader.h"

#include "Core/Fmt.h"
#include "UI/Dashboard/PageKit.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

DetailHeader::DetailHeader(QWidget *icon, QWidget *accessory, QWidget *parent)
    : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(14);

    auto *middle = new QVBoxLayout;
    middle->setSpacing(6);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_title->setFont(Style::font(TextStyle::Title2, QFont::DemiBold));
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    middle->addWidget(m_title);
    // What does not fit the width goes on to a next line, so no figure is ever cut.
    m_statsRow = new FlowLayout(10);
    middle->addLayout(m_statsRow);

    auto *trailing = new QVBoxLayout;
    trailing->setSpacing(2);
    QFont big = Style::figures(Style::systemFont(30, QFont::DemiBold));
    m_duration = new TextLabel(QString(), big, Tone::Primary, this);
    m_duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_share = new TextLabel(QString(), Style::font(TextStyle::Callout), Tone::Secondary, this);
    m_share->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // A long note ("1h 15m focused · 21m alongside") goes on to a second line in a narrow pane
    // instead of widening the pane past its edge.
    m_share->setWrap(true);
    m_share->setMaximumLines(3);
    trailing->addWidget(m_duration, 0, Qt::AlignRight);
    trailing->addWidget(m_share);

    m_row->addLayout(middle, 1);
    m_row->addSpacing(16);
    m_row->addLayout(trailing, 0);

    setIcon(icon);
    setAccessory(accessory);
    refreshTitleHeight();
}

void DetailHeader::setIcon(QWidget *icon)
{
    delete m_icon;
    m_icon = icon;
    if (m_icon) {
        m_icon->setParent(this);
        m_row->insertWidget(0, m_icon, 0, Qt::AlignVCenter);
    }
}

void DetailHeader::setAccessory(QWidget *accessory)
{
    delete m_accessory;
    m_accessory = accessory;
    if (m_accessory) {
        m_accessory->setParent(this);
        m_statsRow->insertWidget(0, m_accessory);
    }
}

QString DetailHeader::shareText(double duration, double total)
{
    return tr("%1 of active time").arg(Fmt::percent(duration, total));
}

void DetailHeader::setContent(const Content &content)
{
    m_content = content;
    if (m_title->text() != content.title)
        m_title->setText(content.title);
    m_title->setAccessibleName(content.title);
    m_duration->setText(Fmt::duration(content.duration));
    m_share->setText(content.note ? *content.note : shareText(content.duration, content.total));
    keepFiguresWhole();

    while (m_stats.size() > content.stats.size())
        delete m_stats.takeLast();
    const int firstStat = m_accessory ? 1 : 0;
    for (qsizetype i = 0; i < content.stats.size(); ++i) {
        if (i == m_stats.size()) {
            auto *label = new TextLabel(QString(), Style::font(TextStyle::Callout), Tone::Secondary, this);
            m_statsRow->insertWidget(firstStat + int(i), label);
            m_stats.append(label);
        }
        m_stats[i]->setText(content.stats[i]);
        // Short figures: each stays whole and goes on to a next line instead; the note beside
        // the time wraps first.
        m_stats[i]->setMinimumWidth(m_stats[i]->sizeHint().width());
    }
}

QStringList DetailHeader::statTexts() const
{
    QStringList out;
    for (const TextLabel *l : m_stats)
        out << l->text();
    return out;
}

void DetailHeader::refreshTitleHeight()
{
    // Two lines at most; the rest is cut.
    const QFontMetrics fm(m_title->font());
    m_title->setMaximumHeight(fm.lineSpacing() * 2 + 2);
}

void DetailHeader::keepFiguresWhole()
{
    // In a narrow pane the name and the statistics give way (wrapped or cut, whole in a tooltip);
    // the time and its share never do.
    m_duration->setMinimumWidth(m_duration->sizeHint().width());
    // The note may wrap between its parts, never within one.
    const QFontMetrics metrics(m_share->font());
    int widest = 0;
    for (const QString &part : m_share->text().split(QStringLiteral(" \u00B7 ")))
        widest = std::max(widest, metrics.horizontalAdvance(TextLabel::keepDurationsWhole(part) + QStringLiteral(" \u00B7")));
    m_share->setMinimumWidth(widest + 1);
}

void DetailHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        refreshTitleHeight();
        keepFiguresWhole();
    }
    QWidget::changeEvent(event);
}

} // namespace pellmora
