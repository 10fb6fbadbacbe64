#include "UI/Dashboard/DashboardView.h"

#include "Analytics/ReportStore.h"
#include "Core/Bytes.h"
#include "Core/Categorizer.h"
#include "Core/Settings.h"
#include "Platform/Memory.h"
#include "Platform/Settings.h"
#include "Platform/WindowForward.h"
#include "System/KernelStats.h"
#include "System/ThisComputer.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsVisibility.h"
#include "UI/Kit/ScreenFit.h"
#include "UI/Dashboard/DashboardSidebar.h"
#include "UI/Dashboard/DateControls.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Kit/ToolbarSearch.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QThreadPool>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

namespace {

// The sidebar's backdrop: a shade apart from the detail column.
class SidebarPane : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), DashboardSidebarDelegate::backdrop(palette()));
        p.fillRect(QRect(width() - 1, 0, 1, height()), Style::primary(palette(), 0.10));
    }
};

class DetailPane : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Style::windowBackground(palette()));
    }
};

} // namespace

DashboardView::DashboardView(Host host, QWidget *parent)
    : QMainWindow(parent)
    , m_host(std::move(host))
    , m_store(*m_host.store)
    , m_settings(m_host.settings ? *m_host.settings : Settings::shared())
{
    setObjectName(QStringLiteral("dashboard"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // The task bar's icon, also for a copy run from the build tree (no desktop entry to name it).
    if (QGuiApplication::windowIcon().isNull())
        setWindowIcon(AppIconView::ownIcon());
    resize(kDefaultWidth, kDefaultHeight);

    m_context.store = &m_store;
    m_context.settings = &m_settings;
    m_context.categorizer = m_host.categorizer ? m_host.categorizer : &Categorizer::shared();
    m_context.navigate = [this](DashboardSection s) {
        // The calling page is deleted after its own event, not under it.
        QTimer::singleShot(0, this, [this, s] { setSection(s); });
    };
    m_context.openSettings = m_host.openSettings;
    m_context.now = [this] { return m_store.currentTime(); };

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    setCentralWidget(m_splitter);

    // Sidebar: sections, then the status panel and credit line pinned below.
    auto *sidebarPane = new SidebarPane;
    sidebarPane->setMinimumWidth(kSidebarMinimum);
    sidebarPane->setMaximumWidth(kSidebarMaximum);
    auto *sideLayout = new QVBoxLayout(sidebarPane);
    sideLayout->setContentsMargins(0, 10, 0, 0);
    sideLayout->setSpacing(0);
    m_sidebar = new DashboardSidebar(sidebarPane);
    sideLayout->addWidget(m_sidebar, 1);
    auto *pinned = new QWidget(sidebarPane);
    auto *pinnedLayout = new QVBoxLayout(pinned);
    pinnedLayout->setContentsMargins(10, 10, 10, 10);
    pinnedLayout->setSpacing(8);
    m_status = new TrackingStatusPanel(m_host.pause, pinned);
    m_credit = new CreditLine(pinned);
    pinnedLayout->addWidget(m_status);
    pinnedLayout->addWidget(m_credit, 0, Qt::AlignHCenter);
    sideLayout->addWidget(pinned, 0);
    m_splitter->addWidget(sidebarPane);

    // Detail: toolbar row, banner, page.
    auto *detail = new DetailPane;
    auto *detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);

    auto *toolbar = m_toolbar = new QWidget(detail);
    toolbar->setObjectName(QStringLiteral("dashboardToolbar"));
    toolbar->installEventFilter(this);
    auto *toolRow = new QHBoxLayout(toolbar);
    toolRow->setContentsMargins(12, 8, 12, 8);
    toolRow->setSpacing(10);
    m_dateControls = new DateControls(m_store, toolbar);
    m_context.setToolbarItems = [this](QWidget *items) {
        m_dateControls->setPageItems(items);
        // The toolbar's row learns of the new width at once, not a pass of the event loop later
        // (a window shown right after would lay it out with the old one).
        m_dateControls->updateGeometry();
        m_pageToolbarItems = items;
        fitToolbar();
    };
    m_context.onRefresh = [this](QObject *receiver, std::function<void()> action) {
        connect(m_dateControls, &DateControls::refreshed, receiver, std::move(action));
    };
    toolRow->addWidget(m_dateControls->navigation());
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_titleLabel = new TextLabel(QString(), Style::font(TextStyle::Headline), Tone::Primary, toolbar);
    m_subtitleLabel = new TextLabel(QString(), Style::font(TextStyle::Caption), Tone::Secondary, toolbar);
    titles->addWidget(m_titleLabel);
    titles->addWidget(m_subtitleLabel);
    toolRow->addLayout(titles, 1);
    toolRow->addWidget(m_dateControls, 0);
    detailLayout->addWidget(toolbar);
    auto *rule = new Divider(detail);
    detailLayout->addWidget(rule);

    // The damage first: it says the figures below may be short, whatever a permission adds.
    m_damagedBanner = new DamagedHistoryBanner(m_host.showActivityFile, detail);
    detailLayout->addWidget(m_damagedBanner);
    m_banner = new PermissionBanner(m_settings, m_host.permissions, detail);
    detailLayout->addWidget(m_banner);
    m_pageLayout = new QVBoxLayout;
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->addLayout(m_pageLayout, 1);
    m_splitter->addWidget(detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({ kSidebarIdeal, kDefaultWidth - kSidebarIdeal });

    // Shortcuts: the date controls' and closing.
    const auto shortcut = [this](const QKeySequence &keys, auto slot) {
        auto *s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), [this] {
        if (!isLive())
            m_dateControls->previous();
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight), [this] {
        if (!isLive())
            m_dateControls->next();
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_T), [this] {
        if (!isLive())
            m_dateControls->today();
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), [this] {
        if (!isLive())
            m_dateControls->refresh();
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });

    connect(m_sidebar, &DashboardSidebar::sectionChosen, this, [this](DashboardSection s) { setSection(s); });
    connect(&m_store, &ReportStore::reportChanged, this, &DashboardView::deliverReport);
    for (auto signal : { &ReportStore::modeChanged, &ReportStore::anchorChanged, &ReportStore::reportChanged })
        connect(&m_store, signal, this, &DashboardView::updateTitles);

    m_sidebar->setSection(m_section);
    showPage();
    updateTitles();

    // Covered whole by other windows counts as out of sight, so the 30-second refresh rests.
    m_visibility = new WindowVisibilityObserver(this, [this](bool visible) { visibilityChanged(visible); }, true);
}

DashboardView::~DashboardView()
{
    // The base destructor hides the window; the observer must not call back into a half-destroyed view.
    delete m_visibility;
    m_store.stopAutoRefresh();
    m_store.setOnScreen(false);
}

void DashboardView::open(std::optional<DashboardSection> requested)
{
    if (auto saved = dashboardSectionFromRaw(m_settings.string(QString::fromLatin1(SettingsKey::dashboardSection))))
        setSection(*saved);
    if (requested)
        setSection(*requested);
    m_store.reload();
    m_store.startAutoRefresh(kRefreshSeconds);
    if (m_host.refreshBrowserPermissions)
        m_host.refreshBrowserPermissions();
}

void DashboardView::setPageFactory(DashboardSection section, DashboardPageFactory factory)
{
    m_factories[section] = std::move(factory);
    if (m_shownSection.value_or(DashboardSection::overview) == section) {
        m_pageShown = false;
        showPage();
    }
}

void DashboardView::setSection(std::optional<DashboardSection> section)
{
    if (section)
        m_settings.setValue(QString::fromLatin1(SettingsKey::dashboardSection), rawValue(*section));
    if (section == m_section && m_pageShown) {
        m_sidebar->setSection(section);
        return;
    }
    m_section = section;
    m_sidebar->setSection(section);
    showPage();
    updateTitles();
    Q_EMIT sectionChanged();
}

void DashboardView::showPage()
{
    const DashboardSection section = m_section.value_or(DashboardSection::overview);
    if (m_pageShown && m_shownSection == section)
        return;
    // The page's toolbar items go with it.
    m_dateControls->setPageItems(nullptr);
    delete m_pageToolbarItems;
    if (m_page) {
        m_page->hide();
        m_pageLayout->removeWidget(m_page);
        m_page->deleteLater();
    }
    // Only the timeline page reads the report's timeline: its loads make it on the worker.
    m_store.setMakesTimeline(section == DashboardSection::timeline);
    // The overview and the video page show totals only: a week's or a month's loads for them
    // keep no sessions. Going to a page that shows sessions loads them; until they come, the
    // page would tell of a period without activity, so a note that they are loading stands in.
    const bool needsSessions = showsSessions(section);
    m_store.setKeepsSessions(needsSessions);
    m_awaitingSessions = needsSessions && m_store.report() && !m_store.report()->hasSessions;
    QWidget *page = nullptr;
    if (m_awaitingSessions) {
        page = new EmptyActivityView(tr("Loading sessions…"), tr("Reading this period's sessions from the activity database."),
                                     QStringLiteral("hourglass"));
    } else {
        const auto custom = m_factories.find(section);
        page = custom != m_factories.end() && custom->second ? custom->second(m_context) : nullptr;
        if (!page)
            page = defaultDashboardPage(section, m_context);
    }
    m_page = page;
    m_shownSection = section;
    m_pageShown = true;
    m_pageLayout->addWidget(page);
    deliverReport();
    page->show();
    m_dateControls->setShown(!isLive());
    const bool showsActivity = std::find(DashboardSections::insights.begin(), DashboardSections::insights.end(), section)
                               != DashboardSections::insights.end();
    m_banner->setShowsActivity(showsActivity);
    m_damagedBanner->setShowsActivity(showsActivity);
}

void DashboardView::handOverWithTimeline(const std::shared_ptr<const ActivityReport> &report)
{
    // A report loaded for another page has no timeline yet, and a busy month's takes a while to
    // make: it is made on a worker and the report handed over then, unless the page or the
    // report changed meanwhile. The window stays responsive.
    QPointer<DashboardView> view = this;
    QPointer<QWidget> page = m_page;
    QThreadPool::globalInstance()->start([view, page, report] {
        report->blocks.make();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [view, page, report] {
                if (!view || !page || view->m_page != page || view->m_store.report() != report)
                    return;
                if (auto *p = qobject_cast<DashboardPage *>(page.data()))
                    p->showReport(report);
            },
            Qt::QueuedConnection);
    });
}

