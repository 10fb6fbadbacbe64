#include "UI/Tray/MenuBarView.h"
#include "UI/Kit/PushButton.h"

#include "UI/Tray/MenuBarLabel.h"

#include "Core/Fmt.h"
#include "Core/Models.h"
#include "Platform/LocaleDates.h"
#include "Tracking/ActivityMonitor.h"
#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Tray/TrayParts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pellmora {

namespace {

QString trMenuBarView(const char *text)
{
    return QCoreApplication::translate("pellmora::MenuBarView", text);
}

QToolButton *symbolButton(const QString &symbol, const QString &help, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    Symbol::follow(b, symbol, Style::secondaryLabel, 18);
    b->setIconSize(QSize(18, 18));
    b->setToolTip(help);
    b->setAccessibleName(help);
    return b;
}

TextLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new TextLabel(text.toUpper(), Style::font(TextStyle::Caption, QFont::DemiBold), Tone::Secondary, parent);
    return l;
}

} // namespace

// --- ActivityBanner

namespace ActivityBanner {

QString title(TrackingState state, SavingState saving)
{
    // Time that cannot be saved is not being recorded: the title says what the red light means.
    if (saving != SavingState::saving)
        return trMenuBarView("Not being saved");
    switch (state) {
    case TrackingState::tracking: return trMenuBarView("Active");
    case TrackingState::idle:
    case TrackingState::away: return trMenuBarView("Away");
    case TrackingState::paused: return trMenuBarView("Paused");
    }
    return {};
}

QString waylandNote()
{
    return trMenuBarView("Windows of native Wayland programs are not seen, so their time is not recorded.");
}

QString detail(TrackingState state, const std::optional<Timestamp> &pausedUntil, const std::optional<QString> &appName,
               int idleMinutes, bool waylandSession, bool nothingInFront)
{
    switch (state) {
    case TrackingState::tracking: {
        QString s = trMenuBarView("Green: you're at the computer");
        if (appName)
            s += trMenuBarView(" and using ") + *appName;
        return s + trMenuBarView(". Your time is being recorded.");
    }
    case TrackingState::idle:
        // With the desktop itself in front the user may well be at the keyboard: say what is missing.
        if (nothingInFront && waylandSession)
            return trMenuBarView("Red: Pellmora sees no window in front (windows of native Wayland programs are not seen), "
                                 "so nothing is being recorded.");
        if (nothingInFront)
            return trMenuBarView("Red: no window is in front, only the desktop, so nothing is being recorded. Click a window "
                                 "and it turns green again.");
        // Under Wayland only input to X programs is seen: never claim there was none at all.
        if (waylandSession)
            return trMenuBarView("Red: Pellmora has seen no keyboard or mouse input for ") + Fmt::duration(std::max(1, idleMinutes) * 60.0)
                + trMenuBarView(" (input to native Wayland windows is not seen), so you count as away and nothing is being recorded.");
        return trMenuBarView("Red: no keyboard or mouse for ") + Fmt::duration(std::max(1, idleMinutes) * 60.0)
            + trMenuBarView(", so you count as away and nothing is being recorded. Touch the keyboard or mouse and it turns green again.");
    case TrackingState::away:
        return trMenuBarView("Red: the screen is locked or the computer is asleep. Nothing is being recorded.");
    case TrackingState::paused: {
        QString s = trMenuBarView("Red: tracking is paused");
        if (pausedUntil && *pausedUntil < ActivityMonitor::distantFuture() - 86400.0)
            s += trMenuBarView(" until ") + LocaleDates::shortTime(pausedUntil->toDateTime());
        return s + trMenuBarView(". Nothing is being recorded until you resume.");
    }
    }
    return {};
}

} // namespace ActivityBanner

// --- LiveActivityRow

namespace LiveActivityRow {

StateLine stateLine(TrackingState state)
{
    switch (state) {
    case TrackingState::tracking: return { QStringLiteral("hourglass"), trMenuBarView("Tracking") };
    case TrackingState::idle: return { QStringLiteral("moon.zzz"), trMenuBarView("Idle") };
    case TrackingState::away: return { QStringLiteral("lock"), trMenuBarView("Away (locked or asleep)") };
    case TrackingState::paused: return { QStringLiteral("pause.circle"), trMenuBarView("Paused") };
    }
    return {};
}

QString focusDetail(const ActivitySample &sample)
{
    if (sample.domain && !sample.domain->isEmpty())
        return *sample.domain + QStringLiteral(" — ") + sample.title;
    return sample.title.isEmpty() ? QStringLiteral("—") : sample.title;
}

QString kindSymbol(SessionKind kind)
{
    switch (kind) {
    case SessionKind::focus: return QStringLiteral("cursorarrow.rays");
    case SessionKind::watching: return QStringLiteral("play.rectangle.fill");
    case SessionKind::listening: return QStringLiteral("headphones");
    }
    return {};
}

QString alongsideTitle(const ActivitySample &sample)
{
    const QString source = sample.domain && !sample.domain->isEmpty() ? *sample.domain : sample.appName;
    return label(sample.kind) + QStringLiteral(" · ") + source;
}

} // namespace LiveActivityRow

