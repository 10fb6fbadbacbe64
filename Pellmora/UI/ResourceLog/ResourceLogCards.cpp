#include "UI/ResourceLog/ResourceLogCards.h"

#include "UI/ResourceLog/LogTable.h"
#include "UI/ResourceLog/ResourceLogCharts.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellmora {

using namespace ResourceLogTexts;

QColor setupColor(int index, const QPalette &palette)
{
    switch (index) {
    case 0: return Style::accent(palette);
    case 1: return Style::color(SystemColor::Green, palette);
    case 2: return Style::color(SystemColor::Purple, palette);
    case 3: return Style::color(SystemColor::Orange, palette);
    case 4: return Style::color(SystemColor::Teal, palette);
    case 5: return Style::color(SystemColor::Pink, palette);
    default: return Style::color(SystemColor::Gray, palette);
    }
}

ColorDot::ColorDot(int index, int size, QWidget *parent)
    : QWidget(parent)
    , m_index(index)
{
    setFixedSize(size, size);
}

void ColorDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(setupColor(m_index, palette()));
    p.drawEllipse(QRectF(rect()));
}

namespace {

// A set-up's block: its colour at 7 % on a rounded rectangle.
class TintedPanel : public QWidget {
public:
    TintedPanel(int index, QWidget *parent)
        : QWidget(parent)
        , m_index(index)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = setupColor(m_index, palette());
        c.setAlphaF(0.07);
        p.fillPath(Style::roundedRect(QRectF(rect()), 10), c);
    }

private:
    int m_index;
};

QWidget *column(QWidget *parent, int spacing, QVBoxLayout **layout)
{
    auto *w = new QWidget(parent);
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    *layout = l;
    return w;
}

void collectTexts(const QWidget *root, QStringList &out)
{
    for (QObject *child : root->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isHidden())
            continue;
        if (auto *label = qobject_cast<TextLabel *>(w))
            out << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(w))
            out << button->text();
        collectTexts(w, out);
    }
}

} // namespace

// ---- tiles ----

TileRow::TileRow(QWidget *parent)
    : QWidget(parent)
{
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(12);
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnStretch(c, 1);
}

void TileRow::setTiles(const std::vector<Tile> &tiles)
{
    if (tiles == m_tiles)
        return;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const Tile &t = tiles[i];
        if (int(i) >= m_cards.size()) {
            auto *card = new StatCard(t.title, t.value, t.detail, t.symbol, tintColor(t.tint, palette()), this);
            card->setMinimumWidth(10);
            card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            m_grid->addWidget(card, 0, int(i));
            m_cards << card;
            continue;
        }
        StatCard *card = m_cards[int(i)];
        card->titleLabel()->setText(t.title);
        card->valueLabel()->setText(t.value);
        card->detailLabel()->setText(t.detail ? *t.detail : QStringLiteral(" "));
        card->symbolView()->setName(t.symbol);
    }
    m_tiles = tiles;
    applyTints();
}

void TileRow::applyTints()
{
    for (size_t i = 0; i < m_tiles.size() && int(i) < m_cards.size(); ++i)
        m_cards[int(i)]->symbolView()->setColor(tintColor(m_tiles[i].tint, palette()));
}

void TileRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTints();
}

// ---- worst moments ----

WorstMomentsCard::WorstMomentsCard(QWidget *parent)
    : Card(QStringLiteral("Worst moments"), QStringLiteral("exclamationmark.triangle"), new QWidget, nullptr, parent)
{
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(new ChartNote(QString::fromUtf8(kMomentsNote), content()));
    m_groups = layout;
}

void WorstMomentsCard::setMoments(const std::vector<SystemSecond> &stalls, const std::vector<SystemSecond> &ssd,
                                  const std::vector<SystemSecond> &ram)
{
    std::vector<std::vector<SystemSecond>> lists {stalls, ssd, ram};
    if (lists == m_lists)
        return;
    m_lists = std::move(lists);
    qDeleteAll(m_groupWidgets);
    m_groupWidgets.clear();
    const QFont callout = Style::font(TextStyle::Callout);
    for (int g = 0; g < 3; ++g) {
        const auto &list = m_lists[size_t(g)];
        if (list.empty())
            continue;
        const auto group = MomentGroup(g);
        QVBoxLayout *col = nullptr;
        QWidget *box = column(content(), 4, &col);
        col->addWidget(new TextLabel(momentTitle(group), Style::font(TextStyle::Callout, QFont::DemiBold), Tone::Primary, box));
        for (size_t i = 0; i < list.size() && i < size_t(kMomentRows); ++i) {
            const SystemSecond &s = list[i];
            auto *row = new QWidget(box);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(8);
            auto *time = new TextLabel(momentTime(s.at), Style::figures(callout), Tone::Secondary, row);
            auto *figure = new TextLabel(momentFigure(group, s), Style::font(TextStyle::Callout, QFont::Medium), Tone::Primary, row);
            auto *context = new TextLabel(momentContext(s), Style::font(TextStyle::Caption), Tone::Secondary, row);
            context->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            context->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            h->addWidget(time);
            h->addWidget(figure);
            h->addSpacing(8);
            h->addWidget(context, 1);
            col->addWidget(row);
        }
        m_groups->addWidget(box);
        box->show();
        m_groupWidgets << box;
    }
}

