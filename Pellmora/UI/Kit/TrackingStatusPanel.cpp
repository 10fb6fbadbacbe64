#include "UI/Kit/TrackingStatusPanel.h"

#include "Core/Fmt.h"
#include "Platform/LocaleDates.h"
#include "Tracking/ActivityMonitor.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Tray/MenuBarLabel.h"
#include "UI/Tray/TrayParts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellmora {

namespace {

// A pause that ends within a day of the far future has no end worth showing.
bool hasShownEnd(const std::optional<Timestamp> &until)
{
    return until && *until < ActivityMonitor::distantFuture() - 86400.0;
}

} // namespace

// --- PauseControl

PauseControl::PauseControl(PauseActions actions, bool iconsOnly, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_iconsOnly(iconsOnly)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new QToolButton(this);
    m_button->setAutoRaise(iconsOnly);
    m_button->setToolButtonStyle(iconsOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    m_button->setFont(Style::font(TextStyle::Callout));
    layout->addWidget(m_button, 0, Qt::AlignLeft);
    // The title breaks onto two lines rather than be cut, so the button may be narrower than it.
    if (!iconsOnly)
        m_button->setMinimumWidth(1);
    layout->addStretch(1);

    m_menu = new QMenu(this);
    for (Entry e : entries) {
        if (e == Entry::untilResumed)
            m_menu->addSeparator();
        m_menu->addAction(title(e), this, [this, e] { choose(e); });
    }
    connect(m_button, &QToolButton::clicked, this, [this] {
        if (m_paused && m_actions.resume)
            m_actions.resume();
    });
    setStatus({});
}

void PauseControl::choose(Entry entry)
{
    if (m_actions.pause)
        m_actions.pause(seconds(entry, Timestamp::now(), Calendar::current()));
}

void PauseControl::setStatus(const TrackingStatus &status)
{
    m_paused = status.state == TrackingState::paused;
    if (m_paused) {
        m_button->setMenu(nullptr);
        m_button->setPopupMode(QToolButton::DelayedPopup);
        m_title = resumeTitle(status.pausedUntil);
        Symbol::follow(m_button, QStringLiteral("play.fill"), Style::label, 16);
    } else {
        m_button->setMenu(m_menu);
        m_button->setPopupMode(QToolButton::InstantPopup);
        m_title = tr("Pause Tracking");
        Symbol::follow(m_button, QStringLiteral("pause.fill"), Style::label, 16);
    }
    m_button->setToolTip(helpText(status.state));
    m_button->setAccessibleName(m_title);
    fitTitle();
}

void PauseControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTitle();
}

void PauseControl::fitTitle()
{
    QString text = m_title;
    if (!m_iconsOnly) {
        const QFontMetrics metrics(m_button->font());
        // The button's own margins, icon and gap: its width beside that of its longest line.
        int longest = 0;
        for (const QString &line : m_button->text().split(QLatin1Char('\n')))
            longest = std::max(longest, metrics.horizontalAdvance(line));
        const int chrome = std::max(m_button->sizeHint().width() - longest, m_button->iconSize().width() + 4);
        const int room = contentsRect().width() - chrome;
        if (metrics.horizontalAdvance(m_title) > room) {
            // Before the parenthesis first, then between words wherever a line would not fit.
            QStringList lines;
            const qsizetype paren = m_title.indexOf(QStringLiteral(" ("));
            const QStringList parts = paren > 0 ? QStringList{m_title.left(paren), m_title.mid(paren + 1)} : QStringList{m_title};
            for (const QString &part : parts) {
                QString line;
                for (const QString &word : part.split(QLatin1Char(' '))) {
                    const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
                    if (!line.isEmpty() && metrics.horizontalAdvance(longer) > room) {
                        lines << line;
                        line = word;
                    } else {
                        line = longer;
                    }
                }
                lines << line;
            }
            text = lines.join(QLatin1Char('\n'));
        }
    }
    if (m_button->text() != text)
        m_button->setText(text);
}

QString PauseControl::title(Entry entry)
{
    switch (entry) {
    case Entry::minutes15: return tr("15 minutes");
    case Entry::minutes30: return tr("30 minutes");
    case Entry::hour1: return tr("1 hour");
    case Entry::untilTomorrow: return tr("Until tomorrow");
    case Entry::untilResumed: return tr("Until I resume");
    }
    return {};
}

