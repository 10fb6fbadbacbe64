#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace pellmora {

class SymbolView;

// The compact filter field above a list: a magnifying glass, a borderless text field reading
// "Filter" while empty and, while it holds any text, a clear button. It only edits its text;
// the host decides what the text filters. Escape clears it too.
class FilterField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;

    explicit FilterField(QWidget *parent = nullptr);

    QString text() const;
    // Sets the text without moving the cursor when it is already the same.
    void setText(const QString &text);
    void clear() { setText(QString()); }

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *clearButton() const { return m_clear; }

    // The filter as the pages apply it: spaces and tabs trimmed from both ends.
    static QString trimmed(const QString &text);
    // Whether `haystack` contains the (already trimmed, non-empty) needle, ignoring case.
    static bool matches(const QString &haystack, const QString &needle);

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshColors();

    SymbolView *m_glass;
    QLineEdit *m_edit;
    QToolButton *m_clear;
};

} // namespace pellmora
