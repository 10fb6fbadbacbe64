#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>

#include <optional>

namespace pellmora {

class StripCanvas;

// Keeps the picture of each strip of a day-strips view and paints it again from that picture
// while the strip's inputs, size and look stay the same. A month's strips hold a hundred thousand
// sessions; without this every repaint of the timeline beneath them (each keystroke of its search)
// would draw them all anew. Install on the strips' view once it is built.
class StripsPaintCache : public QObject {
    Q_OBJECT
public:
    explicit StripsPaintCache(QWidget *stripsView);
    int cachedCount() const { return int(m_pictures.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What decides a strip's look, compared the way the strips themselves decide to redraw.
    struct Key {
        double origin = 0;
        double span = 0;
        bool faded = false;
        std::optional<double> cursor;
        std::optional<qint64> highlighted;
        size_t sessions = 0;
        double lastEnd = 0;
        QSize size;
        qreal ratio = 1;
        qint64 palette = 0;
        friend bool operator==(const Key &, const Key &) = default;
    };
    struct Picture {
        Key key;
        QPixmap pixmap;
    };
    static Key keyOf(const StripCanvas *canvas);

    QHash<const QObject *, Picture> m_pictures;
    bool m_drawing = false;
};

} // namespace pellmora