std::optional<double> PauseControl::seconds(Entry entry, Timestamp now, const Calendar &calendar)
{
    switch (entry) {
    case Entry::minutes15: return 900.0;
    case Entry::minutes30: return 1800.0;
    case Entry::hour1: return 3600.0;
    case Entry::untilTomorrow: {
        // The end of today's local day, whatever its length.
        if (auto day = calendar.dateInterval(CalendarUnit::day, now))
            return day->end - now;
        return calendar.startOfDay(now) + 86400.0 - now;
    }
    case Entry::untilResumed: return std::nullopt;
    }
    return std::nullopt;
}

QString PauseControl::resumeTitle(const std::optional<Timestamp> &pausedUntil)
{
    if (!hasShownEnd(pausedUntil))
        return tr("Resume Tracking");
    const QString time = LocaleDates::shortTime(pausedUntil->toDateTime());
    return tr("Resume (paused until %1)").arg(time);
}

QString PauseControl::helpText(TrackingState state)
{
    return state == TrackingState::paused ? tr("Resume tracking") : tr("Pause tracking");
}

// --- TrackingStatusPanel

TrackingStatusPanel::TrackingStatusPanel(PauseActions actions, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto *top = TrayLayout::row(6);
    m_dot = new Dot(stateColor(TrackingState::tracking, SavingState::saving), 8, this);
    m_state = new TextLabel(QString(), Style::font(TextStyle::Callout, QFont::Medium), Tone::Primary, this);
    top->addWidget(m_dot, 0, Qt::AlignVCenter);
    top->addWidget(m_state, 1);
    layout->addLayout(top);
    m_reason = new TextLabel(QString(), Style::font(TextStyle::Caption), Tone::Secondary, this);
    m_reason->setWrap(true);
    m_reason->hide();
    layout->addWidget(m_reason);

    auto *today = TrayLayout::row(6);
    today->addWidget(new TextLabel(tr("Today"), Style::font(TextStyle::Callout), Tone::Secondary, this));
    today->addStretch(1);
    m_total = new TextLabel(QString(), Style::figures(Style::font(TextStyle::Callout, QFont::DemiBold)), Tone::Primary, this);
    today->addWidget(m_total);
    layout->addLayout(today);

    m_pause = new PauseControl(std::move(actions), false, this);
    m_pause->button()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_pause);
    setStatus({});
}

void TrackingStatusPanel::setStatus(const TrackingStatus &status)
{
    // Time that cannot be saved is not being recorded, whatever the capture loop sees: the tray
    // says the same, and the dot is the tray's light.
    const bool saving = status.saving == SavingState::saving;
    m_dot->setColor(stateColor(status.state, status.saving, Style::isDark(palette())));
    m_state->setText(saving ? stateText(status.state) : notSavedText());
    m_reason->setText(notSavedReason(status.saving));
    m_reason->setVisible(!saving);
    m_total->setText(Fmt::duration(status.todayTotal));
    m_pause->setStatus(status);
}

QString TrackingStatusPanel::stateText(TrackingState state)
{
    switch (state) {
    case TrackingState::tracking: return tr("Tracking");
    case TrackingState::idle: return tr("Idle");
    case TrackingState::away: return tr("Away (locked or asleep)");
    case TrackingState::paused: return tr("Paused");
    }
    return {};
}

QString TrackingStatusPanel::notSavedText()
{
    return tr("Not being saved");
}

QString TrackingStatusPanel::notSavedReason(SavingState saving)
{
    switch (saving) {
    case SavingState::saving: return {};
    case SavingState::failing: return tr("The activity database cannot be written.");
    case SavingState::damaged: return tr("The activity database is damaged.");
    }
    return {};
}

QColor TrackingStatusPanel::stateColor(TrackingState state, SavingState saving, bool dark)
{
    return MenuBarLabel::lightColor(state, saving, dark);
}

void TrackingStatusPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Style::paintCard(painter, QRectF(rect()), 10, palette());
}

} // namespace pellmora
