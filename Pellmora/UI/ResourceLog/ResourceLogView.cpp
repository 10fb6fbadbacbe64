#include "UI/ResourceLog/ResourceLogView.h"
#include "UI/Kit/PushButton.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "Storage/ResourceStore.h"
#include "UI/Kit/BusyIndicator.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/FocusRing.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Performance/PerformanceServices.h"
#include "UI/ResourceLog/AppsCard.h"
#include "UI/ResourceLog/EventList.h"
#include "UI/ResourceLog/OptimizationImpactCard.h"
#include "UI/ResourceLog/ResourceLogCards.h"
#include "UI/ResourceLog/ResourceLogCharts.h"
#include "UI/ResourceLog/ResourceLogExport.h"
#include "UI/ResourceLog/ResourceLogTiles.h"
#include "UI/ResourceLog/SecondBySecondCard.h"
#include "UI/ResourceLog/SpeedChartsCard.h"
#include "UI/ResourceLog/WorstMomentsCard.h"
#include "UI/ResourceLog/YourDayCard.h"

#include <QApplication>
#include <QCursor>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellmora {

using namespace ResourceLogTexts;

namespace {

QVBoxLayout *vbox(QWidget *w, int spacing)
{
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// The scrolling page's column. Its least height would be the one at its least width, where
// wrapped notes take the most lines: the scroll area would make it that tall at any width, and a
// blank stretch would follow the last card. It asks for no height of its own, so the scroll area
// makes it as tall as its layout needs at the width it gives it (or the view's height).
class ResourceLogColumn final : public QWidget {
public:
    QSize minimumSizeHint() const override
    {
        const QSize least = QWidget::minimumSizeHint();
        if (!layout() || !layout()->hasHeightForWidth())
            return least;
        return {least.width(), 0};
    }
};

} // namespace

ResourceLogView::ResourceLogView(Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_env(std::move(environment))
{
    if (!m_env.store)
        m_env.store = [] { return ResourceStore::shared(); };
    if (!m_env.storePath)
        m_env.storePath = [] { return ResourceStore::defaultPath(); };
    if (!m_env.settings)
        m_env.settings = &Settings::shared();
    if (!m_env.now)
        m_env.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_env.pool)
        m_env.pool = QThreadPool::globalInstance();
    if (!m_env.cores)
        m_env.cores = [] { return CoreCounts::thisComputer(); };

    auto *outer = vbox(this, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);
    m_column = new ResourceLogColumn;
    m_column->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    m_scroll->setWidget(m_column);
    showFocusRing(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ResourceLogView::dropRoomBelowOutOfView);

    // The toolbar's two items: "Exporting…" while the whole log is written, and the Export menu.
    // At the top of the page until the window puts them in its toolbar.
    auto *toolbar = new QWidget(m_column);
    m_toolbarItems = toolbar;
    toolbar->setObjectName(QStringLiteral("toolbar"));
    auto *toolRow = new QHBoxLayout(toolbar);
    toolRow->setContentsMargins(0, 0, 0, 0);
    toolRow->setSpacing(8);
    toolRow->addStretch(1);
    m_exporting = new QWidget(toolbar);
    auto *busyRow = new QHBoxLayout(m_exporting);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->setSpacing(6);
    busyRow->addWidget(new BusyIndicator(14, m_exporting));
    busyRow->addWidget(new TextLabel(QStringLiteral("Exporting\u2026"), Style::font(TextStyle::Callout), Tone::Secondary, m_exporting));
    m_exporting->hide();
    toolRow->addWidget(m_exporting);
    m_export = new ResourceLogExport({m_env.store, m_env.pool, m_env.now, m_env.alert, m_env.reveal, m_env.activity}, this);
    m_export->button()->setParent(toolbar);
    toolRow->addWidget(m_export->button());
    connect(m_export, &ResourceLogExport::exportingChanged, m_exporting, &QWidget::setVisible);
    column->addWidget(toolbar);
    // Writes that fail (a full disk) leave the page showing older rows: say so.
    m_notSaving = new TextLabel(QStringLiteral("The resource log is not being saved: writing to its file fails "
                                               "(see the system log). It records again once it can write."),
        Style::font(TextStyle::Callout), Tone::Secondary, m_column);
    m_notSaving->setWrap(true);
    m_notSaving->hide();
    column->addWidget(m_notSaving);

    // The notice of a missing store or an empty range.
    m_notice = new CardFrame(12, m_column);
    auto *noticeCol = new QVBoxLayout(m_notice);
    noticeCol->setContentsMargins(16, 16, 16, 16);
    noticeCol->setSpacing(4);
    m_noticeTitle = new TextLabel(QString(), Style::font(TextStyle::Headline), Tone::Primary, m_notice);
    m_noticeMessage = new TextLabel(QString(), Style::font(TextStyle::Body), Tone::Secondary, m_notice);
    m_noticeMessage->setWrap(true);
    noticeCol->addWidget(m_noticeTitle);
    noticeCol->addWidget(m_noticeMessage);
    column->addWidget(m_notice);
    m_emptySettings = new PushButton(QStringLiteral("Open Settings\u2026"), m_column);
    m_emptySettings->setAccessibleName(m_emptySettings->text());
    connect(m_emptySettings, &QPushButton::clicked, this, &ResourceLogView::openOptimizationSettings);
    column->addWidget(m_emptySettings, 0, Qt::AlignLeft);

    m_spinner = new QWidget(m_column);
    m_spinner->setMinimumHeight(300);
    auto *spinLayout = new QHBoxLayout(m_spinner);
    spinLayout->addWidget(new BusyIndicator(28, m_spinner), 0, Qt::AlignCenter);
    m_spinner->setAccessibleName(QStringLiteral("Loading"));
    column->addWidget(m_spinner);

    // The full page, built once; new data updates it in place.
    m_full = new QWidget(m_column);
    auto *full = vbox(m_full, 16);
    column->addWidget(m_full);
    column->addStretch(1);

    m_summary = new TileRow(m_full);
    m_summary->setObjectName(QStringLiteral("summaryTiles"));
    full->addWidget(m_summary);

    m_impact = new OptimizationImpactCard([this] { openOptimizationSettings(); }, m_full);
    m_impact->setObjectName(QStringLiteral("impact"));
    full->addWidget(m_impact);

    m_behaviour = new TileRow(m_full);
    m_behaviour->setObjectName(QStringLiteral("behaviourTiles"));
    full->addWidget(m_behaviour);

    m_yourDay = new YourDayCard(m_full);
    m_yourDay->setObjectName(QStringLiteral("yourDay"));
    full->addWidget(m_yourDay);

    m_memoryCard = new MemoryChartCard(m_full);
    m_memoryCard->setObjectName(QStringLiteral("memory"));
    full->addWidget(m_memoryCard);

    m_cpuRow = new QWidget(m_full);
    m_cpuRow->setObjectName(QStringLiteral("cpuRow"));
    {
        auto *row = new QHBoxLayout(m_cpuRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        m_cpuCard = new CpuCard(m_env.cores(), m_cpuRow);
        m_holdersCard = new HoldersCard(m_cpuRow);
        row->addWidget(m_cpuCard, 1, Qt::AlignTop);
        row->addWidget(m_holdersCard, 1, Qt::AlignTop);
    }
    full->addWidget(m_cpuRow);

    m_speedCard = new SpeedChartsCard(m_full);
    m_speedCard->setObjectName(QStringLiteral("speed"));
    full->addWidget(m_speedCard);

    m_seconds = new SecondBySecondCard({m_env.store, m_env.now, m_env.pool, m_env.session}, m_full);
    m_seconds->setObjectName(QStringLiteral("seconds"));
    full->addWidget(m_seconds);

    m_moments = new WorstMomentsCard(m_full);
    m_moments->setObjectName(QStringLiteral("moments"));
    full->addWidget(m_moments);

    auto listCard = [&](EventList list, const char *name) {
        auto *panel = new EventListPanel(initialRows(list));
        panel->view()->setAccessibleName(listTitle(list));
        m_lists << panel;
        auto *card = new Card(listTitle(list), listSymbol(list), panel, nullptr, m_full);
        card->setObjectName(QString::fromLatin1(name));
        return card;
    };
    m_slowdowns = listCard(EventList::slowdowns, "slowdowns");
    full->addWidget(m_slowdowns);

    m_appsCard = new AppsCard(m_full);
    m_appsCard->setObjectName(QStringLiteral("apps"));
    full->addWidget(m_appsCard);

    m_optimizerLog = listCard(EventList::optimizer, "optimizerLog");
    full->addWidget(m_optimizerLog);
    m_dayLog = listCard(EventList::day, "dayLog");
    full->addWidget(m_dayLog);
    updateEventEmptyTexts();
    connect(m_env.settings, &Settings::changed, this, [this](const QString &key) {
        if (key == QLatin1String(SettingsKey::optimizerEnabled))
            updateEventEmptyTexts();
    });

    m_refresh.setInterval(m_env.refreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &ResourceLogView::tick);

    refresh();
}

ResourceLogView::~ResourceLogView()
{
    // Taken into the window's toolbar, they are not among the page's children.
    delete m_toolbarItems;
}

QWidget *ResourceLogView::takeToolbarItems()
{
    if (m_toolbarItems && m_toolbarItems->parentWidget() == m_column) {
        m_column->layout()->removeWidget(m_toolbarItems);
        m_toolbarItems->setParent(nullptr);
    }
    return m_toolbarItems;
}

void ResourceLogView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startRefresh();
}

void ResourceLogView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refresh.stop();
}

