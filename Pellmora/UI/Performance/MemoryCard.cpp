#include "UI/Performance/MemoryCard.h"

#include "System/ThisComputer.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Performance/PageLayout.h"
#include "UI/Performance/PerformanceTexts.h"
#include "UI/Performance/SpeedTiles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pellmora {

using PerformanceTexts::MemoryPart;
using PerformanceTexts::Tint;

namespace {

constexpr int kLegendColumn = 240;
constexpr int kLegendGap = 16;
constexpr int kLegendRowGap = 8;

// A rounded square in a part's colour, 3 points below the top of its line.
class Swatch : public QWidget {
public:
    explicit Swatch(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(10, 13);
    }
    void setTint(Tint tint)
    {
        if (tint != m_tint) {
            m_tint = tint;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tintColor(m_tint, palette()));
        p.drawPath(Style::roundedRect(QRectF(0, 3, 10, 10), 3));
    }

private:
    Tint m_tint = Tint::accent;
};

class LegendCell : public QWidget {
public:
    explicit LegendCell(QWidget *parent)
        : QWidget(parent)
    {
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        swatch = new Swatch(this);
        h->addWidget(swatch, 0, Qt::AlignTop);
        auto *col = new QWidget(this);
        auto *v = new QVBoxLayout(col);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(1);
        auto *line = new QWidget(col);
        auto *lh = new QHBoxLayout(line);
        lh->setContentsMargins(0, 0, 0, 0);
        lh->setSpacing(6);
        title = new TextLabel(QString(), Style::font(TextStyle::Callout, QFont::Medium), Tone::Primary, line);
        bytes = new TextLabel(QString(), Style::figures(Style::font(TextStyle::Callout)), Tone::Secondary, line);
        bytes->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed); // the amount stays whole
        lh->addWidget(title);
        lh->addWidget(bytes);
        lh->addStretch(1);
        meaning = TextLabel::wrapped(QString(), Style::font(TextStyle::Caption), Tone::Secondary, col);
        v->addWidget(line);
        v->addWidget(meaning);
        h->addWidget(col, 1);
    }
    void set(const MemoryPart &part)
    {
        swatch->setTint(part.color);
        title->setText(part.title);
        bytes->setText(PerformanceTexts::memory(part.bytes));
        meaning->setText(part.meaning);
    }

    Swatch *swatch;
    TextLabel *title;
    TextLabel *bytes;
    TextLabel *meaning;
};

} // namespace

// ---- bar ----

MemoryMap::MemoryMap(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("memoryBar"));
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

void MemoryMap::setReading(const LiveResources &live)
{
    auto parts = PerformanceTexts::ramParts(live);
    if (parts == m_parts && live.memoryTotal == m_total && live.swapUsed == m_swap)
        return;
    m_parts = std::move(parts);
    m_total = live.memoryTotal;
    m_swap = live.swapUsed;
    const std::vector<PerformanceTexts::Segment> before = m_segments;
    relayout();
    // The counters move a little at every reading; the bar is painted again only when a segment
    // moved by a visible amount.
    const auto same = [](const PerformanceTexts::Segment &a, const PerformanceTexts::Segment &b) {
        return a.part == b.part && std::abs(a.x - b.x) < 0.25 && std::abs(a.width - b.width) < 0.25;
    };
    if (before.size() != m_segments.size() || !std::equal(before.begin(), before.end(), m_segments.begin(), same))
        update();
}

void MemoryMap::relayout()
{
    m_segments = PerformanceTexts::barSegments(m_parts, m_total, m_swap, width());
}

void MemoryMap::resizeEvent(QResizeEvent *)
{
    relayout();
}

QString MemoryMap::helpAt(const QPoint &point) const
{
    for (const auto &s : m_segments) {
        if (point.x() < s.x || point.x() > s.x + s.width)
            continue;
        if (s.part < 0)
            return PerformanceTexts::partHelp(PerformanceTexts::swapPart(m_swap));
        return PerformanceTexts::partHelp(m_parts[size_t(s.part)]);
    }
    return {};
}

bool MemoryMap::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = helpAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(text), this);
        return true;
    }
    return QWidget::event(event);
}

void MemoryMap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(rect());
    p.setPen(Qt::NoPen);
    for (const auto &s : m_segments) {
        const Tint tint = s.part < 0 ? Tint::orange : m_parts[size_t(s.part)].color;
        p.setBrush(tintColor(tint, palette()));
        p.drawPath(Style::roundedRect(QRectF(s.x, 0, s.width, height()), std::min(3.0, s.width / 2)));
    }
}

