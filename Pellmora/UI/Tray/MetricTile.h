#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <vector>

namespace pellmora {

class TextLabel;

// One reading of the system panel: symbol and title, a large value, a graphic strip 18 points
// high, a line of detail, on a faint rounded fill.
class MetricTile : public QWidget {
    Q_OBJECT
public:
    MetricTile(const QString &title, const QString &symbol, const QString &value, const QString &detail,
               QWidget *graphic, QWidget *parent = nullptr);

    TextLabel *titleLabel() const { return m_title; }
    TextLabel *valueLabel() const { return m_value; }
    TextLabel *detailLabel() const { return m_detail; }
    QWidget *graphic() const { return m_graphic; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TextLabel *m_title;
    TextLabel *m_value;
    TextLabel *m_detail;
    QWidget *m_graphic;
};

// The last CPU shares as a filled line on a fixed 0…1 scale; the newest sample at the right
// edge, a short history right-aligned.
class CPUSparkline : public QWidget {
    Q_OBJECT
public:
    static constexpr int slots = 60;

    CPUSparkline(std::vector<double> history, const QColor &tint, QWidget *parent = nullptr);

    // Where each sample is drawn in `rect`; shares outside 0…1 (or not numbers) are held to it.
    static std::vector<QPointF> points(const std::vector<double> &history, const QRectF &rect);

    QSize sizeHint() const override { return {120, 18}; }
    QSize minimumSizeHint() const override { return {20, 18}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::vector<double> m_history;
    QColor m_tint;
};

} // namespace pellmora