// --- MenuBarView

MenuBarView::MenuBarView(MenuBarActions actions, QWidget *parent)
    : TrayPanel(width, parent)
    , m_actions(std::move(actions))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(14);
    m_content = TrayLayout::column(14);
    outer->addLayout(m_content);
    // The footer stays while the rest follows the model, so an open pause menu is never pulled
    // away by a poll.
    outer->addWidget(new Divider(this));
    outer->addWidget(footer());
    outer->addWidget(new CreditLine(this), 0, Qt::AlignHCenter);

    auto shortcut = [this](const QKeySequence &keys, std::function<void()> *action) {
        auto *s = new QShortcut(keys, this);
        connect(s, &QShortcut::activated, this, [action] {
            if (*action)
                (*action)();
        });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_D), &m_actions.openDashboard);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), &m_actions.openSettings);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &m_actions.quit);

    watchVisibility([this](bool visible) {
        if (m_actions.visibilityChanged)
            m_actions.visibilityChanged(visible);
    });
    rebuild();
}

void MenuBarView::setState(const MenuBarState &state)
{
    m_state = state;
    rebuild();
}

std::vector<double> MenuBarView::fractions(const std::vector<double> &values)
{
    double largest = 0;
    for (double v : values)
        if (std::isfinite(v))
            largest = std::max(largest, v);
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values)
        out.push_back(largest > 0 && std::isfinite(v) ? std::max(0.0, v) / largest : 0.0);
    return out;
}

void MenuBarView::rebuild()
{
    setUpdatesEnabled(false);
    TrayLayout::clear(m_content);
    m_content->addWidget(banner());
    m_content->addWidget(header());
    const ActivityReport *report = m_state.report.get();
    auto *bar = new CategoryStackBar(report ? report->categories : std::vector<CategoryUsage> {},
                                     report ? report->total : 0.0, this);
    bar->setFixedHeight(8);
    m_content->addWidget(bar);
    if (!m_state.isAccessibilityGranted)
        m_content->addWidget(accessibilityHint());
    m_content->addWidget(liveRow());
    if (m_state.waylandSession)
        m_content->addWidget(new ChartNote(ActivityBanner::waylandNote(), this));

    const bool dark = Style::isDark(palette());
    if (report && !report->apps.empty())
        m_content->addWidget(topList(trMenuBarView("Top Apps"), report->apps, topApps, [&](const AppUsage &app, double share) {
            return new UsageRow(new AppIconView(app.bundleID, 22), app.name, Fmt::split(app.duration, app.alongside),
                                app.duration + app.alongside, share, Style::categoryColor(app.category, dark), this);
        }));
    if (report && !report->domains.empty())
        m_content->addWidget(topList(trMenuBarView("Top Websites"), report->domains, topWebsites, [&](const DomainUsage &d, double share) {
            return new UsageRow(new SiteIconView(d.domain, 22), d.domain, Fmt::split(d.duration, d.alongside),
                                d.duration + d.alongside, share, Style::categoryColor(d.category, dark), this);
        }));
    m_pause->setStatus({ m_state.trackingState, m_state.pausedUntil, 0 });
    Symbol::follow(m_pause->button(),
                   m_state.trackingState == TrackingState::paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"),
                   Style::secondaryLabel, 18);
    TrayLayout::showAdded(m_content);
    if (QLayout *outer = layout())
        outer->activate();
    setUpdatesEnabled(true);
    adjustSize();
}

