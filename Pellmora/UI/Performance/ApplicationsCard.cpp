#include "UI/Performance/ApplicationsCard.h"

#include "Optimizer/Optimizer.h"
#include "System/ResourceSampler.h"
#include "System/ThisComputer.h"
#include "UI/Kit/Components.h"
#include "UI/Performance/AppControlsMenu.h"
#include "UI/Performance/AppRowModel.h"
#include "UI/Performance/AppRowSupport.h"
#include "UI/Performance/PerformanceAppRow.h"
#include "UI/Performance/PerformanceServices.h"
#include "UI/Performance/PerformanceTexts.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QListView>
#include <QMenu>
#include <QVBoxLayout>

namespace pellmora {

QString ApplicationsCard::noteText(bool showsCores, bool hasSwap)
{
    const QChar quote = QLatin1Char('"');
    const bool ssd = PerformanceTexts::swapPlace() == PerformanceTexts::SwapPlace::ssd;
    // Without swap no part of an app's memory is ever pushed out: the bar is all blue.
    QString text = !hasSwap
        ? QStringLiteral("Bar: the app's memory, all of it in RAM.")
        : QStringLiteral("Bar: blue is the part of the app's memory that's in RAM now; orange is the part pushed out of RAM ")
        + (ssd ? QStringLiteral("(compressed, or parked on the SSD). ") : QStringLiteral("(compressed into swap). "))
        + ThisComputer::systemName() + QStringLiteral(" doesn't say which per app, so treat orange as ") + quote
        + QStringLiteral("at risk of being slow") + quote + QStringLiteral(". The exact ") + (ssd ? QStringLiteral("SSD") : QStringLiteral("swap"))
        + QStringLiteral(" total is in the Memory card above.");
    if (showsCores)
        text += QStringLiteral(" Running on: which kind of core is doing the app's work (blue fast, green efficiency) — apps in "
                               "the background usually sit on the efficiency cores.");
    return text;
}

bool ApplicationsCard::showsCores() const
{
    return m_delegate->showsCores();
}

void ApplicationsCard::followCoreShares()
{
    const bool shows = m_hybrid && m_model->knowsCoreShares();
    if (shows == m_delegate->showsCores())
        return;
    m_delegate->setShowsCores(shows);
    m_header->setShowsCores(shows);
    m_note->textLabel()->setText(noteText(shows, m_hasSwap));
    m_list->viewport()->update();
}

void ApplicationsCard::setHasSwap(bool on)
{
    if (on == m_hasSwap)
        return;
    m_hasSwap = on;
    m_delegate->setShowsPushedOut(on);
    m_header->setShowsPushedOut(on);
    m_note->textLabel()->setText(noteText(m_delegate->showsCores(), on));
    m_list->viewport()->update();
}

ApplicationsCard::ApplicationsCard(PerformanceServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    m_hybrid = AppRowSupport::efficiencyCores(services) > 0;
    m_hasSwap = PerformanceTexts::swapPlace() != PerformanceTexts::SwapPlace::none;
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_note = new ChartNote(noteText(false, m_hasSwap), content);
    stack->addWidget(m_note);
    stack->addSpacing(10);
    m_header = new AppColumnsHeader(false, content);
    m_header->setShowsPushedOut(m_hasSwap);
    stack->addWidget(m_header);

    m_model = new AppListModel(services, this);
    m_list = new QListView(content);
    m_delegate = new PerformanceAppRow(m_model, false, m_list);
    m_delegate->setShowsPushedOut(m_hasSwap);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setAccessibleName(QStringLiteral("Apps"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMouseTracking(true);
    m_list->viewport()->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    stack->addWidget(m_list);
    fitHeight();
    // Spare height goes below the content, never between its parts.
    stack->addStretch(1);

    m_background = new QCheckBox(QStringLiteral("Include background processes"));
    m_background->setFont(Style::font(TextStyle::Callout));
    m_background->setAccessibleName(QStringLiteral("Include background processes"));
    m_card = new Card(QStringLiteral("Apps"), QStringLiteral("square.stack.3d.up"), content, m_background);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    connect(m_background, &QCheckBox::toggled, this, &ApplicationsCard::relist);
    connect(m_delegate, &PerformanceAppRow::resumeClicked, this, [this](const QModelIndex &index) { resume(index.row()); });
    // A click on "Options" opens the menu under the button, as the keyboard does.
    connect(m_delegate, &PerformanceAppRow::optionsClicked, this, [this](const QModelIndex &index) { openControls(index.row()); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        if (index.isValid())
            openControls(index.row(), m_list->viewport()->mapToGlobal(at));
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ApplicationsCard::fitHeight);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ApplicationsCard::fitHeight);
    if (Optimizer *optimizer = services.optimizer) {
        connect(optimizer, &Optimizer::managedChanged, m_model, &AppListModel::optimizerChanged);
        connect(optimizer, &Optimizer::rulesChanged, m_model, &AppListModel::optimizerChanged);
        connect(optimizer, &Optimizer::enabledChanged, m_model, &AppListModel::optimizerChanged);
    }
}

ApplicationsCard::~ApplicationsCard()
{
    if (m_menu)
        m_menu->deleteLater();
}

void ApplicationsCard::apply(const LiveResources &live)
{
    // Swap turned on since the page was made: memory in it is pushed out of RAM again.
    if (live.swapUsed > 0)
        setHasSwap(true);
    m_apps = live.apps;
    relist();
}

void ApplicationsCard::relist()
{
    m_model->setRows(AppRows::list(m_apps, AppRowSupport::runningApps(m_services), showsBackground(), kMaxRows));
    followCoreShares();
    QStringList names;
    for (int row = 0; row < m_model->rowCount(); ++row)
        names << m_model->view(row).name;
    const QString widest = AppColumns::widestName(names);
    if (widest != m_delegate->widestName()) {
        m_delegate->setWidestName(widest);
        m_header->setWidestName(widest);
        m_list->viewport()->update();
    }
}

void ApplicationsCard::fitHeight()
{
    // The page scrolls, not the list: it is as tall as its rows.
    m_list->setFixedHeight(m_model->count() * PerformanceAppRow::rowHeight() + 1);
}

bool ApplicationsCard::showsBackground() const
{
    return m_background->isChecked();
}

void ApplicationsCard::setShowsBackground(bool on)
{
    m_background->setChecked(on);
}

void ApplicationsCard::openControls(int row)
{
    if (row < 0 || row >= m_model->count())
        return;
    const QRect rect = m_list->visualRect(m_model->index(row));
    const PerformanceAppRow::Buttons b = m_delegate->buttons(QRectF(rect), m_model->view(row));
    const QPoint at = b.options.isEmpty() ? rect.center() : b.options.bottomLeft().toPoint();
    openControls(row, m_list->viewport()->mapToGlobal(at));
}

void ApplicationsCard::openControls(int row, const QPoint &globalPos)
{
    if (row < 0 || row >= m_model->count())
        return;
    const AppRowEntry &entry = m_model->entry(row);
    // Only an application with a window in the task bar has controls.
    if (!entry.app.bundleID || !entry.running)
        return;
    if (m_menu)
        m_menu->close();
    m_list->setCurrentIndex(m_model->index(row));
    QMenu *menu = AppControlsMenu::build(m_services, *entry.app.bundleID, entry.app.name, entry.running, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        if (m_menu == menu) {
            m_menu = nullptr;
            m_menuApp.clear();
        }
    });
    m_menu = menu;
    m_menuApp = *entry.app.bundleID;
    menu->popup(globalPos);
}

void ApplicationsCard::resume(int row)
{
    if (row < 0 || row >= m_model->count() || !m_services.optimizer)
        return;
    if (const auto &id = m_model->entry(row).app.bundleID)
        m_services.optimizer->resume(*id);
}

bool ApplicationsCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave)) {
        if (event->type() == QEvent::Leave) {
            m_delegate->hover({}, {}, {});
        } else {
            const QPointF at = static_cast<QMouseEvent *>(event)->position();
            const QModelIndex index = m_list->indexAt(at.toPoint());
            m_delegate->hover(index, QRectF(m_list->visualRect(index)), at);
        }
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int row = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
        if (row >= 0) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Menu:
                openControls(row);
                return true;
            case Qt::Key_Space:
                if (m_model->view(row).showsResume) {
                    resume(row);
                    return true;
                }
                break;
            default:
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pellmora