void ResourceLogView::startRefresh()
{
    if (isVisible() && m_range.start.isValid() && followsNow(m_range, m_env.now()))
        m_refresh.start();
    else
        m_refresh.stop();
}

void ResourceLogView::tick()
{
    // A range the present has left behind no longer grows.
    if (!followsNow(m_range, m_env.now())) {
        m_refresh.stop();
        return;
    }
    // A load still running answers for this tick too.
    if (m_pending == 0)
        load();
}

void ResourceLogView::setRange(const ResourceRange &range, const QString &title)
{
    m_title = title;
    m_export->setRange(range, title);
    if (range.start == m_range.start && range.end == m_range.end)
        return;
    m_range = range;
    m_seconds->setRange(range);
    load();
    startRefresh();
}

void ResourceLogView::reload()
{
    load();
}

void ResourceLogView::load()
{
    ResourceStore *store = m_env.store();
    if (!store) {
        refresh();
        return;
    }
    const quint64 generation = ++m_generation;
    ++m_pending;
    const ResourceRange range = m_range;
    QPointer<ResourceLogView> self(this);
    m_env.pool->start([store, range, generation, self] {
        LogData data = ResourceLog::load(*store, range);
        // Not qApp: a worker can finish while the application is being destroyed, when its cast
        // to QApplication no longer holds.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, data = std::move(data)]() mutable {
                if (self)
                    self->apply(generation, std::move(data));
            },
            Qt::QueuedConnection);
    });
    // A reload keeps the sections on screen; only the first load shows the spinner.
    if (!m_data)
        refresh();
}