bool DashboardView::showsSessions(DashboardSection section)
{
    switch (section) {
    case DashboardSection::timeline:
    case DashboardSection::apps:
    case DashboardSection::websites:
    case DashboardSection::projects: return true;
    case DashboardSection::overview:
    case DashboardSection::youtube:
    case DashboardSection::performance:
    case DashboardSection::resourceLog: return false;
    }
    return true;
}

void DashboardView::deliverReport()
{
    auto *p = qobject_cast<DashboardPage *>(m_page.data());
    const std::shared_ptr<const ActivityReport> &report = m_store.report();
    if (m_awaitingSessions) {
        // The report with the sessions: the page takes the note's place.
        if (report && report->hasSessions) {
            m_pageShown = false;
            showPage();
        }
        return;
    }
    if (!p || !report)
        return;
    if (m_shownSection == DashboardSection::timeline && !report->blocks.isMade()
        && report->sessions.size() + report->alongsideSessions.size() >= kTimelineMadeAsideFrom)
        handOverWithTimeline(report);
    else
        p->showReport(report);
}

QString DashboardView::defaultLiveSubtitle()
{
    const QString chip = QString::fromStdString(KernelStats::chipName());
    const std::uint64_t memory = ThisComputer::memory();
    QStringList parts { tr("Live") };
    if (!chip.isEmpty())
        parts << chip;
    if (memory > 0)
        parts << Bytes::memory(qint64(memory));
    return parts.join(QStringLiteral(" · "));
}

