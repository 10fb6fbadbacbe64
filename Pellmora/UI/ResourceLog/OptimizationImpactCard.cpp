#include "UI/ResourceLog/OptimizationImpactCard.h"
#include "UI/Kit/PushButton.h"

#include "Core/Fmt.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/ResourceLog/LogTable.h"
#include "UI/ResourceLog/ResourceLogCards.h"
#include "UI/ResourceLog/ResourceLogCharts.h"
#include "UI/ResourceLog/ResourceLogTexts.h"

#include "OrvantaCore/Config.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellmora {

using namespace ResourceLogTexts;
using ResourceLogCharts::setupColor;

namespace {

// A set-up's colour at 7 %, the fill of its block, and what that block looks like on the card.
QColor panelTint(int index, const QPalette &palette)
{
    QColor c = setupColor(index, palette);
    c.setAlphaF(0.07);
    return c;
}

QColor panelBackground(int index, const QPalette &palette)
{
    return Style::composite(panelTint(index, palette), Style::controlBackground(palette));
}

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
        p.fillPath(Style::roundedRect(QRectF(rect()), 10), panelTint(m_index, palette()));
    }

private:
    int m_index;
};

QWidget *impactColumn(QWidget *parent, int spacing, QVBoxLayout **layout)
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

const char *const OptimizationImpact::kIntro =
    "How your computer did with optimization off, and with each setup you've tried (each combination of mode, "
    "freeze time, efficiency cores and app rules counts as its own setup). Only the minutes you were at the "
    "computer are counted. Different stretches of your day are never identical, so treat a difference of a few "
    "percent as noise, and trust the setups with the most hours.";
const char *const OptimizationImpact::kNothingYet =
    "Nothing to compare yet. The log files each minute under the setup that was active, so this fills in as you "
    "use the computer.";
const char *const OptimizationImpact::kNoSetups =
    "Optimization hasn't been on for long enough to compare. Turn it on in Settings \u203A Optimization and use "
    "your computer as usual; this card then sets it against the minutes you've already recorded with it off.";
const char *const OptimizationImpact::kNoBaseline =
    "There are no minutes with optimization off in this range to compare against. Switch it off for a while "
    "(Settings \u203A Optimization) and they'll appear here.";
const char *const OptimizationImpact::kDefinitionsFormat =
    "Under pressure: the share of the time %1 said memory was tight. Read back: memory the SSD had to hand back "
    "to apps each hour (less means less waiting). Slowdowns: minutes that would have felt slow \u2014 a freeze of "
    "half a second or more, critical memory, or over 256 MB read back. Freezes: minutes with a stall of half a "
    "second or more. Lower is better for all four.";

OptimizationImpact::OptimizationImpact(std::vector<ConfigGroup> groups)
    : m_groups(std::move(groups))
{
}

const ConfigGroup *OptimizationImpact::baseline() const
{
    for (const ConfigGroup &g : m_groups)
        if (g.key == QLatin1String("off"))
            return &g;
    return nullptr;
}

std::vector<const ConfigGroup *> OptimizationImpact::setups() const
{
    std::vector<const ConfigGroup *> out;
    for (const ConfigGroup &g : m_groups)
        if (g.key != QLatin1String("off"))
            out.push_back(&g);
    return out;
}

static bool isUnrecorded(const ConfigGroup &g)
{
    return g.key == QLatin1String(orvanta::OptimizerConfig::unrecordedOn.data(),
                                  qsizetype(orvanta::OptimizerConfig::unrecordedOn.size()));
}

QString OptimizationImpact::shortName(const ConfigGroup &group) const
{
    if (group.key == QLatin1String("off"))
        return QStringLiteral("Off");
    if (isUnrecorded(group))
        return QStringLiteral("On (older)");
    int n = 0;
    for (const ConfigGroup *g : setups()) {
        if (isUnrecorded(*g))
            continue;
        ++n;
        if (*g == group)
            return QStringLiteral("Setup %1").arg(n);
    }
    return QStringLiteral("Setup");
}

