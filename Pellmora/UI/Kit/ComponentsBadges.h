#pragma once

#include "Core/Models.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace pellmora {

// A capsule with an activity category's label, tinted in the category's colour.
class CategoryPill : public QWidget {
    Q_OBJECT
public:
    explicit CategoryPill(ActivityCategory category, QWidget *parent = nullptr);
    ActivityCategory category() const { return m_category; }
    QColor tint() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ActivityCategory m_category;
};

// A capsule with a symbol and the name of a session kind, in one teal look, with a tooltip.
class AlongsideBadge : public QWidget {
    Q_OBJECT
public:
    explicit AlongsideBadge(SessionKind kind, QWidget *parent = nullptr);

    static QString text(SessionKind kind);
    static QString symbol(SessionKind kind);
    static QString helpText(SessionKind kind);

    SessionKind kind() const { return m_kind; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    SessionKind m_kind;
};

// The current category's pill with a chevron; its menu moves an item into another category or
// back to its built-in one. Reports the choice and changes nothing itself: a category asks for
// that category, nothing asks for the default.
class CategoryMenu : public QAbstractButton {
    Q_OBJECT
public:
    using OnSelect = std::function<void(std::optional<ActivityCategory>)>;

    CategoryMenu(ActivityCategory current, bool isOverridden, OnSelect onSelect, QWidget *parent = nullptr);

    // The menu as it opens: one entry per category in case order, the current one marked with
    // a check mark, then a divider and "Reset to Default" when the category is the user's own.
    QMenu *menu() const { return m_menu; }
    static QString resetText();
    // Labels of categories are shown as written: "&" is not a keyboard mnemonic.
    static QString menuText(const QString &label);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    static constexpr int kRing = 3;
    void open();
    void build();

    ActivityCategory m_current;
    bool m_overridden;
    OnSelect m_onSelect;
    QMenu *m_menu;
    CategoryPill *m_pill;
};

} // namespace pellmora
