#include "UI/ResourceLog/ResourceLogTiles.h"

#include "Core/Fmt.h"
#include "UI/ResourceLog/ResourceLogTexts.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLocale>

#include <cmath>

namespace pellmora {

namespace ResourceLogTexts {

std::vector<Tile> summaryTiles(const LogData &data)
{
    int64_t minutes = 0, pressure = 0;
    uint64_t written = 0, readBack = 0;
    for (const SystemBucket &b : data.series) {
        minutes += b.minutes;
        pressure += b.pressureMinutes;
        written += b.swapOut;
        readBack += b.swapIn;
    }
    std::vector<Tile> tiles;
    Tile t1 {QStringLiteral("Under memory pressure"), Fmt::duration(double(pressure) * 60), std::nullopt,
             QStringLiteral("memorychip"), pressure > 0 ? Tint::orange : Tint::green};
    if (minutes > 0)
        t1.detail = QStringLiteral("%1% of %2 logged")
                        .arg(wholePercent(double(pressure) / double(minutes)))
                        .arg(Fmt::duration(double(minutes) * 60));
    tiles.push_back(t1);
    tiles.push_back({QStringLiteral("Written to the SSD"), memoryAmount(written), QStringLiteral("%1 read back").arg(memoryAmount(readBack)),
                     QStringLiteral("arrow.triangle.2.circlepath"), Tint::purple});
    tiles.push_back({QStringLiteral("Slowdowns"), QString::number(data.slowdownCount),
                     QStringLiteral("moments you'd have felt"), QStringLiteral("tortoise"),
                     data.slowdownCount > 0 ? Tint::red : Tint::green});
    Tile t4 {QStringLiteral("Biggest app"), dash(), std::nullopt, QStringLiteral("square.stack.3d.up"), Tint::accent};
    if (!data.summaries.empty()) {
        const AppResourceSummary &app = data.summaries.front();
        t4.value = app.name;
        t4.detail = QStringLiteral("%1 on average, %2 at most").arg(memoryAmount(app.memory), memoryAmount(app.memoryPeak));
    }
    tiles.push_back(t4);
    return tiles;
}

std::vector<Tile> behaviourTiles(const LogData &data)
{
    int64_t active = 0, idle = 0, away = 0, switches = 0;
    for (const SystemBucket &b : data.series) {
        active += b.activeSeconds;
        idle += b.idleSeconds;
        away += b.awaySeconds;
        switches += b.switches;
    }
    const int64_t total = active + idle + away;
    if (total <= 0)
        return {};
    std::vector<Tile> tiles;
    tiles.push_back({QStringLiteral("At the computer"), Fmt::duration(double(active)),
                     QStringLiteral("%1% of the time logged").arg(wholePercent(double(active) / double(total))),
                     QStringLiteral("figure.walk"), Tint::green});
    tiles.push_back({QStringLiteral("Idle or away"), Fmt::duration(double(idle + away)),
                     QStringLiteral("%1 idle \u00B7 %2 locked or asleep").arg(Fmt::duration(double(idle)), Fmt::duration(double(away))),
                     QStringLiteral("moon.zzz"), Tint::orange});
    Tile t3 {QStringLiteral("App switches"), QLocale().toString(qlonglong(switches)), std::nullopt,
             QStringLiteral("arrow.left.arrow.right"), Tint::accent};
    if (active >= 360)
        t3.detail = QStringLiteral("about %1 per hour at the computer")
                        .arg(std::llround(double(switches) / (double(active) / 3600.0)));
    tiles.push_back(t3);
    Tile t4 {QStringLiteral("Busiest hour"), dash(), std::nullopt, QStringLiteral("clock"), Tint::accent};
    const HourProfile *busiest = nullptr;
    for (const HourProfile &h : data.hours)
        if (!busiest || h.activeSeconds > busiest->activeSeconds)
            busiest = &h;
    if (busiest) {
        t4.value = QString::asprintf("%02d:00", busiest->hour);
        t4.detail = QStringLiteral("%1 at the computer").arg(Fmt::duration(double(busiest->activeSeconds)));
    }
    tiles.push_back(t4);
    return tiles;
}

} // namespace ResourceLogTexts

using namespace ResourceLogTexts;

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
            m_valueFont = card->valueLabel()->font();
            card->valueLabel()->installEventFilter(this);
            continue;
        }
        StatCard *card = m_cards[int(i)];
        card->titleLabel()->setText(t.title);
        card->valueLabel()->setText(t.value);
        card->detailLabel()->setText(t.detail ? *t.detail : QStringLiteral(" "));
        card->symbolView()->setName(t.symbol);
        fitValue(card);
    }
    m_tiles = tiles;
    applyTints();
}

void TileRow::applyTints()
{
    for (size_t i = 0; i < m_tiles.size() && int(i) < m_cards.size(); ++i)
        m_cards[int(i)]->symbolView()->setColor(tintColor(m_tiles[i].tint, palette()));
}

bool TileRow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        for (StatCard *card : std::as_const(m_cards))
            if (card->valueLabel() == watched)
                fitValue(card);
    return QWidget::eventFilter(watched, event);
}

void TileRow::fitValue(StatCard *card)
{
    // A name too long for its tile even shrunk as far as values shrink ("Chromium Web Browser"
    // in a small window) goes on two lines at that size rather than being cut. One size for it
    // whatever the room, so the taller tile it makes (and a scroll bar that may come with it)
    // never turns the choice back.
    TextLabel *value = card->valueLabel();
    const int room = value->width();
    if (room <= 0)
        return;
    const QString text = value->text();
    QFont shrunk = m_valueFont;
    shrunk.setPixelSize(std::max(1, int(std::floor(QFontInfo(m_valueFont).pixelSize() * value->minimumScale()))));
    const bool wrap = text.contains(u' ') && QFontMetricsF(shrunk).horizontalAdvance(text) > room;
    if (wrap == value->wraps())
        return;
    value->setFont(wrap ? shrunk : m_valueFont);
    value->setWrap(wrap);
    value->setMaximumLines(wrap ? 2 : 0);
}

void TileRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTints();
}

} // namespace pellmora
