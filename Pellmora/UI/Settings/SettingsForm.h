#pragma once

#include <QScrollArea>
#include <QString>

class QBoxLayout;
class QLayout;
class QVBoxLayout;

namespace pellmora {

class TextLabel;

// The grouped form of a settings tab: a scrolling column of sections, each an optional header, a
// card holding its rows, and an optional footer in the secondary colour.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget *parent = nullptr);

    // A section titled by a text (none when empty); returns the layout of the card's rows.
    QVBoxLayout *addSection(const QString &header, const QString &footer = {});
    // A section whose header is a widget (a title with a button, say).
    QVBoxLayout *addSection(QWidget *header, const QString &footer = {});
    // Pushes the sections to the top.
    void finish();

    QWidget *content() const { return m_content; }

    // A section header's look.
    static TextLabel *headerLabel(const QString &text);
    // A row of a label on the leading edge and a control on the trailing edge.
    static QWidget *labelledRow(const QString &label, QWidget *control);
    // The footer and caption look: wrapping text in the secondary colour.
    static TextLabel *footnote(const QString &text);
    // The footer of the section added last, if it has one.
    TextLabel *lastFooter() const { return m_lastFooter; }
    // Deletes every row of a layout (rows rebuilt from a changed list).
    static void clearLayout(QLayout *layout);

private:
    QWidget *m_content;
    QVBoxLayout *m_column;
    TextLabel *m_lastFooter = nullptr;
};

} // namespace pellmora