void ResourceLogView::apply(quint64 generation, LogData data)
{
    --m_pending;
    // The data of a range the user has already left never replaces the current range's.
    if (generation != m_generation)
        return;
    // A reload that found nothing new leaves every section as it is (nothing new may also mean
    // that writes fail, which the note says).
    if (m_data && *m_data == data && !data.series.empty()) {
        updateSavingNote();
        Q_EMIT loaded();
        return;
    }
    // New rows must not move what the user is reading or about to click.
    const bool reloading = m_data.has_value() && state() == State::full && isVisible();
    const ViewAnchor anchor = reloading ? anchorInView() : ViewAnchor{};
    m_data = std::move(data);
    refresh();
    if (reloading)
        keepInPlace(anchor);
    Q_EMIT loaded();
}

ResourceLogView::ViewAnchor ResourceLogView::anchorInView() const
{
    QWidget *viewport = m_scroll->viewport();
    QPoint at = viewport->mapFromGlobal(QCursor::pos());
    if (!viewport->rect().contains(at))
        at = QPoint(viewport->width() / 2, 1);
    ViewAnchor anchor;
    const QPoint inColumn = m_column->mapFrom(viewport, at);
    QWidget *hit = m_column->childAt(inColumn);
    if (!hit)
        return anchor;
    for (EventListPanel *list : m_lists) {
        QWidget *rows = list->view()->viewport();
        if (hit != rows && !rows->isAncestorOf(hit))
            continue;
        const QModelIndex index = list->view()->indexAt(rows->mapFrom(viewport, at));
        if (index.isValid() && size_t(index.row()) < list->model()->events().size()) {
            anchor.list = list;
            anchor.eventId = list->model()->events()[size_t(index.row())].id;
        }
        break;
    }
    // The section the point lies in: sections live as long as the page, the widgets inside
    // some of them are built again.
    QWidget *section = hit;
    while (section->parentWidget() && section->parentWidget() != m_full && section->parentWidget() != m_column)
        section = section->parentWidget();
    anchor.widget = section;
    anchor.y = anchorY(anchor).value_or(0);
    return anchor;
}

