#include "UI/ResourceLog/SecondBySecondCard.h"

#include "Platform/SessionEvents.h"
#include "Storage/ResourceStore.h"
#include "UI/ResourceLog/ResourceLogCharts.h"
#include "UI/ResourceLog/ResourceLogTexts.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellmora {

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

    auto *pickerRow = new QWidget(content());
    pickerRow->setMaximumWidth(420);
    pickerRow->setAccessibleName(QStringLiteral("Window"));
    auto *row = new QHBoxLayout(pickerRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_picker = new QButtonGroup(this);
    m_picker->setExclusive(true);
    const auto &choices = windows();
    for (int i = 0; i < int(choices.size()); ++i) {
        auto *button = new QToolButton(pickerRow);
        button->setText(choices[size_t(i)].label);
        button->setAccessibleName(QStringLiteral("Window: ") + choices[size_t(i)].label);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setChecked(choices[size_t(i)].seconds == m_window);
        m_picker->addButton(button, i);
        row->addWidget(button);
    }
    connect(m_picker, &QButtonGroup::idClicked, this, [this](int id) { setWindow(windows().at(size_t(id)).seconds); });
    layout->addWidget(pickerRow);

    m_status = new TextLabel(QString(), Style::font(TextStyle::Callout), Tone::Secondary, content());
    m_status->setWrap(true);
    layout->addWidget(m_status);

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
        charts->addWidget(box);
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
            if (auto *b = m_picker->button(int(i)))
                b->setChecked(true);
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
        QMetaObject::invokeMethod(
            qApp,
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
    if (empty)
        return;
    for (int i = 0; i < 3; ++i)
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