QStringList WorstMomentsCard::groupTitles() const
{
    QStringList titles;
    for (int g = 0; g < 3 && size_t(g) < m_lists.size(); ++g)
        if (!m_lists[size_t(g)].empty())
            titles << momentTitle(MomentGroup(g));
    return titles;
}

std::vector<QStringList> WorstMomentsCard::rows(int group) const
{
    std::vector<QStringList> out;
    if (size_t(group) >= m_lists.size())
        return out;
    const auto &list = m_lists[size_t(group)];
    for (size_t i = 0; i < list.size() && i < size_t(kMomentRows); ++i)
        out.push_back({momentTime(list[i].at), momentFigure(MomentGroup(group), list[i]), momentContext(list[i])});
    return out;
}

// ---- optimization impact ----

OptimizationImpactCard::OptimizationImpactCard(std::function<void()> openSettings, QWidget *parent)
    : Card(QStringLiteral("Optimization: off against on"), QStringLiteral("bolt.badge.checkmark"), new QWidget, nullptr,
           parent)
    , m_openSettingsAction(std::move(openSettings))
{
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    const QFont callout = Style::font(TextStyle::Callout);

    m_intro = new ChartNote(QString::fromUtf8(Impact::kIntro), content());
    layout->addWidget(m_intro);

    m_nothingYet = new TextLabel(QString::fromUtf8(Impact::kNothingYet), callout, Tone::Secondary, content());
    m_nothingYet->setWrap(true);
    layout->addWidget(m_nothingYet);

    m_noSetups = new QWidget(content());
    auto *noSetupsRow = new QHBoxLayout(m_noSetups);
    noSetupsRow->setContentsMargins(0, 0, 0, 0);
    noSetupsRow->setSpacing(12);
    auto *noSetupsText = new TextLabel(QString::fromUtf8(Impact::kNoSetups), callout, Tone::Secondary, m_noSetups);
    noSetupsText->setWrap(true);
    m_openSettings = new QPushButton(QStringLiteral("Open Settings\u2026"), m_noSetups);
    m_openSettings->setAccessibleName(m_openSettings->text());
    connect(m_openSettings, &QPushButton::clicked, this, [this] {
        if (m_openSettingsAction)
            m_openSettingsAction();
    });
    noSetupsRow->addWidget(noSetupsText, 1);
    noSetupsRow->addSpacing(8);
    noSetupsRow->addWidget(m_openSettings, 0, Qt::AlignVCenter);
    layout->addWidget(m_noSetups);

    m_noBaseline = new TextLabel(QString::fromUtf8(Impact::kNoBaseline), callout, Tone::Secondary, content());
    m_noBaseline->setWrap(true);
    layout->addWidget(m_noBaseline);

    m_blocks = column(content(), 14, &m_blocksLayout);
    layout->addWidget(m_blocks);

    m_tableModel = new LogTableModel(Impact::tableColumns(), this);
    m_table = new LogTableView(m_tableModel, 86, 1040, setupColor, content());
    m_table->setAccessibleName(QStringLiteral("Setups"));
    layout->addWidget(m_table);

    m_uncertain = new TextLabel(QString(), Style::font(TextStyle::Caption2), Tone::Secondary, content());
    m_uncertain->setWrap(true);
    layout->addWidget(m_uncertain);

    m_chartGrid = new QWidget(content());
    auto *grid = new QGridLayout(m_chartGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    for (int i = 0; i < 4; ++i) {
        QVBoxLayout *col = nullptr;
        QWidget *box = column(m_chartGrid, 4, &col);
        col->addWidget(new TextLabel(Impact::chartTitles().at(i), Style::font(TextStyle::Caption, QFont::DemiBold),
                                     Tone::Primary, box));
        MarkChart *chart = ResourceLogCharts::make(box);
        col->addWidget(chart);
        m_charts << chart;
        grid->addWidget(box, i / 2, i % 2);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addWidget(m_chartGrid);

    m_definitions = new ChartNote(QString::fromUtf8(Impact::kDefinitionsFormat).arg(systemName()), content());
    layout->addWidget(m_definitions);
    setGroups({});
}

void OptimizationImpactCard::setGroups(std::vector<ConfigGroup> groups)
{
    if (m_built && groups == m_impact.groups())
        return;
    m_built = true;
    m_impact = Impact(std::move(groups));
    const bool none = m_impact.groups().empty();
    const bool noSetups = m_impact.setups().empty();
    m_nothingYet->setVisible(none);
    m_noSetups->setVisible(!none && noSetups);
    m_noBaseline->setVisible(!none && !noSetups && !m_impact.baseline());
    m_blocks->setVisible(!none && !noSetups);
    m_table->setVisible(!none);
    m_chartGrid->setVisible(!none);
    m_definitions->setVisible(!none);
    const auto note = m_impact.uncertainNote();
    m_uncertain->setVisible(!none && note.has_value());
    m_uncertain->setText(note.value_or(QString()));
    rebuildBlocks();

    std::vector<LogTableRow> rows;
    for (const Impact::TableRow &r : m_impact.table())
        rows.push_back({r.name, r.label, std::nullopt, r.colorIndex, r.cells});
    m_tableModel->setRows(std::move(rows));
    updateCharts();
}

void OptimizationImpactCard::rebuildBlocks()
{
    while (QLayoutItem *item = m_blocksLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont callout = Style::font(TextStyle::Callout);
    for (const Impact::Block &b : m_impact.blocks()) {
        auto *panel = new TintedPanel(b.colorIndex, m_blocks);
        auto *col = new QVBoxLayout(panel);
        col->setContentsMargins(12, 12, 12, 12);
        col->setSpacing(6);
        auto *header = new QHBoxLayout;
        header->setSpacing(8);
        header->addWidget(new ColorDot(b.colorIndex, 9, panel), 0, Qt::AlignVCenter);
        header->addWidget(new TextLabel(b.shortName, Style::font(TextStyle::Body, QFont::DemiBold), Tone::Primary, panel));
        auto *label = new TextLabel(b.label, Style::font(TextStyle::Body), Tone::Secondary, panel);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        header->addWidget(label, 1);
        header->addWidget(new TextLabel(b.counted, Style::figures(Style::font(TextStyle::Caption)), Tone::Secondary, panel));
        col->addLayout(header);
        if (b.notEnough) {
            auto *sentence = new TextLabel(*b.notEnough, callout, Tone::Secondary, panel);
            sentence->setWrap(true);
            col->addWidget(sentence);
        }
        for (const Impact::Row &r : b.rows) {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            const char *symbol = r.verdict == Impact::Verdict::better ? "arrow.down.circle.fill"
                               : r.verdict == Impact::Verdict::worse  ? "arrow.up.circle.fill"
                                                                      : "equal.circle.fill";
            auto *icon = new SymbolView(QString::fromLatin1(symbol), QFontMetrics(callout).height(), panel);
            icon->setFixedWidth(18);
            auto *change = new TextLabel(r.change, Style::font(TextStyle::Callout, QFont::Medium), Tone::Primary, panel);
            if (r.verdict == Impact::Verdict::same) {
                icon->setTone(Tone::Secondary);
                change->setTone(Tone::Secondary);
            } else {
                const QColor c = Style::color(r.verdict == Impact::Verdict::better ? SystemColor::Green : SystemColor::Red,
                                              palette());
                icon->setColor(c);
                change->setColor(c);
            }
            row->addWidget(icon);
            row->addWidget(new TextLabel(r.name, callout, Tone::Primary, panel));
            row->addStretch(1);
            row->addSpacing(8);
            row->addWidget(change);
            row->addWidget(new TextLabel(QStringLiteral("(") + r.values + u')', Style::figures(callout), Tone::Secondary, panel));
            col->addLayout(row);
        }
        m_blocksLayout->addWidget(panel);
        panel->show(); // at once, not after the next pass of the event loop
    }
}

void OptimizationImpactCard::updateCharts()
{
    QStringList names;
    std::vector<int> colors;
    for (const ConfigGroup &g : m_impact.groups()) {
        names << m_impact.shortName(g);
        colors.push_back(m_impact.colorIndex(g));
    }
    for (int i = 0; i < m_charts.size(); ++i)
        ResourceLogCharts::setImpactChart(m_charts[i], names, colors, m_impact.chartValues(i));
}

QStringList OptimizationImpactCard::visibleTexts() const
{
    QStringList out;
    collectTexts(content(), out);
    return out;
}

} // namespace pellmora
