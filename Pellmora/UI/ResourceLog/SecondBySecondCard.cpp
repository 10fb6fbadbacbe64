#include "UI/ResourceLog/SecondBySecondCard.h"

#include "Platform/SessionEvents.h"
#include "Storage/ResourceStore.h"
#include "UI/ResourceLog/ResourceLogCharts.h"
#include "Platform/LocaleDates.h"
#include "UI/Charts/MarkChart.h"
#include "UI/ResourceLog/ResourceLogTexts.h"
#include "UI/Kit/SegmentedControl.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

namespace pellmora {

namespace ResourceLogTexts {

const char *const kSecondsEmpty =
    "No second-by-second readings in this window. They're recorded while \"Check how often\" in Settings "
    "\u203A Optimization is set to a pace and the computer is awake.";

const std::vector<Window> &windows()
{
    static const std::vector<Window> list {
        {QStringLiteral("15 minutes"), 900},
        {QStringLiteral("1 hour"), 3600},
        {QStringLiteral("6 hours"), 21600},
        {QStringLiteral("24 hours"), 86400},
    };
    return list;
}

int64_t bucketSize(double window)
{
    return std::max<int64_t>(1, int64_t(window / 600));
}

QString caption(double window)
{
    const int64_t size = bucketSize(window);
    if (size == 1)
        return QStringLiteral("Every reading.");
    return QStringLiteral("Each point is the average of %1 seconds; faint areas show the worst second within it.").arg(size);
}

ResourceRange shownWindow(const ResourceRange &range, double window, const QDateTime &now)
{
    const QDateTime end = std::min(range.end, now);
    return {end.addMSecs(-qint64(window * 1000)), end};
}

bool followsNow(const ResourceRange &range, const QDateTime &now)
{
    return range.end >= now.addSecs(-60);
}

QString secondsNote(const QDateTime &end)
{
    return QStringLiteral("The computer's readings with nothing averaged away, for the window you pick, ending at %1. "
                          "Use it to see exactly what happened around a hang: did CPU spike, did RAM or the SSD get "
                          "flooded, did memory have to be read back. The log keeps this detail for the number of days "
                          "set in Settings \u203A Optimization.")
        .arg(LocaleDates::shortTime(end));
}

} // namespace ResourceLogTexts

using namespace ResourceLogTexts;

namespace {

const char *const kTitles[] = {"CPU, % of all cores", "RAM speed, GB/s", "SSD speed, MB/s (read and written)",
                               "Stalls, seconds the computer froze"};

} // namespace

SecondBySecondCard::SecondBySecondCard(Environment environment, QWidget *parent)
    : Card(QStringLiteral("Second by second"), QStringLiteral("waveform.path.ecg"), new QWidget, nullptr, parent)
    , m_env(std::move(environment))
    , m_window(kDefaultWindow)
{
    if (!m_env.now)
        m_env.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_env.pool)
        m_env.pool = QThreadPool::globalInstance();
    if (!m_env.store)
        m_env.store = [] { return ResourceStore::shared(); };

    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_note = new ChartNote(QString(), content());
    layout->addWidget(m_note);

    QStringList titles;
    int chosen = -1;
    const auto &choices = windows();
    for (int i = 0; i < int(choices.size()); ++i) {
        titles << choices[size_t(i)].label;
        if (choices[size_t(i)].seconds == m_window)
            chosen = i;
    }
    m_picker = new SegmentedControl(QStringLiteral("Window"), titles, content());
    m_picker->setSelected(chosen);
    connect(m_picker, &SegmentedControl::picked, this, [this](int index) { setWindow(windows().at(size_t(index)).seconds); });
    // As wide as its titles need in the user's font, at the card's leading edge.
    layout->addWidget(m_picker, 0, Qt::AlignLeft);

    m_status = new TextLabel(QString(), Style::font(TextStyle::Callout), Tone::Secondary, content());
    m_status->setWrap(true);
    layout->addWidget(m_status);

    m_absent = new TextLabel(QString(), Style::font(TextStyle::Callout), Tone::Secondary, content());
    m_absent->setWrap(true);
    m_absent->hide();
    layout->addWidget(m_absent);

    // The charts stand one above another and share one plot rectangle, so a moment lines up.
    m_group = new MarkChartGroup(this);
    m_chartsBox = new QWidget(content());
    auto *charts = new QVBoxLayout(m_chartsBox);
    charts->setContentsMargins(0, 0, 0, 0);
    charts->setSpacing(12);
    for (int i = 0; i < 4; ++i) {
        auto *box = new QWidget(m_chartsBox);
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        col->addWidget(new TextLabel(QString::fromUtf8(kTitles[i]), Style::font(TextStyle::Caption, QFont::DemiBold),
                                     Tone::Primary, box));
        MarkChart *chart = ResourceLogCharts::make(box);
        col->addWidget(chart);
        m_charts << chart;
        m_group->add(chart);
        charts->addWidget(box);
        if (i == 1)
            m_ramBox = box;
        if (i == 3)
            m_stallsBox = box;
    }
    layout->addWidget(m_chartsBox);

    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &SecondBySecondCard::tick);
    if (m_env.session)
        connect(m_env.session, &SessionEvents::didWake, this, [this] {
            // The timer's clock stood still while asleep: catch up at once.
            if (m_timer.isActive())
                tick();
        });
    refreshView();
}

