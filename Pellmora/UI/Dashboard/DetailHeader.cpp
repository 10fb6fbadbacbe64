#include "UI/Dashboard/DetailHeader.h"

#include "Core/Fmt.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pellmora {

// The statistics' row: pieces side by side, 10 points apart, vertically centred; what does not
// fit the width goes on to a next line, so no figure is ever cut.
class DetailHeader::FlowRow : public QLayout {
public:
    explicit FlowRow(int spacing)
        : m_gap(spacing)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    ~FlowRow() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }

    void insertWidget(int index, QWidget *widget)
    {
        addChildWidget(widget);
        m_items.insert(std::clamp<qsizetype>(index, 0, m_items.size()), new QWidgetItem(widget));
        invalidate();
    }

    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override
    {
        int w = 0, h = 0;
        for (QLayoutItem *item : m_items) {
            if (item->isEmpty())
                continue;
            w += (w > 0 ? m_gap : 0) + item->sizeHint().width();
            h = std::max(h, item->sizeHint().height());
        }
        return {w, h};
    }
    QSize minimumSize() const override
    {
        QSize size;
        for (QLayoutItem *item : m_items)
            if (!item->isEmpty())
                size = size.expandedTo(item->sizeHint());
        return size;
    }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    int arrange(const QRect &rect, bool place) const
    {
        // Lines of pieces, each line as high as its tallest piece.
        std::vector<std::pair<int, int>> lines; // first index, line height
        int x = 0, lineHeight = 0, first = 0;
        for (int i = 0; i < int(m_items.size()); ++i) {
            QLayoutItem *item = m_items[i];
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            if (x > 0 && x + m_gap + hint.width() > rect.width()) {
                lines.push_back({first, lineHeight});
                first = i;
                x = 0;
                lineHeight = 0;
            }
            x += (x > 0 ? m_gap : 0) + hint.width();
            lineHeight = std::max(lineHeight, hint.height());
        }
        lines.push_back({first, lineHeight});
        int y = rect.y();
        for (size_t l = 0; l < lines.size(); ++l) {
            const int end = l + 1 < lines.size() ? lines[l + 1].first : int(m_items.size());
            int lx = rect.x();
            for (int i = lines[l].first; place && i < end; ++i) {
                QLayoutItem *item = m_items[i];
                if (item->isEmpty())
                    continue;
                const QSize hint = item->sizeHint();
                const int w = std::min(hint.width(), rect.right() + 1 - lx);
                item->setGeometry(QRect(lx, y + (lines[l].second - hint.height()) / 2, w, hint.height()));
                lx += w + m_gap;
            }
            y += lines[l].second + (l + 1 < lines.size() ? 4 : 0);
        }
        return y - rect.y();
    }

    QList<QLayoutItem *> m_items;
    int m_gap;
};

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
    m_statsRow = new FlowRow(10);
    middle->addLayout(m_statsRow);

    auto *trailing = new QVBoxLayout;
    trailing->setSpacing(2);
    QFont big = Style::figures(Style::systemFont(30, QFont::DemiBold));
    m_duration = new TextLabel(QString(), big, Tone::Primary, this);
    m_duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_share = new TextLabel(QString(), Style::font(TextStyle::Callout), Tone::Secondary, this);
    m_share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    trailing->addWidget(m_duration, 0, Qt::AlignRight);
    trailing->addWidget(m_share, 0, Qt::AlignRight);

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

void DetailHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        refreshTitleHeight();
    QWidget::changeEvent(event);
}

} // namespace pellmora
