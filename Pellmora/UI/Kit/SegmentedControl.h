#pragma once

#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <vector>

namespace pellmora {

// The program's one segmented control: a rounded track of equal segments, the chosen one filled
// with a soft accent and set in semibold. Each segment is a checkable tool button with the
// segment's title as its accessible name, so Tab reaches it and Space picks it; the arrow keys
// move the choice along the track.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    // `accessibleName` names the whole control ("Range", "Sort").
    SegmentedControl(const QString &accessibleName, const QStringList &titles, QWidget *parent = nullptr);

    int count() const { return int(m_segments.size()); }
    // The chosen segment, -1 before one is chosen.
    int selected() const { return m_selected; }
    // Chooses a segment without emitting picked(): for following a model.
    void setSelected(int index);
    QToolButton *segment(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The colours a segment is painted with, exposed for the look checks.
    static QColor chosenFill(const QPalette &palette);
    static QColor textColor(const QPalette &palette, bool chosen, bool enabled);

Q_SIGNALS:
    // The user chose another segment (mouse or keyboard).
    void picked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class SegmentButton;
    void choose(int index, bool fromUser);
    void step(int from, int delta);
    QSize segmentSize() const;

    std::vector<QToolButton *> m_segments;
    int m_selected = -1;
};

} // namespace pellmora
