#pragma once

#include "Analytics/Report.h"
#include "Core/Models.h"

#include <QList>

#include <array>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QToolButton;

namespace pellmora {

class Dot;
class TextLabel;

// The capture loop's state as the windows show it.
struct TrackingStatus {
    TrackingState state = TrackingState::tracking;
    std::optional<Timestamp> pausedUntil; // the distant future for a pause until resumed
    double todayTotal = 0;
    // Whether recorded time reaches the activity database, as the tray says it.
    SavingState saving = SavingState::saving;
    friend bool operator==(const TrackingStatus &, const TrackingStatus &) = default;
};

// What pausing and resuming do; the shell connects them to the model.
struct PauseActions {
    std::function<void(std::optional<double> seconds)> pause; // none: until resumed
    std::function<void()> resume;
};

// "Pause Tracking" with its durations while recording; a resume button while paused.
class PauseControl : public QWidget {
    Q_OBJECT
public:
    enum class Entry { minutes15, minutes30, hour1, untilTomorrow, untilResumed };
    static constexpr std::array<Entry, 5> entries { Entry::minutes15, Entry::minutes30, Entry::hour1,
                                                    Entry::untilTomorrow, Entry::untilResumed };

    PauseControl(PauseActions actions, bool iconsOnly, QWidget *parent = nullptr);
    void setStatus(const TrackingStatus &status);

    static QString title(Entry entry);
    // Seconds to pause for the entry chosen at `now`; none for "Until I resume". "Until
    // tomorrow" lasts to the next local midnight, also on days with a clock change.
    static std::optional<double> seconds(Entry entry, Timestamp now, const Calendar &calendar);
    // "Resume Tracking", or "Resume (paused until 14:30)" for a pause with an end.
    static QString resumeTitle(const std::optional<Timestamp> &pausedUntil);
    static QString helpText(TrackingState state);

    QToolButton *button() const { return m_button; }
    QMenu *menu() const { return m_menu; }
    // Chooses a menu entry as the user would.
    void choose(Entry entry);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The title on one line where it fits, else broken before its parenthesis: never cut.
    void fitTitle();

    PauseActions m_actions;
    bool m_iconsOnly;
    QString m_title;
    QToolButton *m_button;
    QMenu *m_menu;
    bool m_paused = false;
};

// State dot and text, today's total and the pause control on a card.
class TrackingStatusPanel : public QWidget {
    Q_OBJECT
public:
    TrackingStatusPanel(PauseActions actions, QWidget *parent = nullptr);
    void setStatus(const TrackingStatus &status);

    static QString stateText(TrackingState state);
    // The tray's light: green while recorded time is saved, red otherwise.
    static QColor stateColor(TrackingState state, SavingState saving, bool dark = false);
    // "Not being saved" and why, in place of the state while recorded time cannot be saved.
    static QString notSavedText();
    static QString notSavedReason(SavingState saving);

    TextLabel *stateLabel() const { return m_state; }
    TextLabel *reasonLabel() const { return m_reason; }
    TextLabel *totalLabel() const { return m_total; }
    PauseControl *pauseControl() const { return m_pause; }
    Dot *dot() const { return m_dot; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Dot *m_dot;
    TextLabel *m_state;
    TextLabel *m_reason;
    TextLabel *m_total;
    PauseControl *m_pause;
};

} // namespace pellmora