QWidget *MenuBarView::banner()
{
    // Time that cannot be saved is not being recorded, whatever the capture loop sees.
    const bool on = MenuBarLabel::lightIsGreen(m_state.trackingState, m_state.saving);
    const QColor light = MenuBarLabel::lightColor(m_state.trackingState, m_state.saving, Style::isDark(palette()));
    auto *box = new TintedBox(TintedBox::tinted(light, 0.12), 10, this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    auto *dotColumn = TrayLayout::column(0);
    dotColumn->addSpacing(3);
    dotColumn->addWidget(new Dot(light, 12, box));
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);
    auto *texts = TrayLayout::column(2);
    texts->addWidget(new TextLabel(ActivityBanner::title(m_state.trackingState, m_state.saving),
                                   Style::font(TextStyle::Callout, QFont::DemiBold), Tone::Primary, box));
    std::optional<QString> appName;
    if (on && m_state.live)
        appName = m_state.live->sample.appName;
    auto *detail = new TextLabel(ActivityBanner::detail(m_state.trackingState, m_state.pausedUntil, appName,
                                                        m_state.idleMinutes, m_state.waylandSession, m_state.nothingInFront),
                                 Style::font(TextStyle::Caption), Tone::Secondary, box);
    detail->setWrap(true);
    if (m_state.saving != SavingState::saving)
        detail->setText(MenuBarLabel::savingFailsText(m_state.saving) + u'.');
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    return box;
}

QWidget *MenuBarView::header()
{
    const ActivityReport *report = m_state.report.get();
    const double total = report ? report->total : 0;
    double productive = 0;
    if (report)
        if (auto it = report->productivity.find(Productivity::productive); it != report->productivity.end())
            productive = it->second;
    auto *w = new QWidget(this);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    auto *left = TrayLayout::column(2);
    left->addWidget(new TextLabel(trMenuBarView("Today"), Style::font(TextStyle::Callout), Tone::Secondary, w));
    left->addWidget(new TextLabel(Fmt::duration(total), Style::figures(Style::systemFont(32, QFont::DemiBold)),
                                  Tone::Primary, w));
    row->addLayout(left);
    row->addStretch(1);
    auto *right = TrayLayout::column(2);
    right->addStretch(1);
    auto *share = new TextLabel(Fmt::percent(productive, total) + trMenuBarView(" productive"),
                                Style::font(TextStyle::Callout, QFont::Medium), Tone::Primary, w);
    share->setColor(Style::textColor(SystemColor::Green, palette()));
    share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(share, 0, Qt::AlignRight);
    // The count always takes the plural noun, one included.
    auto *switches = new TextLabel(trMenuBarView("%1 app switches").arg(report ? report->switches : 0),
                                   Style::font(TextStyle::Caption), Tone::Secondary, w);
    switches->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(switches, 0, Qt::AlignRight);
    row->addLayout(right);
    return w;
}

QWidget *MenuBarView::accessibilityHint()
{
    const AccessibilityRoute route = m_state.accessibilityRoute;
    const QString hint = route == AccessibilityRoute::noWindowList
        ? trMenuBarView("This desktop lists no windows Pellmora can read, so apps and window titles are not recorded.")
        : route == AccessibilityRoute::gnomeExtension
        ? trMenuBarView("Install Pellmora's GNOME Shell extension to record window titles.")
        : route == AccessibilityRoute::gnomeExtensionAtLogin
        ? trMenuBarView("Pellmora's GNOME Shell extension starts at your next login; then window titles are recorded.")
        : route == AccessibilityRoute::gnomeExtensionOff
        ? trMenuBarView("Pellmora's GNOME Shell extension is switched off: no window is seen or recorded.")
        : trMenuBarView("Allow Accessibility access to record window titles.");
    auto *box = new WarningBox(hint, this);
    // Installed and waiting for the login, or nothing to allow at all: no button.
    if (route == AccessibilityRoute::gnomeExtensionAtLogin || route == AccessibilityRoute::noWindowList)
        return box;
    auto *allow = new PushButton(route == AccessibilityRoute::gnomeExtension      ? trMenuBarView("Install")
                                 : route == AccessibilityRoute::gnomeExtensionOff ? trMenuBarView("Turn On")
                                                                                 : trMenuBarView("Allow"),
                                 box);
    allow->setFont(Style::font(TextStyle::Caption));
    connect(allow, &QPushButton::clicked, this, [this] {
        if (m_actions.allowAccessibility)
            m_actions.allowAccessibility();
    });
    box->row()->addWidget(allow);
    return box;
}

