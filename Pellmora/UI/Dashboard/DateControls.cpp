#include "UI/Dashboard/DateControls.h"
#include "UI/Kit/PushButton.h"

#include "Analytics/ReportStore.h"
#include "UI/Kit/SegmentedControl.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

#include <algorithm>

namespace pellmora {

namespace {

QToolButton *iconButton(const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setAccessibleName(name);
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// "Today": the style gives a text button a floor of some 80 pixels; compact, it is its text's
// width with the style's own margins.
class DateControlsTodayButton : public PushButton {
public:
    using PushButton::PushButton;

    void setCompact(bool compact)
    {
        if (compact == m_compact)
            return;
        m_compact = compact;
        updateGeometry();
    }
    bool isCompact() const { return m_compact; }

    QSize sizeHint() const override
    {
        return m_compact ? compactSize() : PushButton::sizeHint();
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    int saving() const { return isHidden() ? 0 : PushButton::sizeHint().width() - compactSize().width(); }

private:
    QSize compactSize() const
    {
        const QSize full = PushButton::sizeHint();
        QStyleOptionButton option;
        initStyleOption(&option);
        const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
        const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
        const int width = fontMetrics().horizontalAdvance(text()) + 2 * (margin + frame) + 4;
        return QSize(std::min(full.width(), width), full.height());
    }

    bool m_compact = false;
};

QString capitalized(const QString &s)
{
    return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1);
}

} // namespace

DateControls::DateControls(ReportStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    auto *row = new QHBoxLayout(this);
    m_row = row;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    m_navigation = new QWidget(this); // the window moves it into its toolbar row
    auto *nav = new QHBoxLayout(m_navigation);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(2);
    m_previous = iconButton(tr("Previous"), m_navigation);
    m_next = iconButton(tr("Next"), m_navigation);
    nav->addWidget(m_previous);
    nav->addWidget(m_next);

    m_busy = new QProgressBar(this);
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 6);
    m_busy->setAccessibleName(tr("Loading"));
    row->addWidget(m_busy, 0, Qt::AlignVCenter);

    m_today = new DateControlsTodayButton(tr("Today"), this);
    m_today->setAutoDefault(false);
    row->addWidget(m_today);

    m_date = new QDateEdit(this);
    m_date->setCalendarPopup(true);
    m_date->setAccessibleName(tr("Date"));
    m_date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    row->addWidget(m_date);

    QStringList titles;
    for (RangeMode mode : allRangeModes)
        titles << capitalized(rawValue(mode));
    m_modes = new SegmentedControl(tr("Range"), titles, this);
    row->addWidget(m_modes);

    m_refresh = iconButton(tr("Refresh"), this);
    m_refresh->setToolTip(tr("Refresh"));
    row->addWidget(m_refresh);

    connect(m_previous, &QToolButton::clicked, this, &DateControls::previous);
    connect(m_next, &QToolButton::clicked, this, &DateControls::next);
    connect(m_today, &QPushButton::clicked, this, &DateControls::today);
    connect(m_refresh, &QToolButton::clicked, this, &DateControls::refresh);
    connect(m_modes, &SegmentedControl::picked, this, [this](int id) {
        if (!m_syncing)
            m_store.setMode(allRangeModes[size_t(id)]);
    });
    connect(m_date, &QDateEdit::dateChanged, this, [this] {
        if (!m_syncing)
            dateEdited();
    });
    for (auto signal : { &ReportStore::modeChanged, &ReportStore::anchorChanged, &ReportStore::reportChanged,
                         &ReportStore::isLoadingChanged })
        connect(&m_store, signal, this, &DateControls::sync);

    refreshIcons();
    sync();
}

QToolButton *DateControls::modeButton(int index) const
{
    return m_modes->segment(index);
}

QString DateControls::stepToolTip(const QString &modeRaw)
{
    return tr("Previous / next %1").arg(modeRaw);
}

void DateControls::setShown(bool shown)
{
    setVisible(shown);
    m_navigation->setVisible(shown);
}

void DateControls::setPageItems(QWidget *items)
{
    if (m_pageItems == items)
        return;
    if (m_pageItems) {
        m_row->removeWidget(m_pageItems);
        m_pageItems->hide();
    }
    m_pageItems = items;
    if (items) {
        items->setParent(this);
        m_row->insertWidget(0, items);
        items->show();
    }
}

int DateControls::neededWidth() const
{
    // Each part as wide as the row gives it: its size hint within its least and largest width
    // (the busy mark's hint is far wider than its fixed width).
    int width = 0, shown = 0;
    for (int i = 0; i < m_row->count(); ++i)
        if (QWidget *w = m_row->itemAt(i)->widget(); w && !w->isHidden()) {
            const int hint = std::clamp(w->sizeHint().width(), w->minimumWidth(), w->maximumWidth());
            width += (shown++ > 0 ? m_row->spacing() : 0) + hint;
        }
    return width;
}

int DateControls::busyRoom() const
{
    return m_busy->isHidden() ? m_busy->maximumWidth() + m_row->spacing() : 0;
}

void DateControls::setCompact(bool compact)
{
    static_cast<DateControlsTodayButton *>(m_today)->setCompact(compact);
}

int DateControls::compactSaving() const
{
    return static_cast<const DateControlsTodayButton *>(m_today)->saving();
}

bool DateControls::isCompact() const
{
    return static_cast<const DateControlsTodayButton *>(m_today)->isCompact();
}

void DateControls::previous()
{
    m_store.step(-1);
}

void DateControls::next()
{
    if (!m_store.isCurrent())
        m_store.step(1);
}

void DateControls::today()
{
    if (m_store.isCurrent() && m_store.mode() == RangeMode::day)
        return;
    m_store.setAnchor(m_store.currentTime());
}

void DateControls::refresh()
{
    m_store.reload();
    Q_EMIT refreshed();
}

void DateControls::dateEdited()
{
    const Calendar cal = m_store.currentCalendar();
    const QDateTime noon(m_date->date(), QTime(12, 0), cal.timeZone());
    Timestamp t = Timestamp::fromDateTime(noon);
    const Timestamp present = m_store.currentTime();
    if (t > present)
        t = present;
    m_store.setAnchor(t);
}

void DateControls::sync()
{
    m_syncing = true;
    const bool current = m_store.isCurrent();
    const QString tip = stepToolTip(rawValue(m_store.mode()));
    m_previous->setToolTip(tip);
    m_next->setToolTip(tip);
    m_next->setEnabled(!current);
    m_today->setEnabled(!(current && m_store.mode() == RangeMode::day));
    m_busy->setVisible(m_store.isLoading());
    const Calendar cal = m_store.currentCalendar();
    m_date->setMaximumDate(cal.local(m_store.currentTime()).date());
    m_date->setDate(cal.local(m_store.anchor()).date());
    for (int i = 0; i < int(allRangeModes.size()); ++i)
        if (allRangeModes[size_t(i)] == m_store.mode())
            m_modes->setSelected(i);
    m_syncing = false;
}

void DateControls::refreshIcons()
{
    const QColor c = Style::label(palette());
    m_previous->setIcon(Symbol::icon(QStringLiteral("chevron.left"), c, 16));
    m_next->setIcon(Symbol::icon(QStringLiteral("chevron.right"), c, 16));
    m_refresh->setIcon(Symbol::icon(QStringLiteral("arrow.clockwise"), c, 16));
}

void DateControls::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    QWidget::changeEvent(event);
}

} // namespace pellmora