QString DashboardView::title() const
{
    return isLive() ? sectionTitle(DashboardSection::performance) : m_store.title();
}

QString DashboardView::subtitle() const
{
    if (isLive())
        return m_host.liveSubtitle ? m_host.liveSubtitle() : defaultLiveSubtitle();
    return m_store.subtitle();
}

void DashboardView::updateTitles()
{
    const QString t = title();
    const QString sub = subtitle();
    m_titleLabel->setText(t);
    m_subtitleLabel->setText(sub);
    fitToolbar();
    // The task bar tells the section apart too.
    const QString section = sectionTitle(m_section.value_or(DashboardSection::overview));
    setWindowTitle(isLive() ? tr("%1 — Pellmora").arg(t) : tr("%1 · %2 — Pellmora").arg(section, t));
}

void DashboardView::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // While the window scrolls its content the toolbar keeps its width as the window narrows.
    fitToolbar();
}

bool DashboardView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_toolbar && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        fitToolbar();
    return QMainWindow::eventFilter(watched, event);
}

void DashboardView::fitToolbar()
{
    // The period's title and date stay whole, and so do the date controls: a page's toolbar
    // items give way first, in turn: its buttons keep only their symbols, its search field
    // narrows down to a dozen characters and then folds into a button that opens it, and last
    // "Today" drops the spare width buttons have around their text.
    m_titleLabel->setMinimumWidth(m_titleLabel->sizeHint().width());
    m_subtitleLabel->setMinimumWidth(m_subtitleLabel->sizeHint().width());
    // A page's toolbar buttons that have a symbol, each with the style it was made with.
    static const char *const fullStyle = "pellmoraFullStyle";
    QList<QToolButton *> buttons;
    QList<ToolbarSearch *> searches;
    if (QWidget *items = m_pageToolbarItems) {
        buttons = items->findChildren<QToolButton *>();
        if (auto *button = qobject_cast<QToolButton *>(items))
            buttons << button;
        searches = items->findChildren<ToolbarSearch *>();
        if (auto *search = qobject_cast<ToolbarSearch *>(items))
            searches << search;
    }
    buttons.removeIf([&](QToolButton *b) {
        return b->icon().isNull() || std::any_of(searches.begin(), searches.end(), [b](ToolbarSearch *s) { return s->isAncestorOf(b); });
    });
    // How the parts are fitted, to tell whether this pass changed it.
    const auto fitting = [&] {
        QString state = m_dateControls->isCompact() ? QStringLiteral("c") : QStringLiteral("-");
        for (QToolButton *b : buttons)
            state += QString::number(int(b->toolButtonStyle()));
        for (ToolbarSearch *s : searches)
            state += s->isCollapsed() ? u'c' : u'-';
        return state;
    };
    const QString before = fitting();
    // ... and how wide each is with its symbol only.
    static const char *const symbolWidth = "pellmoraSymbolWidth";
    for (QToolButton *b : buttons) {
        if (!b->property(fullStyle).isValid()) {
            b->setProperty(fullStyle, int(b->toolButtonStyle()));
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
            b->setProperty(symbolWidth, b->sizeHint().width());
        }
        b->setToolButtonStyle(Qt::ToolButtonStyle(b->property(fullStyle).toInt()));
    }
    // The page's items are measured with their buttons whole, not with the widths their layout
    // held from the last fitting.
    if (QWidget *items = m_pageToolbarItems; items && items->layout())
        items->layout()->invalidate();
    m_dateControls->setCompact(false);
    // The date controls may be given as little as they take with everything folded: a window
    // that scrolls when it is small (its content never narrower than its minimum) would
    // otherwise keep the toolbar as wide as the unfolded parts and never fold them.
    int folded = m_dateControls->neededWidth() - m_dateControls->compactSaving();
    for (QToolButton *b : buttons)
        if (!b->isHidden())
            folded -= b->sizeHint().width() - b->property(symbolWidth).toInt();
    for (ToolbarSearch *s : searches)
        if (!s->isHidden())
            folded -= s->sizeHint().width() - s->collapsedWidth();
    m_dateControls->setMinimumWidth(std::max(0, folded));
    // What the row needs with every text whole, measured from its parts (the row's own layout
    // learns of a changed button only later); the search fields count at their narrowest, or
    // folded. They are folded or unfolded once, at the end: a panel open over the toolbar stays.
    const auto *row = static_cast<QHBoxLayout *>(m_toolbar->layout());
    bool fold = false;
    const auto needed = [&] {
        int need = row->contentsMargins().left() + row->contentsMargins().right();
        int parts = 0;
        const auto add = [&](int width) { need += (parts++ > 0 ? row->spacing() : 0) + width; };
        if (!m_dateControls->navigation()->isHidden())
            add(m_dateControls->navigation()->sizeHint().width());
        add(std::max(m_titleLabel->sizeHint().width(), m_subtitleLabel->sizeHint().width()));
        // With room for the busy mark, shown or not: a fitting during a load would otherwise
        // fold the page's buttons for good once it hides (a load that finds nothing new fits
        // nothing again).
        if (!m_dateControls->isHidden())
            add(m_dateControls->neededWidth() + m_dateControls->busyRoom());
        for (ToolbarSearch *s : searches)
            need += (fold ? s->collapsedWidth() : s->minimumFieldWidth()) - s->sizeHint().width();
        return need;
    };
    // A window smaller than its content at its least shows it scrolled (scrollWhenSmall): the
    // toolbar's own width then holds every text, so the room is what the window shows of it.
    int room = m_toolbar->width();
    if (auto *area = qobject_cast<QScrollArea *>(centralWidget()); area && area->widget() == m_splitter)
        room -= std::max(0, m_splitter->width() - area->viewport()->width());
    // Too narrow: the buttons show their symbols only (their names stay in their tooltips and
    // accessible names).
    if (needed() > room && !buttons.isEmpty()) {
        for (QToolButton *b : buttons)
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    if (needed() > room && !searches.isEmpty())
        fold = true;
    for (ToolbarSearch *s : searches)
        s->setCollapsed(fold);
    if (needed() > room)
        m_dateControls->setCompact(true);
    // Laid out again now, not a pass of the event loop later with the parts' old widths: a
    // changed part tells only its own parent's layout, so each layout up to the row is told.
    if (fitting() != before) {
        if (QWidget *items = m_pageToolbarItems; items && items->layout()) {
            items->layout()->invalidate();
            items->updateGeometry();
        }
        m_dateControls->layout()->invalidate();
        m_dateControls->updateGeometry();
        m_dateControls->layout()->activate();
        m_toolbar->layout()->activate();
    }
}

void DashboardView::setTrackingStatus(const TrackingStatus &status)
{
    m_status->setStatus(status);
    // Failing writes hold back only what is recent, and write it later; a damaged file may have
    // lost what the pages read, and they say so.
    const bool damaged = status.saving == SavingState::damaged;
    m_damagedBanner->setDamaged(damaged);
    if (damaged != m_context.historyDamaged) {
        m_context.historyDamaged = damaged;
        // The page's empty state says it too.
        deliverReport();
    }
}

void DashboardView::setPermissions(bool accessibilityGranted, const QList<BrowserPermission> &browsers)
{
    m_banner->setState(accessibilityGranted, browsers);
}

void DashboardView::visibilityChanged(bool visible)
{
    const bool was = m_onScreen;
    m_onScreen = visible;
    m_store.setOnScreen(visible);
    // Uncovered again: one fresh load at once (nothing is built when nothing was recorded).
    if (visible && !was && m_store.isAutoRefreshing() && !m_store.isLoading())
        m_store.reloadIfChanged();
}

void DashboardView::bringForward()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    bringWindowForward(windowHandle());
}

