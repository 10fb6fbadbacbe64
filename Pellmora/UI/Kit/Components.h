#pragma once

#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;

namespace pellmora {

// A system symbol as a small widget, in its tone or a fixed colour.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString &name, int size, QWidget *parent = nullptr);
    QString name() const { return m_name; }
    void setName(const QString &name);
    void setTone(Tone tone);
    void setColor(const QColor &color);
    // A faint illustration (empty states): the label colour at 30 %, following the palette.
    void setDimmed(bool dimmed);
    QColor currentColor() const;
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_name;
    int m_size;
    Tone m_tone = Tone::Primary;
    std::optional<QColor> m_color;
    bool m_dimmed = false;
};

// Any content on the card look: a softly rounded, lightly outlined panel in the control
// background colour. Adds no padding of its own.
class CardFrame : public QWidget {
    Q_OBJECT
public:
    explicit CardFrame(qreal cornerRadius = 12, QWidget *parent = nullptr);
    qreal cornerRadius() const { return m_radius; }
    // Wraps a widget in the card look with no padding.
    static CardFrame *wrap(QWidget *content, qreal cornerRadius = 12);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal m_radius;
};

// A titled card: a header row (symbol, title, trailing accessory) above arbitrary content.
// Without a title there is no header at all, whatever symbol or accessory is given.
class Card : public CardFrame {
    Q_OBJECT
public:
    Card(const std::optional<QString> &title, const std::optional<QString> &symbol, QWidget *content,
         QWidget *accessory = nullptr, QWidget *parent = nullptr);

    QWidget *header() const { return m_header; }
    TextLabel *titleLabel() const { return m_title; }
    QWidget *content() const { return m_content; }

private:
    QWidget *m_header = nullptr;
    TextLabel *m_title = nullptr;
    QWidget *m_content = nullptr;
};

// A metric tile: symbol and caption, a large value, an optional detail of up to two lines.
class StatCard : public CardFrame {
    Q_OBJECT
public:
    StatCard(const QString &title, const QString &value, const std::optional<QString> &detail,
             const QString &symbol, const QColor &tint, QWidget *parent = nullptr);

    TextLabel *titleLabel() const { return m_title; }
    TextLabel *valueLabel() const { return m_value; }
    TextLabel *detailLabel() const { return m_detail; }
    SymbolView *symbolView() const { return m_symbol; }

private:
    SymbolView *m_symbol;
    TextLabel *m_title;
    TextLabel *m_value;
    TextLabel *m_detail;
};

// A small explanatory note with an information symbol; wraps and is never cut.
class ChartNote : public QWidget {
    Q_OBJECT
public:
    explicit ChartNote(const QString &text, QWidget *parent = nullptr);
    TextLabel *textLabel() const { return m_text; }

private:
    TextLabel *m_text;
};

// A text drawn as a link in the accent colour, optionally followed by a symbol.
class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString &text, QWidget *parent = nullptr);
    void setTrailingSymbol(const QString &name, const QFont &font);
    void setTextFont(const QFont &font);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_symbol;
    QFont m_symbolFont;
    int m_spacing = 2;
};

// "See all" with a chevron, a card's accessory.
class SeeAllButton : public LinkButton {
    Q_OBJECT
public:
    explicit SeeAllButton(std::function<void()> action, QWidget *parent = nullptr);
};

// The empty state of a page: a large symbol, a title and a message; at least 320 points tall.
class EmptyActivityView : public QWidget {
    Q_OBJECT
public:
    EmptyActivityView(const QString &title, const QString &message, const QString &symbol, QWidget *parent = nullptr);
    TextLabel *titleLabel() const { return m_title; }
    TextLabel *messageLabel() const { return m_message; }
    // The texts it was made with, while others may be shown for a while.
    const QString &ownTitle() const { return m_ownTitle; }
    const QString &ownMessage() const { return m_ownMessage; }

private:
    TextLabel *m_title;
    TextLabel *m_message;
    QString m_ownTitle;
    QString m_ownMessage;
};

// Product name, version and maker as a small button that opens the About tab of the settings
// window.
class CreditLine : public QAbstractButton {
    Q_OBJECT
public:
    explicit CreditLine(QWidget *parent = nullptr);

    static QString makerName();
    static QString makerAddress();
    static QString labelText();
    static QString helpText();
    // The application shell's action that opens (or brings forward) the settings window.
    static void setOpenSettingsAction(std::function<void()> action);
    // Runs that action; nothing while the shell has set none.
    static void openSettings();

    QSize sizeHint() const override;
    // Narrower than its line (the dashboard's sidebar), it breaks between words.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void openAbout();
};

} // namespace pellmora