QWidget *MenuBarView::liveRow()
{
    auto *box = new TintedBox(TintedBox::faint(), 10, this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto *first = TrayLayout::row(10);
    if (m_state.live && m_state.trackingState == TrackingState::tracking) {
        const LiveActivity &live = *m_state.live;
        first->addWidget(new AppIconView(live.sample.bundleID, 32, box));
        auto *texts = TrayLayout::column(1);
        auto *now = TrayLayout::row(5);
        // The tray's light: red while what is recorded is not saved.
        now->addWidget(new Dot(MenuBarLabel::lightColor(m_state.trackingState, m_state.saving, Style::isDark(palette())), 6, box),
                       0, Qt::AlignVCenter);
        auto *name = new TextLabel(trMenuBarView("Now · ") + live.sample.appName, Style::font(TextStyle::Callout, QFont::Medium),
                                   Tone::Primary, box);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        now->addWidget(name, 1);
        texts->addLayout(now);
        auto *detail = new TextLabel(LiveActivityRow::focusDetail(live.sample), Style::font(TextStyle::Caption),
                                     Tone::Secondary, box);
        detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        texts->addWidget(detail);
        first->addLayout(texts, 1);
        first->addSpacing(6);
        first->addWidget(new TextLabel(Fmt::duration(live.lastSeen - live.start),
                                       Style::figures(Style::font(TextStyle::Callout)), Tone::Secondary, box));
    } else {
        const auto line = LiveActivityRow::stateLine(m_state.trackingState);
        auto *sym = new SymbolView(line.symbol, 20, box);
        sym->setTone(Tone::Secondary);
        sym->setFixedWidth(32);
        first->addWidget(sym);
        first->addWidget(new TextLabel(line.title, Style::font(TextStyle::Body), Tone::Secondary, box), 1);
    }
    column->addLayout(first);

    const QColor teal = Style::color(SystemColor::Teal, palette());
    for (const LiveActivity &a : m_state.liveAlongside) {
        auto *line = TrayLayout::row(8);
        auto *sym = new SymbolView(LiveActivityRow::kindSymbol(a.sample.kind), 18, box);
        sym->setColor(teal);
        sym->setFixedWidth(32);
        line->addWidget(sym);
        auto *texts = TrayLayout::column(1);
        auto *title = new TextLabel(LiveActivityRow::alongsideTitle(a.sample), Style::font(TextStyle::Caption, QFont::Medium),
                                    Tone::Primary, box);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        texts->addWidget(title);
        if (!a.sample.title.isEmpty()) {
            auto *t = new TextLabel(a.sample.title, Style::font(TextStyle::Caption), Tone::Secondary, box);
            t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            texts->addWidget(t);
        }
        line->addLayout(texts, 1);
        line->addSpacing(6);
        line->addWidget(new TextLabel(Fmt::duration(a.lastSeen - a.start), Style::figures(Style::font(TextStyle::Caption)),
                                      Tone::Secondary, box));
        column->addLayout(line);
    }
    return box;
}

template <class Item, class Make>
QWidget *MenuBarView::topList(const QString &title, const std::vector<Item> &items, size_t limit, Make make)
{
    // The first `limit` items, each bar a share of the longest shown. They rank by focused and
    // alongside time together, so that is what each row shows, split in its subtitle.
    const size_t n = std::min(limit, items.size());
    std::vector<double> values;
    for (size_t i = 0; i < n; ++i)
        values.push_back(items[i].duration + items[i].alongside);
    const auto shares = fractions(values);
    std::vector<QWidget *> rows;
    for (size_t i = 0; i < n; ++i)
        rows.push_back(make(items[i], shares[i]));

    auto *w = new QWidget(this);
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(heading(title, w));
    for (QWidget *row : rows) {
        row->setParent(w);
        column->addWidget(row);
    }
    return w;
}

QWidget *MenuBarView::footer()
{
    auto *w = new QWidget(this);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *dashboard = new PushButton(trMenuBarView("Dashboard"), w);
    Symbol::follow(dashboard, QStringLiteral("rectangle.grid.2x2"),
                   [](const QPalette &p) { return p.color(QPalette::ButtonText); }, 16);
    dashboard->setDefault(true);
    dashboard->setToolTip(trMenuBarView("Open the dashboard"));
    dashboard->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(dashboard, &QPushButton::clicked, this, [this] {
        if (m_actions.openDashboard)
            m_actions.openDashboard();
    });
    row->addWidget(dashboard);
    row->addStretch(1);
    m_pause = new PauseControl(m_actions.pause, true, w);
    m_pause->button()->setIconSize(QSize(18, 18));
    row->addWidget(m_pause);
    auto *settings = symbolButton(QStringLiteral("gearshape"), trMenuBarView("Settings"), w);
    connect(settings, &QToolButton::clicked, this, [this] {
        if (m_actions.openSettings)
            m_actions.openSettings();
    });
    row->addWidget(settings);
    auto *quit = symbolButton(QStringLiteral("power"), trMenuBarView("Quit Pellmora (stops tracking)"), w);
    connect(quit, &QToolButton::clicked, this, [this] {
        if (m_actions.quit)
            m_actions.quit();
    });
    row->addWidget(quit);
    return w;
}

} // namespace pellmora