int OptimizationImpact::colorIndex(const ConfigGroup &group) const
{
    if (group.key == QLatin1String("off"))
        return -1;
    const auto list = setups();
    for (size_t i = 0; i < list.size(); ++i)
        if (*list[i] == group)
            return int(i % 6);
    return 0;
}

QString OptimizationImpact::notEnough(const QString &name, int64_t minutes)
{
    return QStringLiteral("Not enough to judge yet: %1 has %2 minute%3 counted, and a fair comparison needs at least %4.")
        .arg(name)
        .arg(minutes)
        .arg(minutes == 1 ? QString() : QStringLiteral("s"))
        .arg(orvanta::ConfigStats::reliableMinutes);
}

OptimizationImpact::Row OptimizationImpact::row(const std::string &name, double before, double after, int verdict)
{
    Row r;
    r.name = QString::fromStdString(name);
    r.verdict = Verdict(verdict);
    if (before > 0) {
        const double p = (after - before) / before * 100.0;
        const long long k = std::llabs(std::llround(p));
        r.change = r.verdict == Verdict::better ? QStringLiteral("%1% less").arg(k)
                 : r.verdict == Verdict::worse  ? QStringLiteral("%1% more").arg(k)
                                                : QStringLiteral("about the same");
    } else {
        r.change = r.verdict == Verdict::worse ? QStringLiteral("it was none before") : QStringLiteral("no change");
    }
    const QString arrow = QStringLiteral(" \u2192 ");
    if (name == orvanta::kPressureFigure)
        r.values = QStringLiteral("%1%").arg(wholePercent(before)) + arrow + QStringLiteral("%1%").arg(wholePercent(after));
    else if (name == orvanta::kReadBackFigure)
        r.values = byteAmount(before) + arrow + byteAmount(after) + QStringLiteral(" an hour");
    else
        r.values = upToOneDecimal(before) + arrow + upToOneDecimal(after) + QStringLiteral(" an hour");
    return r;
}

std::vector<OptimizationImpact::Block> OptimizationImpact::blocks() const
{
    std::vector<Block> out;
    const ConfigGroup *base = baseline();
    for (const ConfigGroup *g : setups()) {
        Block b;
        b.id = g->id;
        b.shortName = shortName(*g);
        b.label = g->label;
        b.counted = Fmt::duration(double(g->stats.minutes) * 60) + QStringLiteral(" counted");
        b.colorIndex = colorIndex(*g);
        if (base) {
            if (g->stats.minutes < orvanta::ConfigStats::reliableMinutes) {
                b.notEnough = notEnough(b.shortName, g->stats.minutes);
            } else if (base->stats.minutes < orvanta::ConfigStats::reliableMinutes) {
                b.notEnough = notEnough(QStringLiteral("optimization off"), base->stats.minutes);
            } else {
                for (const orvanta::ConfigChange &c : orvanta::compare(base->stats, g->stats))
                    b.rows.push_back(row(c.name, c.before, c.after, int(c.verdict())));
            }
        }
        out.push_back(std::move(b));
    }
    return out;
}

const QStringList &OptimizationImpact::tableColumns()
{
    static const QStringList titles {
        QStringLiteral("Setup"), QStringLiteral("Counted"), QStringLiteral("Under pressure"),
        QStringLiteral("Read back / hr"), QStringLiteral("Slowdowns / hr"), QStringLiteral("Freezes / hr"),
        QStringLiteral("Avg CPU"), QStringLiteral("Avg memory"), QStringLiteral("Apps frozen")};
    return titles;
}

