#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QPushButton;

namespace pellmora {

class TextLabel;

// The program's one confirmation: the question in bold in the body (window managers show a
// title in places a user may not look), an explanation under it, the choices on the trailing
// edge with Cancel, and a destructive choice drawn in a red that reads on the button.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    struct Choice {
        QString text;
        bool destructive = false;
    };
    // The index of the choice taken, or this for Cancel, Escape and closing the window.
    static constexpr int cancelled = -1;

    // `defaultChoice` is the button Return presses: Cancel unless given (a destructive choice
    // is never the default of a question about it). An empty `cancelText` leaves Cancel out.
    ConfirmDialog(const QString &question, const QString &message, const QList<Choice> &choices,
                  QWidget *parent = nullptr, int defaultChoice = cancelled, const QString &cancelText = cancelLabel());

    int chosen() const { return m_chosen; }
    TextLabel *questionLabel() const { return m_question; }
    TextLabel *messageLabel() const { return m_message; }
    QList<QPushButton *> choiceButtons() const { return m_buttons; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Presses the choice whose text is `text` (or Cancel); false when there is none.
    bool choose(const QString &text);

    // Window-modal over `parent`'s window; `done` runs with the index of a choice taken (not
    // for Cancel). The dialog deletes itself when closed and is returned for tests.
    static ConfirmDialog *ask(QWidget *parent, const QString &question, const QString &message,
                              const QList<Choice> &choices, std::function<void(int)> done);
    // Blocks until answered; the index of the choice, or `cancelled`.
    static int run(QWidget *parent, const QString &question, const QString &message, const QList<Choice> &choices,
                   int defaultChoice = cancelled, const QString &cancelText = cancelLabel());

    // A button whose action destroys something: its text in red, dark or light enough to read
    // (4.5:1) on the button under the palette; it follows palette changes.
    static void markDestructive(QPushButton *button);
    static QColor destructiveText(const QPalette &palette);
    static QString cancelLabel();

private:
    TextLabel *m_question;
    TextLabel *m_message;
    QList<QPushButton *> m_buttons;
    QPushButton *m_cancel = nullptr;
    int m_chosen = cancelled;
};

} // namespace pellmora
