#include "UI/Settings/SettingsView.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "UI/Settings/AboutSettings.h"
#include "UI/Settings/CategorySettings.h"
#include "UI/Settings/DataSettings.h"
#include "UI/Settings/GeneralSettings.h"
#include "UI/Settings/OptimizationSettingsView.h"
#include "UI/Settings/PermissionsSettings.h"
#include "UI/Settings/ProjectSettings.h"
#include "UI/Settings/SettingsServices.h"
#include "UI/Kit/ScreenFit.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

namespace {

QString trSettingsView(const char *text)
{
    return QCoreApplication::translate("pellmora::SettingsView", text);
}

const QString tabKey = QString::fromLatin1(SettingsKey::settingsTab);

} // namespace

QString rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general: return QStringLiteral("general");
    case SettingsTab::categories: return QStringLiteral("categories");
    case SettingsTab::projects: return QStringLiteral("projects");
    case SettingsTab::optimization: return QStringLiteral("optimization");
    case SettingsTab::permissions: return QStringLiteral("permissions");
    case SettingsTab::data: return QStringLiteral("data");
    case SettingsTab::about: return QStringLiteral("about");
    }
    return QStringLiteral("general");
}

std::optional<SettingsTab> settingsTabFromRaw(const QString &raw)
{
    for (SettingsTab tab : allSettingsTabs)
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

QString SettingsView::label(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general: return trSettingsView("General");
    case SettingsTab::categories: return trSettingsView("Categories");
    case SettingsTab::projects: return trSettingsView("Projects");
    case SettingsTab::optimization: return trSettingsView("Optimization");
    case SettingsTab::permissions: return trSettingsView("Permissions");
    case SettingsTab::data: return trSettingsView("Data");
    case SettingsTab::about: return trSettingsView("About");
    }
    return {};
}

QString SettingsView::symbol(SettingsTab tab)
{
    // The icon font has no tag or external-drive glyph in the symbol table yet: the nearest ones.
    switch (tab) {
    case SettingsTab::general: return QStringLiteral("gearshape");
    case SettingsTab::categories: return QStringLiteral("square.grid.2x2");
    case SettingsTab::projects: return QStringLiteral("folder");
    case SettingsTab::optimization: return QStringLiteral("bolt.circle");
    case SettingsTab::permissions: return QStringLiteral("lock.shield");
    case SettingsTab::data: return QStringLiteral("internaldrive");
    case SettingsTab::about: return QStringLiteral("info.circle");
    }
    return {};
}

QString SettingsView::titleFor(SettingsTab tab)
{
    return trSettingsView("Pellmora Settings — %1").arg(label(tab));
}

SettingsTab SettingsView::storedTab(const Settings &settings)
{
    return settingsTabFromRaw(settings.string(tabKey)).value_or(SettingsTab::general);
}

SettingsView::SettingsView(SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_settings(services.settings ? *services.settings : Settings::shared())
    , m_tabs(new QTabWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(m_tabs);
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(false);
    m_tabs->setUsesScrollButtons(false);
    for (SettingsTab tab : allSettingsTabs) {
        QWidget *page = makePage(tab);
        page->setObjectName(rawValue(tab));
        m_tabs->addTab(page, label(tab));
    }
    refreshIcons();
    showStoredTab();
    fitWindow();

    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        refreshTitle();
        if (m_switching || index < 0 || index >= int(allSettingsTabs.size()))
            return;
        m_settings.setValue(tabKey, rawValue(allSettingsTabs[size_t(index)]));
    });
    // Other windows send the user to a tab by storing it; an open window follows at once.
    connect(&m_settings, &Settings::changed, this, [this](const QString &key) {
        if (key == tabKey)
            showStoredTab();
    }, Qt::QueuedConnection);

    auto *close = new QShortcut(QKeySequence::Close, this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, [this] { window()->close(); });
}

SettingsView::~SettingsView() = default;

QWidget *SettingsView::makePage(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general: return new GeneralSettings(m_services);
    case SettingsTab::categories: return new CategorySettings(m_services);
    case SettingsTab::projects: return new ProjectSettings(m_services);
    case SettingsTab::optimization: return new OptimizationSettingsView(m_services);
    case SettingsTab::permissions: return new PermissionsSettings(m_services);
    case SettingsTab::data: return new DataSettings(m_services);
    case SettingsTab::about: return new AboutSettings(m_services);
    }
    return new QWidget;
}

SettingsTab SettingsView::tab() const
{
    const int index = m_tabs->currentIndex();
    return index >= 0 && index < int(allSettingsTabs.size()) ? allSettingsTabs[size_t(index)] : SettingsTab::general;
}

void SettingsView::setTab(SettingsTab tab)
{
    m_tabs->setCurrentIndex(int(tab));
}

QWidget *SettingsView::page(SettingsTab tab) const
{
    return m_tabs->widget(int(tab));
}

void SettingsView::showStoredTab()
{
    m_switching = true;
    m_tabs->setCurrentIndex(int(storedTab(m_settings)));
    m_switching = false;
    refreshTitle();
}

void SettingsView::refreshIcons()
{
    const QColor color = Style::secondaryLabel(palette());
    for (SettingsTab tab : allSettingsTabs)
        m_tabs->setTabIcon(int(tab), Symbol::icon(symbol(tab), color, 16));
}

void SettingsView::refreshTitle()
{
    setWindowTitle(titleFor(tab()));
}

QSize SettingsView::fittedSize() const
{
    // The tab row never cuts a label: with a larger desktop font the window grows to hold it.
    const int row = m_tabs->tabBar()->sizeHint().width();
    const int margins = int(Style::scaled(24));
    const QSize wanted(std::max(windowSize.width(), row + margins), windowSize.height());
    return fittedToScreen(this, wanted, QSize(std::max(minimumSize.width(), row + margins), minimumSize.height()));
}

void SettingsView::fitWindow()
{
    setFixedSize(fittedSize());
}

void SettingsView::showEvent(QShowEvent *event)
{
    // The screen is known once the window is about to show.
    fitWindow();
    QWidget::showEvent(event);
}

void SettingsView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refreshIcons();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitWindow();
    QWidget::changeEvent(event);
}

} // namespace pellmora