SecondBySecondCard::~SecondBySecondCard() = default;

ResourceRange SecondBySecondCard::shownWindow() const
{
    return ResourceLogTexts::shownWindow(m_range, m_window, m_env.now());
}

void SecondBySecondCard::setRange(const ResourceRange &range)
{
    if (range.start == m_range.start && range.end == m_range.end)
        return;
    m_range = range;
    load();
    if (isVisible())
        startLoop();
}

void SecondBySecondCard::setWindow(double seconds)
{
    m_window = seconds;
    const auto &choices = windows();
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].seconds == seconds)
            m_picker->setSelected(int(i));
    // The caption and the axis follow at once; the points when the new load is in.
    refreshView();
    load();
    startLoop();
}

void SecondBySecondCard::startLoop()
{
    if (followsNow(m_range, m_env.now()))
        m_timer.start();
    else
        m_timer.stop();
}

void SecondBySecondCard::tick()
{
    if (!followsNow(m_range, m_env.now())) {
        m_timer.stop();
        return;
    }
    load();
}

void SecondBySecondCard::load()
{
    ResourceStore *store = m_range.start.isValid() ? m_env.store() : nullptr;
    if (!store)
        return;
    const quint64 generation = ++m_generation;
    const ResourceRange window = shownWindow();
    const int64_t bucket = bucketSize(m_window);
    QPointer<SecondBySecondCard> self(this);
    m_env.pool->start([store, window, bucket, generation, self] {
        std::vector<SecondBucket> buckets = store->secondsSeries(window, bucket);
        // Not qApp: a worker can finish while the application is being destroyed, when its cast
        // to QApplication no longer holds.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, buckets = std::move(buckets)]() mutable {
                if (self)
                    self->apply(generation, std::move(buckets));
            },
            Qt::QueuedConnection);
    });
}

void SecondBySecondCard::apply(quint64 generation, std::vector<SecondBucket> buckets)
{
    // A load for an older window or range never replaces a newer one's points.
    if (generation != m_generation)
        return;
    m_buckets = std::move(buckets);
    m_loaded = true;
    refreshView();
    Q_EMIT loadFinished();
}

void SecondBySecondCard::refreshView()
{
    const ResourceRange window = shownWindow();
    m_note->textLabel()->setText(secondsNote(window.end.isValid() ? window.end : m_env.now()));
    const bool empty = m_buckets.empty();
    m_status->setText(empty ? (m_loaded ? QString::fromUtf8(kSecondsEmpty) : QStringLiteral("Loading\u2026"))
                            : caption(m_window));
    if (empty) {
        m_status->setFont(Style::font(TextStyle::Callout));
    } else {
        m_status->setFont(Style::font(TextStyle::Caption2));
    }
    m_chartsBox->setVisible(!empty);
    const bool ram = !empty && showsRAM();
    m_absent->setText(!empty && !ram ? noRAMSpeed() : QString());
    m_absent->setVisible(!m_absent->text().isEmpty());
    if (empty)
        return;
    m_ramBox->setVisible(ram);
    for (int i = 0; i < 3; ++i)
        if (i != 1 || ram)
            m_charts[i]->setSpec(ResourceLogCharts::seconds(i, m_buckets, window, m_window));
    const bool stalls = ResourceLogCharts::hasStalls(m_buckets);
    m_stallsBox->setVisible(stalls);
    if (stalls)
        m_charts[3]->setSpec(ResourceLogCharts::stalls(m_buckets, window, m_window));
}

QString SecondBySecondCard::noteText() const
{
    return m_note->textLabel()->text();
}

QString SecondBySecondCard::statusText() const
{
    return m_status->text();
}

bool SecondBySecondCard::showsRAM() const
{
    return std::any_of(m_buckets.begin(), m_buckets.end(), [](const SecondBucket &b) { return b.ramPeak > 0; });
}

QString SecondBySecondCard::absentNote() const
{
    return m_absent->text();
}

QList<QAbstractButton *> SecondBySecondCard::windowButtons() const
{
    QList<QAbstractButton *> buttons;
    for (int i = 0; i < m_picker->count(); ++i)
        buttons << m_picker->segment(i);
    return buttons;
}

bool SecondBySecondCard::showsStalls() const
{
    return !m_buckets.empty() && ResourceLogCharts::hasStalls(m_buckets);
}

void SecondBySecondCard::showEvent(QShowEvent *event)
{
    Card::showEvent(event);
    if (m_generation == 0)
        load();
    startLoop();
}

void SecondBySecondCard::hideEvent(QHideEvent *event)
{
    Card::hideEvent(event);
    m_timer.stop();
}

} // namespace pellmora
