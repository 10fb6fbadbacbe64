#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QString>
#include <QWidget>

namespace pellmora {

class TextLabel;

// The question-mark button beside a setting's title: shows and hides the explanation. It only
// flips its open flag; the row or header it belongs to shows or hides the text.
class HelpButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HelpButton(QWidget *parent = nullptr);

    bool isOpen() const { return isChecked(); }
    void setOpen(bool open) { setChecked(open); }

    static QString closedToolTip(); // "What is this?"
    static QString openToolTip();   // "Hide the explanation"
    QString symbolName() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void openChanged(bool open);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();
};

// An explanation: wrapping callout text in the secondary colour on a faint accent-tinted,
// rounded box that takes the full width.
class HelpText : public QWidget {
    Q_OBJECT
public:
    explicit HelpText(const QString &text, QWidget *parent = nullptr);
    QString text() const;
    TextLabel *label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TextLabel *m_label;
};

// One setting: its title, a question-mark button, the caller's control on the trailing edge, and
// the explanation below while it is open. A disabled row disables only its control, so the
// explanation of a setting that cannot be changed can still be read.
class SettingRow : public QWidget {
    Q_OBJECT
public:
    SettingRow(const QString &title, const QString &help, QWidget *control, QWidget *parent = nullptr);
    SettingRow(const QString &title, const QString &help, QWidget *control, const QFont &titleFont,
               bool disabled = false, QWidget *parent = nullptr);

    bool isOpen() const;
    void setOpen(bool open);
    void setControlDisabled(bool disabled);

    TextLabel *titleLabel() const { return m_title; }
    HelpButton *helpButton() const { return m_button; }
    HelpText *helpText() const { return m_help; }
    QWidget *control() const { return m_control; }

private:
    TextLabel *m_title;
    HelpButton *m_button;
    QWidget *m_control;
    HelpText *m_help;
};

// A section header with its own question-mark button and explanation. The explanation keeps its
// own capitals and small letters.
class HelpHeader : public QWidget {
    Q_OBJECT
public:
    HelpHeader(const QString &title, const QString &help, QWidget *parent = nullptr);

    bool isOpen() const;
    void setOpen(bool open);

    TextLabel *titleLabel() const { return m_title; }
    HelpButton *helpButton() const { return m_button; }
    HelpText *helpText() const { return m_help; }

private:
    TextLabel *m_title;
    HelpButton *m_button;
    HelpText *m_help;
};

} // namespace pellmora