std::optional<int> ResourceLogView::anchorY(const ViewAnchor &anchor) const
{
    QWidget *viewport = m_scroll->viewport();
    if (anchor.list) {
        const auto &events = anchor.list->model()->events();
        const auto it = std::find_if(events.begin(), events.end(),
                                     [&](const ResourceEvent &e) { return e.id == anchor.eventId; });
        const int row = int(it - events.begin());
        if (it != events.end() && row < anchor.list->model()->rowCount()) {
            QListView *view = anchor.list->view();
            const QRect rect = view->visualRect(anchor.list->model()->index(row));
            return view->viewport()->mapTo(viewport, rect.topLeft()).y();
        }
    }
    if (anchor.widget && anchor.widget->isVisible())
        return anchor.widget->mapTo(viewport, QPoint()).y();
    return std::nullopt;
}

void ResourceLogView::keepInPlace(const ViewAnchor &anchor)
{
    if (!anchor.widget && !anchor.list)
        return;
    // Lay the page out now, so the anchor's new place is known before anything is painted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const auto y = anchorY(anchor);
    if (!y || *y == anchor.y)
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int target = bar->value() + (*y - anchor.y);
    // The page ends at its last card, so rows pushed down near its end have no room to move into:
    // the page gets that much more below its last card until the user scrolls it out of view.
    if (target > bar->maximum())
        m_column->setMinimumHeight(m_column->height() + target - bar->maximum());
    bar->setValue(target);
}

bool ResourceLogView::eventFilter(QObject *watched, QEvent *event)
{
    // At another size the page reflows: it ends at its last card again.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_column->minimumHeight() > 0)
        m_column->setMinimumHeight(0);
    return QWidget::eventFilter(watched, event);
}

void ResourceLogView::dropRoomBelowOutOfView()
{
    if (m_column->minimumHeight() == 0)
        return;
    const int content = m_column->layout()->hasHeightForWidth() ? m_column->heightForWidth(m_column->width())
                                                                : m_column->layout()->minimumSize().height();
    QWidget *viewport = m_scroll->viewport();
    if (m_scroll->verticalScrollBar()->value() + viewport->height() <= content)
        m_column->setMinimumHeight(0);
}

void ResourceLogView::updateSavingNote()
{
    ResourceStore *store = m_env.store();
    m_notSaving->setVisible(store && !store->isSaving());
}

ResourceLogView::State ResourceLogView::state() const
{
    if (!m_env.store())
        return State::missingStore;
    if (!m_data)
        return State::loading;
    if (m_data->series.empty())
        return State::empty;
    return State::full;
}