std::vector<OptimizationImpact::TableRow> OptimizationImpact::table() const
{
    std::vector<TableRow> out;
    for (const ConfigGroup &g : m_groups) {
        const bool off = g.key == QLatin1String("off");
        TableRow r;
        r.id = g.id;
        r.name = off ? QStringLiteral("Optimization off") : shortName(g);
        if (!off)
            r.label = g.label;
        r.colorIndex = colorIndex(g);
        r.cells = {
            Fmt::duration(double(g.stats.minutes) * 60),
            QStringLiteral("%1%").arg(wholePercent(g.stats.pressureShare())),
            byteAmount(g.stats.readBackPerHour()),
            oneDecimal(g.stats.slowdownsPerHour()),
            oneDecimal(g.stats.stallsPerHour()),
            QStringLiteral("%1%").arg(wholePercent(g.cpu)),
            byteAmount(double(g.memoryUsed)),
            off ? dash() : oneDecimal(g.frozenApps),
        };
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<QString> OptimizationImpact::uncertainNote() const
{
    for (const ConfigGroup &g : m_groups) {
        if (g.uncertainMinutes <= 0)
            continue;
        const QString name = g.key == QLatin1String("off") ? QStringLiteral("Optimization off") : shortName(g);
        const QString text = g.uncertainMinutes == 1
            ? QStringLiteral("%1 of the minutes under \"%2\" is from before the log recorded whether you were at the "
                             "computer, so it may include time you were away.")
            : QStringLiteral("%1 of the minutes under \"%2\" are from before the log recorded whether you were at "
                             "the computer, so they may include time you were away.");
        return text.arg(g.uncertainMinutes).arg(name);
    }
    return std::nullopt;
}

const QStringList &OptimizationImpact::chartTitles()
{
    static const QStringList titles {
        QStringLiteral("Memory under pressure, % of the time"), QStringLiteral("Read back from the SSD, MB an hour"),
        QStringLiteral("Slowdowns an hour"), QStringLiteral("Freezes of half a second or more, an hour")};
    return titles;
}

std::vector<double> OptimizationImpact::chartValues(int chart) const
{
    std::vector<double> out;
    for (const ConfigGroup &g : m_groups) {
        switch (chart) {
        case 0: out.push_back(g.stats.pressureShare() * 100); break;
        case 1: out.push_back(g.stats.readBackPerHour() / 1048576.0); break;
        case 2: out.push_back(g.stats.slowdownsPerHour()); break;
        default: out.push_back(g.stats.stallsPerHour()); break;
        }
    }
    return out;
}

// ---- the card ----

OptimizationImpactCard::OptimizationImpactCard(std::function<void()> openSettings, QWidget *parent)
    : Card(QStringLiteral("Optimization: off against on"), QStringLiteral("bolt.badge.checkmark"), new QWidget, nullptr,
           parent)
    , m_openSettingsAction(std::move(openSettings))
{
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    const QFont callout = Style::font(TextStyle::Callout);

    m_intro = new ChartNote(QString::fromUtf8(OptimizationImpact::kIntro), content());
    layout->addWidget(m_intro);

    m_nothingYet = new TextLabel(QString::fromUtf8(OptimizationImpact::kNothingYet), callout, Tone::Secondary, content());
    m_nothingYet->setWrap(true);
    layout->addWidget(m_nothingYet);

    m_noSetups = new QWidget(content());
    auto *noSetupsRow = new QHBoxLayout(m_noSetups);
    noSetupsRow->setContentsMargins(0, 0, 0, 0);
    noSetupsRow->setSpacing(12);
    auto *noSetupsText = new TextLabel(QString::fromUtf8(OptimizationImpact::kNoSetups), callout, Tone::Secondary, m_noSetups);
    noSetupsText->setWrap(true);
    m_openSettings = new PushButton(QStringLiteral("Open Settings\u2026"), m_noSetups);
    m_openSettings->setAccessibleName(m_openSettings->text());
    connect(m_openSettings, &QPushButton::clicked, this, [this] {
        if (m_openSettingsAction)
            m_openSettingsAction();
    });
    noSetupsRow->addWidget(noSetupsText, 1);
    noSetupsRow->addSpacing(8);
    noSetupsRow->addWidget(m_openSettings, 0, Qt::AlignVCenter);
    layout->addWidget(m_noSetups);

    m_noBaseline = new TextLabel(QString::fromUtf8(OptimizationImpact::kNoBaseline), callout, Tone::Secondary, content());
    m_noBaseline->setWrap(true);
    layout->addWidget(m_noBaseline);

    m_blocks = impactColumn(content(), 14, &m_blocksLayout);
    layout->addWidget(m_blocks);

    m_tableModel = new LogTableModel(OptimizationImpact::tableColumns(), this);
    // In a narrow window the slowdowns and freezes an hour share a column, then the average CPU
    // and memory, before the table would scroll sideways.
    m_tableModel->setPairs({4, 6});
    m_table = new LogTableView(m_tableModel, ResourceLogCharts::setupColor, content());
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
        QWidget *box = impactColumn(m_chartGrid, 4, &col);
        col->addWidget(new TextLabel(OptimizationImpact::chartTitles().at(i), Style::font(TextStyle::Caption, QFont::DemiBold),
                                     Tone::Primary, box));
        MarkChart *chart = ResourceLogCharts::make(box);
        col->addWidget(chart);
        m_charts << chart;
        grid->addWidget(box, i / 2, i % 2);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addWidget(m_chartGrid);

    m_definitions = new ChartNote(QString::fromUtf8(OptimizationImpact::kDefinitionsFormat).arg(ResourceLogTexts::systemName()), content());
    layout->addWidget(m_definitions);
    setGroups({});
}

void OptimizationImpactCard::setGroups(std::vector<ConfigGroup> groups)
{
    if (m_built && groups == m_impact.groups())
        return;
    m_built = true;
    m_impact = OptimizationImpact(std::move(groups));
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
    for (const OptimizationImpact::TableRow &r : m_impact.table())
        rows.push_back({r.name, r.label, std::nullopt, r.colorIndex, r.cells});
    m_tableModel->setRows(std::move(rows));
    updateCharts();
}

void OptimizationImpactCard::rebuildBlocks()
{
    m_verdicts.clear();
    while (QLayoutItem *item = m_blocksLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont callout = Style::font(TextStyle::Callout);
    for (const OptimizationImpact::Block &b : m_impact.blocks()) {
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
        for (const OptimizationImpact::Row &r : b.rows) {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            const char *symbol = r.verdict == OptimizationImpact::Verdict::better ? "arrow.down.circle.fill"
                               : r.verdict == OptimizationImpact::Verdict::worse  ? "arrow.up.circle.fill"
                                                                      : "equal.circle.fill";
            auto *icon = new SymbolView(QString::fromLatin1(symbol), QFontMetrics(callout).height(), panel);
            icon->setFixedWidth(18);
            auto *change = new TextLabel(r.change, Style::font(TextStyle::Callout, QFont::Medium), Tone::Primary, panel);
            if (r.verdict == OptimizationImpact::Verdict::same) {
                icon->setTone(Tone::Secondary);
                change->setTone(Tone::Secondary);
            } else {
                m_verdicts.push_back({r.verdict, b.colorIndex, icon, change});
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
    applyVerdictColors();
}

QColor OptimizationImpactCard::verdictColor(OptimizationImpact::Verdict verdict, int colorIndex, const QPalette &palette)
{
    const QColor hue = Style::color(verdict == OptimizationImpact::Verdict::better ? SystemColor::Green : SystemColor::Red,
                                    palette);
    return Style::readable(hue, panelBackground(colorIndex, palette));
}

void OptimizationImpactCard::applyVerdictColors()
{
    for (const Verdict &v : m_verdicts) {
        const QColor c = verdictColor(v.verdict, v.colorIndex, palette());
        v.icon->setColor(c);
        v.words->setColor(c);
    }
}

void OptimizationImpactCard::changeEvent(QEvent *event)
{
    Card::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyVerdictColors();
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
