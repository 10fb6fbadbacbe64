#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPixmap>

#include <memory>
#include <optional>

namespace pellmora {

class StripCanvas;

// Keeps the picture of each strip and each text label of a day-strips view and paints it again
// from that picture while what decides its look stays the same. A month's strips hold a hundred
// thousand sessions and some seventy labels; without this every repaint of the timeline beneath
// them (each keystroke of its search) would draw them all anew. Install on the strips' view once
// it is built.
class StripsPaintCache : public QObject {
    Q_OBJECT
public:
    explicit StripsPaintCache(QWidget *stripsView);
    ~StripsPaintCache() override;
    int cachedCount() const { return int(m_pictures.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What decides a strip's or a label's look, compared the way they decide to redraw.
    struct Key {
        double origin = 0;
        double span = 0;
        bool faded = false;
        size_t sessions = 0;
        double lastEnd = 0;
        QString text;
        QFont font;
        QRgb color = 0;
        QSize size;
        qreal ratio = 1;
        qint64 palette = 0;
        friend bool operator==(const Key &, const Key &) = default;
    };
    struct Picture {
        Key key;
        QPixmap pixmap;
    };
    static Key keyOf(const QWidget *widget);
    QPixmap stripPicture(const StripCanvas *canvas, const Key &key);
    void takeLabelPictures();

    QHash<const QObject *, Picture> m_pictures;
    // Draws a strip's picture: the strip itself cannot draw into it from within its own repaint.
    std::unique_ptr<StripCanvas> m_twin;
    // Labels whose picture is to be taken once the repaint is over.
    QList<QObject *> m_pendingLabels;
    bool m_drawing = false;
};

} // namespace pellmora
