#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>


class QHBoxLayout;
class QLineEdit;
class QToolButton;

namespace pellmora {

// A toolbar's search: a text field with a magnifying glass and a clear button. Where the
// toolbar is short of room the window collapses it to a magnifying-glass button that opens the
// same field in a small panel under it, so the toolbar's other controls keep their widths. The
// button stands out (checked) while the field holds a search, and its tooltip quotes it.
class ToolbarSearch : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarSearch(const QString &prompt, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QToolButton *button() const { return m_button; }
    // The open panel (null while closed).
    QWidget *panel() const { return m_panel.data(); }

    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }
    // The narrowest the field is given before it collapses: a dozen characters beside its symbols.
    int minimumFieldWidth() const;
    // The widest it grows.
    int maximumFieldWidth() const;
    // The field at its own width, and the collapsed button.
    int expandedWidth() const;
    int collapsedWidth() const;

    // Puts the keyboard focus in the field, opening the panel when collapsed.
    void openField();
    void closePanel();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshButton();
    void takeFieldBack();

    QLineEdit *m_field;
    QToolButton *m_button;
    QHBoxLayout *m_row;
    QPointer<QFrame> m_panel;
    bool m_collapsed = false;
};

} // namespace pellmora