// ---- legend ----

LegendGrid::LegendGrid(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("memoryLegend"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void LegendGrid::setParts(const std::vector<MemoryPart> &parts)
{
    while (m_cells.size() < int(parts.size()))
        m_cells << new LegendCell(this);
    for (int i = 0; i < m_cells.size(); ++i) {
        const bool shown = i < int(parts.size());
        if (shown)
            static_cast<LegendCell *>(m_cells[i])->set(parts[size_t(i)]);
        PageLayout::setShown(m_cells[i], shown);
    }
    if (m_shown != int(parts.size())) {
        m_shown = int(parts.size());
        updateGeometry();
    }
    place(width(), true);
}

int LegendGrid::columns(int width) const
{
    return std::max(1, (width + kLegendGap) / (kLegendColumn + kLegendGap));
}

int LegendGrid::place(int width, bool apply) const
{
    const int cols = columns(width);
    const int cellWidth = std::max(1, (width - kLegendGap * (cols - 1)) / cols);
    int y = 0;
    for (int row = 0; row * cols < m_shown; ++row) {
        int rowHeight = 0;
        for (int c = 0; c < cols && row * cols + c < m_shown; ++c) {
            QWidget *cell = m_cells[row * cols + c];
            const int h = cell->hasHeightForWidth() ? cell->heightForWidth(cellWidth) : cell->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
            if (apply)
                cell->setGeometry(c * (cellWidth + kLegendGap), y, cellWidth, h);
        }
        y += rowHeight + kLegendRowGap;
    }
    return std::max(0, y - kLegendRowGap);
}

int LegendGrid::heightForWidth(int width) const
{
    return place(width, false);
}

QSize LegendGrid::sizeHint() const
{
    const int w = 2 * kLegendColumn + kLegendGap;
    return {w, heightForWidth(w)};
}

QSize LegendGrid::minimumSizeHint() const
{
    return {kLegendColumn / 2, 0};
}

void LegendGrid::resizeEvent(QResizeEvent *)
{
    place(width(), true);
}

std::vector<QStringList> LegendGrid::cells() const
{
    std::vector<QStringList> out;
    for (int i = 0; i < m_shown; ++i) {
        auto *cell = static_cast<LegendCell *>(m_cells[i]);
        out.push_back({cell->title->text(), cell->bytes->text(), cell->meaning->text()});
    }
    return out;
}

// ---- card ----

MemoryCard::MemoryCard(std::optional<double> ramTopSpeed, bool memoryCounters, QWidget *parent)
    : Card(PerformanceTexts::swapPlace() == PerformanceTexts::SwapPlace::none ? QStringLiteral("Memory: RAM")
                                                                              : QStringLiteral("Memory: RAM and ") + PerformanceTexts::theSwap(), QStringLiteral("memorychip"), new QWidget, nullptr, parent)
    , m_topSpeed(ramTopSpeed)
{
    setObjectName(QStringLiteral("memoryCard"));
    auto *l = new QVBoxLayout(content());
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(14);
    l->addWidget(new ChartNote(
        PerformanceTexts::swapPlace() == PerformanceTexts::SwapPlace::none
            ? QStringLiteral("RAM is the fast memory built into your computer. Everything your open apps use has to fit in it.")
        : PerformanceTexts::swapPlace() == PerformanceTexts::SwapPlace::ssd
            ? QStringLiteral("RAM is the fast memory built into your computer. When your apps need more than it can hold, %1 "
                             "parks the overflow on the SSD. That keeps things running, but the SSD is far slower \u2014 so an "
                             "app has to wait when you switch back to it.")
                  .arg(ThisComputer::systemName())
            : QStringLiteral("RAM is the fast memory built into your computer. When your apps need more than it can hold, %1 "
                             "compresses the overflow into swap, which is kept in RAM too (zram). That keeps things running, "
                             "but unpacking it takes time \u2014 so an app has to wait when you switch back to it.")
                  .arg(ThisComputer::systemName()),
        content()));

    auto *tiles = new QWidget(content());
    auto *th = new QHBoxLayout(tiles);
    th->setContentsMargins(0, 0, 0, 0);
    th->setSpacing(12);
    m_ramSpeed = new RAMSpeedView(ramTopSpeed, memoryCounters);
    m_ssdSpeed = new SSDSpeedView;
    m_ramTile = new SpeedTile(QStringLiteral("In RAM \u2014 fast"), m_ramSpeed, tiles);
    m_ssdTile = new SpeedTile(PerformanceTexts::swapPlace() == PerformanceTexts::SwapPlace::ssd    ? QStringLiteral("On the SSD \u2014 slow")
                              : PerformanceTexts::swapPlace() == PerformanceTexts::SwapPlace::none ? QStringLiteral("The SSD")
                                                                                                  : QStringLiteral("In swap \u2014 slower"),
                              m_ssdSpeed, tiles);
    th->addWidget(m_ramTile, 1);
    th->addWidget(m_ssdTile, 1);
    l->addWidget(tiles);
    connect(m_ssdSpeed, &SSDSpeedView::testRequested, this, &MemoryCard::testRequested);

    m_comparison = new QWidget(content());
    m_comparison->setObjectName(QStringLiteral("speedComparison"));
    auto *ch = new QHBoxLayout(m_comparison);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->setSpacing(6);
    auto *gauge = new SymbolView(QStringLiteral("gauge.with.dots.needle.67percent"), 13, m_comparison);
    gauge->setTone(Tone::Secondary);
    m_comparisonText = TextLabel::wrapped(QString(), Style::font(TextStyle::Caption), Tone::Secondary, m_comparison);
    ch->addWidget(gauge, 0, Qt::AlignTop);
    ch->addWidget(m_comparisonText, 1);
    l->addWidget(m_comparison);

    auto *map = new QWidget(content());
    map->setObjectName(QStringLiteral("memoryMap"));
    auto *mv = new QVBoxLayout(map);
    mv->setContentsMargins(0, 0, 0, 0);
    mv->setSpacing(10);
    m_bar = new MemoryMap(map);
    mv->addWidget(m_bar);
    auto *header = new QWidget(map);
    auto *hh = new QHBoxLayout(header);
    hh->setContentsMargins(0, 0, 0, 0);
    m_header = new TextLabel(QString(), Style::font(TextStyle::Caption, QFont::Medium), Tone::Secondary, header);
    m_swapHeader = new TextLabel(QString(), Style::font(TextStyle::Caption, QFont::Medium), Tone::Secondary, header);
    m_swapHeader->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hh->addWidget(m_header);
    hh->addStretch(1);
    hh->addWidget(m_swapHeader);
    mv->addWidget(header);
    m_legend = new LegendGrid(map);
    mv->addWidget(m_legend);
    l->addWidget(map);

    m_sentence = TextLabel::wrapped(QString(), Style::font(TextStyle::Callout), Tone::Primary, content());
    l->addWidget(m_sentence);

    refreshComparison();
    changeEvent(nullptr);
}

void MemoryCard::apply(const LiveResources &live)
{
    m_ramTile->set(PerformanceTexts::memory(live.memoryUsed),
                   PerformanceTexts::ramTileDetail(live), Tint::accent);
    const bool swap = PerformanceTexts::swapPlace() != PerformanceTexts::SwapPlace::none;
    m_ssdTile->set(swap ? PerformanceTexts::memory(live.swapUsed) : QString(), PerformanceTexts::ssdTileDetail(live),
                   PerformanceTexts::ssdTileTint(live));
    m_ramSpeed->setTraffic(live.ram);
    m_ssdSpeed->setReading(live);
    m_bar->setReading(live);
    m_header->setText(PerformanceTexts::mapHeader(live));
    const QString swapHeader = PerformanceTexts::mapSwapHeader(live);
    m_swapHeader->setText(swapHeader);
    PageLayout::setShown(m_swapHeader, !swapHeader.isEmpty());
    m_legend->setParts(PerformanceTexts::legendParts(live));
    m_sentence->setText(PerformanceTexts::memorySentence(live));
}

void MemoryCard::setTest(const std::optional<SSDSpeedTest::Result> &result, bool testing)
{
    m_result = result;
    m_ssdSpeed->setTest(result, testing);
    refreshComparison();
}

void MemoryCard::refreshComparison()
{
    const auto text = PerformanceTexts::speedComparison(m_topSpeed, m_result);
    PageLayout::setShown(m_comparison, text.has_value());
    m_comparisonText->setText(text.value_or(QString()));
}

void MemoryCard::changeEvent(QEvent *event)
{
    if (event)
        Card::changeEvent(event);
    if (!event || event->type() == QEvent::PaletteChange)
        m_swapHeader->setColor(Style::textColor(SystemColor::Orange, palette()));
}

} // namespace pellmora
