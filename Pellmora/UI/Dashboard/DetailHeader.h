#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLayout;
class QLabel;

namespace pellmora {

class FlowLayout;
class TextLabel;

// The head of an item's detail pane: the item's icon, its name (selectable, at most two lines),
// an accessory control followed by short statistics, and on the far side the item's active time
// over its share of the period's active time, or a note in place of the share. Updated in place.
class DetailHeader : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString title;
        double duration = 0;          // the item's active time, seconds
        double total = 0;             // the period's active time, the base of the share
        QStringList stats;            // shown after the accessory, in order
        std::optional<QString> note;  // replaces the share line when present
    };

    // Takes ownership of the icon and the accessory (either may be null).
    DetailHeader(QWidget *icon, QWidget *accessory, QWidget *parent = nullptr);

    void setContent(const Content &content);
    const Content &content() const { return m_content; }
    // Replace the icon or the accessory; the old widget is deleted.
    void setIcon(QWidget *icon);
    void setAccessory(QWidget *accessory);
    QWidget *icon() const { return m_icon; }
    QWidget *accessory() const { return m_accessory; }

    // "25% of active time".
    static QString shareText(double duration, double total);

    QLabel *titleLabel() const { return m_title; }
    TextLabel *durationLabel() const { return m_duration; }
    // The note, or the share when there is no note.
    TextLabel *shareLabel() const { return m_share; }
    QStringList statTexts() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshTitleHeight();
    void keepFiguresWhole();

    Content m_content;
    QHBoxLayout *m_row;
    FlowLayout *m_statsRow;
    QWidget *m_icon = nullptr;
    QWidget *m_accessory = nullptr;
    QLabel *m_title;
    QList<TextLabel *> m_stats;
    TextLabel *m_duration;
    TextLabel *m_share;
};

} // namespace pellmora
