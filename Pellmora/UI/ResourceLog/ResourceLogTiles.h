#pragma once

#include "UI/Kit/Components.h"
#include "UI/Kit/Tile.h"
#include "UI/ResourceLog/ResourceLogData.h"

#include <QFont>
#include <QWidget>

#include <vector>

class QGridLayout;

namespace pellmora {

namespace ResourceLogTexts {

using Tint = pellmora::Tint;
using Tile = pellmora::Tile;

std::vector<Tile> summaryTiles(const LogData &data);
// Empty when the range has no active, idle or away time.
std::vector<Tile> behaviourTiles(const LogData &data);

} // namespace ResourceLogTexts

// A row of four metric tiles in equal columns, updated in place.
class TileRow : public QWidget {
    Q_OBJECT
public:
    explicit TileRow(QWidget *parent = nullptr);
    void setTiles(const std::vector<ResourceLogTexts::Tile> &tiles);
    const std::vector<ResourceLogTexts::Tile> &tiles() const { return m_tiles; }
    StatCard *card(int index) const { return m_cards.value(index); }

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyTints();
    void fitValue(StatCard *card);

    QGridLayout *m_grid;
    QFont m_valueFont; // a tile's value on one line, before any shrinking
    QList<StatCard *> m_cards;
    std::vector<ResourceLogTexts::Tile> m_tiles;
};

} // namespace pellmora