void ResourceLogView::refresh()
{
    const State s = state();
    const bool logOn = m_env.settings->boolean(QString::fromLatin1(SettingsKey::resourceLogEnabled));
    m_notice->setVisible(s == State::missingStore || s == State::empty);
    updateSavingNote();
    m_emptySettings->setVisible(s == State::empty && !logOn);
    m_spinner->setVisible(s == State::loading);
    m_full->setVisible(s == State::full);
    switch (s) {
    case State::missingStore: {
        m_noticeTitle->setText(QStringLiteral("The resource log couldn't be opened"));
        // A read-only or damaged file turns the log off for the run: say why.
        const QString reason = ResourceStore::sharedUnavailableReason();
        m_noticeMessage->setText(reason.isEmpty()
                ? QStringLiteral("Its file at ") + m_env.storePath() + QStringLiteral(" isn't readable.")
                : QStringLiteral("Its file at %1 can't be used (%2), so nothing is being logged until Pellmora "
                                 "starts again with a file it can write.")
                      .arg(m_env.storePath(), reason));
        break;
    }
    case State::empty:
        if (logOn) {
            m_noticeTitle->setText(QStringLiteral("Nothing logged in this range yet"));
            m_noticeMessage->setText(QStringLiteral("The log writes a row every minute. Come back in a few minutes, or "
                                                    "pick a range after it was switched on."));
        } else {
            m_noticeTitle->setText(QStringLiteral("The resource log is off"));
            m_noticeMessage->setText(QStringLiteral("Switch it on in Settings \u203A Optimization to record which apps "
                                                    "use your memory and CPU through the day."));
        }
        break;
    case State::loading:
        break;
    case State::full:
        showData(*m_data);
        break;
    }
}

void ResourceLogView::showData(const LogData &data)
{
    m_summary->setTiles(ResourceLogTexts::summaryTiles(data));
    m_impact->setGroups(data.configs);
    const auto behaviour = ResourceLogTexts::behaviourTiles(data);
    m_behaviour->setVisible(!behaviour.empty());
    if (!behaviour.empty())
        m_behaviour->setTiles(behaviour);

    const bool day = hasDayTime(data.hours);
    m_yourDay->setVisible(day);
    if (day)
        m_yourDay->setHours(data.hours);

    m_memoryCard->setSeries(data.series, ResourceLogCharts::ramBytes());
    m_cpuCard->setSeries(data.series);
    m_holdersCard->setPoints(data.memorySeries);

    const bool speeds = hasSpeeds(data.series);
    m_speedCard->setVisible(speeds);
    if (speeds)
        m_speedCard->setSeries(data.series);

    m_moments->setMoments(data.stalls, data.ssdMoments, data.ramMoments, data.frontNames);
    m_moments->setVisible(!m_moments->groupTitles().isEmpty());

    m_appsCard->setSummaries(data.summaries);

    for (int l = 0; l < 3; ++l)
        m_lists[l]->setEvents(filtered(data.events, EventList(l)));
}

void ResourceLogView::updateEventEmptyTexts()
{
    const bool optimizerOn = m_env.settings->boolean(QString::fromLatin1(SettingsKey::optimizerEnabled));
    for (int l = 0; l < m_lists.size(); ++l)
        m_lists[l]->setEmptyText(emptyText(EventList(l), optimizerOn));
}

LogTableView *ResourceLogView::appsTable() const
{
    return m_appsCard->table();
}

EventListPanel *ResourceLogView::eventList(int list) const
{
    return m_lists.value(list);
}

QWidget *ResourceLogView::section(const QString &name) const
{
    return m_full->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
}

void ResourceLogView::openOptimizationSettings()
{
    m_env.settings->setValue(QString::fromLatin1(SettingsKey::settingsTab), QStringLiteral("optimization"));
    if (QWidget *top = window()) {
        top->raise();
        top->activateWindow();
    }
    if (m_env.openSettings)
        m_env.openSettings();
}

} // namespace pellmora
