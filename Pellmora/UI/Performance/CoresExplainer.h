#pragma once

#include "UI/Performance/AppRowGauges.h" // CoreColors: the colours of the two kinds of core
#include "UI/Performance/PerformanceServices.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <memory>

#include <optional>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace pellmora {

struct AppProcesses;
struct CoreKeyLayout;
class TextLabel;

// A key row under a chart: a dot in `color`, the title in semibold, " — " and the sentence in
// the secondary colour, wrapping over as many lines as it needs. Plain text only.
class KeyRow : public QWidget {
    Q_OBJECT
public:
    using ColorOf = QColor (*)(const QPalette &);
    KeyRow(ColorOf color, const QString &title, const QString &text, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString text() const { return m_text; }
    QColor dotColor() const { return m_color(palette()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *event) override;

private:
    ColorOf m_color;
    QString m_title;
    QString m_text;
    // Heights at the last widths asked: a layout asks at the row's width and at its hint's.
    mutable std::array<std::pair<int, int>, 3> m_heightCache {{{-1, 0}, {-1, 0}, {-1, 0}}}; // width, height
    mutable int m_heightCacheNext = 0;
    // The text as last painted, laid out at `m_paintedWidth`.
    std::shared_ptr<CoreKeyLayout> m_painted;
    int m_paintedWidth = -1;
    std::pair<QRgb, QRgb> m_paintedInks {0, 0};
};

// The processor's kinds of core explained, with their counts and, when it is given the running
// applications, which of them are busy on each kind right now. A computer with one kind of core
// gets one key row and no "Right now" line.
class CoresExplainer : public QWidget {
    Q_OBJECT
public:
    explicit CoresExplainer(CoreCounts cores, QWidget *parent = nullptr);

    // Updates the "Right now" lines in place.
    void setApps(const std::vector<AppProcesses> &apps);

    QList<KeyRow *> keyRows() const { return m_keys; }
    // The "Right now" line of a kind; hidden when there is none.
    TextLabel *rightNowLabel(bool fast) const { return fast ? m_fastNow : m_efficientNow; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    CoreCounts m_cores;
    QList<KeyRow *> m_keys;
    TextLabel *m_fastNow = nullptr;
    TextLabel *m_efficientNow = nullptr;
};

} // namespace pellmora
