#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace pellmora {

class ReportStore;
class SegmentedControl;

// The dashboard toolbar's date controls for a report store: previous and next period, a busy
// mark while loading, "Today", the date field, the Day/Week/Month control and Refresh. The
// window's shortcuts (Ctrl+[, Ctrl+], Ctrl+T, Ctrl+R) call the same slots.
class DateControls : public QWidget {
    Q_OBJECT
public:
    explicit DateControls(ReportStore &store, QWidget *parent = nullptr);

    void previous();
    void next();
    void today();
    void refresh();

    // The previous and next buttons, which the window moves to the leading side.
    QWidget *navigation() const { return m_navigation; }
    // Shows or hides both parts.
    void setShown(bool shown);
    // Where the window puts a page's own toolbar items (DashboardContext::setToolbarItems): first
    // in the row; null takes the current ones out, and the window deletes them.
    void setPageItems(QWidget *items);
    QWidget *pageItems() const { return m_pageItems; }
    // The width the shown controls and items take side by side, from their own sizes.
    int neededWidth() const;
    // What the busy mark adds to that while a load shows it (nothing while it shows).
    int busyRoom() const;

    // Compact: "Today" as wide as its text needs, without the spare width a button has beside
    // its text otherwise (for the smallest window under a large font).
    void setCompact(bool compact);
    bool isCompact() const;
    // The width compact saves.
    int compactSaving() const;

    // Follows the store: enabled states, the date, the mode, the tooltips.
    void sync();

    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QPushButton *todayButton() const { return m_today; }
    QDateEdit *dateField() const { return m_date; }
    QToolButton *modeButton(int index) const;
    QToolButton *refreshButton() const { return m_refresh; }
    QProgressBar *busyIndicator() const { return m_busy; }

    // "Previous / next week".
    static QString stepToolTip(const QString &modeRaw);

Q_SIGNALS:
    // The user asked for a refresh (after the store's reload started).
    void refreshed();

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshIcons();
    void dateEdited();

    ReportStore &m_store;
    QWidget *m_navigation;
    QToolButton *m_previous;
    QToolButton *m_next;
    QProgressBar *m_busy;
    QPushButton *m_today;
    QDateEdit *m_date;
    SegmentedControl *m_modes;
    QToolButton *m_refresh;
    QHBoxLayout *m_row;
    QPointer<QWidget> m_pageItems;
    bool m_syncing = false;
};

} // namespace pellmora