QRect DashboardView::placeWithin(QRect saved, QRect freeArea, QSize minimum)
{
    if (!freeArea.isValid())
        return saved;
    // The frame around the window counts against the area as well.
    const QSize room = freeArea.size() - windowFrameAllowance;
    QSize size = saved.size().boundedTo(room).expandedTo(minimum.boundedTo(room));
    const int right = freeArea.left() + freeArea.width() - size.width() - windowFrameAllowance.width();
    const int bottom = freeArea.top() + freeArea.height() - size.height() - windowFrameAllowance.height();
    const QPoint at(std::clamp(saved.left(), freeArea.left(), std::max(freeArea.left(), right)),
                    std::clamp(saved.top(), freeArea.top(), std::max(freeArea.top(), bottom)));
    return QRect(at, size);
}

void DashboardView::restorePlace()
{
    const QStringList parts = m_settings.string(QString::fromLatin1(SettingsKey::dashboardWindowFrame)).split(u',');
    if (parts.size() < 4)
        return;
    int n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return;
    }
    const QRect saved(n[0], n[1], n[2], n[3]);
    if (saved.width() <= 0 || saved.height() <= 0)
        return;
    // The dashboard's own least size, not the window's: a window whose content scrolls takes
    // any size (a narrow tile), and a frame saved from a tile opens at least this large.
    const QRect place = placeWithin(saved, freeAreaAt(saved.center()), QSize(kMinimumWidth, kMinimumHeight));
    resize(place.size());
    move(place.topLeft());
    if (parts.size() > 4 && parts[4].trimmed() == QLatin1String("maximized"))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void DashboardView::savePlace()
{
    // The place a maximised window goes back to, and that it was maximised.
    const QRect frame = isMaximized() ? normalGeometry() : QRect(pos(), size());
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    QString value = QStringLiteral("%1,%2,%3,%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    if (isMaximized())
        value += QStringLiteral(",maximized");
    m_settings.setValue(QString::fromLatin1(SettingsKey::dashboardWindowFrame), value);
}

void DashboardView::closeEvent(QCloseEvent *event)
{
    savePlace();
    m_store.stopAutoRefresh();
    m_store.setOnScreen(false);
    // The builds' scratch space is kept for the next refresh while the window is open; closed,
    // the tray program should not go on holding it.
    QThreadPool::globalInstance()->start([] { memory::releaseFreed(); });
    m_closed = true;
    event->accept();
}

} // namespace pellmora
