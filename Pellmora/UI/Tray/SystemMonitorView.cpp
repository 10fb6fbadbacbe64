#include "UI/Tray/SystemMonitorView.h"
#include "UI/Kit/PushButton.h"

#include "Core/Bytes.h"
#include "Storage/ResourceStore.h"
#include "System/KernelStats.h"
#include "System/SystemMonitor.h"
#include "System/ThisComputer.h"
#include "UI/Tray/BatteryRow.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsList.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Tray/MetricTile.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Tray/TrayParts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <unistd.h>

namespace pellmora {

namespace {

long long rounded(double v)
{
    return std::isfinite(v) ? std::llround(v) : 0;
}

double bootSeconds()
{
    timespec ts {};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QToolButton *footerButton(const QString &text, const QString &symbol, const QString &help, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    Symbol::follow(b, symbol, Style::label, 16);
    b->setIconSize(QSize(16, 16));
    b->setToolTip(help);
    b->setAccessibleName(text.isEmpty() ? help : text);
    b->setAutoRaise(text.isEmpty());
    return b;
}

// The footer's named buttons show their symbols while the row has room for them; in a larger
// font they drop the symbols and keep their names whole.
class SystemFooterRow : public QWidget {
public:
    using QWidget::QWidget;
    QList<QToolButton *> named;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fitButtons();
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            fitButtons();
    }

private:
    void fitButtons()
    {
        if (!layout() || width() <= 0)
            return;
        for (QToolButton *b : named)
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        layout()->invalidate();
        if (layout()->sizeHint().width() <= width())
            return;
        for (QToolButton *b : named)
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
};

} // namespace

SystemPanelInputs SystemPanelInputs::from(const SystemMonitor &monitor, const OptimizerSummary &optimizer)
{
    SystemPanelInputs in;
    in.snapshot = monitor.snapshot();
    in.cpuHistory = monitor.cpuHistory();
    in.insights = monitor.insights();
    // The kernel pads some model names ("AMD EPYC "): one space between words, none at the ends.
    in.chipName = monitor.chipName().simplified();
    in.uptimeSeconds = bootSeconds();
    in.physicalMemory = ThisComputer::memory();
    in.activeProcessorCount = int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    in.optimizer = optimizer;
    in.resourceLogFails = ResourceStore::sharedFails();
    return in;
}

SystemMonitorView::SystemMonitorView(SystemPanelActions actions, QWidget *parent)
    : TrayPanel(width, parent)
    , m_actions(std::move(actions))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(12);
    m_content = TrayLayout::column(12);
    outer->addLayout(m_content);
    outer->addWidget(new Divider(this));
    outer->addWidget(footer());
    // Why "System Monitor" is greyed, where it can be read without hovering over it.
    m_viewerNote = new TextLabel(QString(), Style::font(TextStyle::Caption), Tone::Secondary, this);
    m_viewerNote->setWrap(true);
    m_viewerNote->setAccessibleName(m_viewerNote->text());
    outer->addWidget(m_viewerNote);
    updateViewer();
    watchVisibility([this](bool visible) {
        if (visible)
            setTopAppsMode(TopAppsMode::memory);
        if (m_actions.visibilityChanged)
            m_actions.visibilityChanged(visible);
    });
    rebuild();
}

void SystemMonitorView::setInputs(const SystemPanelInputs &inputs)
{
    m_inputs = inputs;
    rebuild();
    updateViewer();
}

void SystemMonitorView::updateViewer()
{
    if (!m_viewer)
        return;
    // As the tray menu greys the entry: a button that would do nothing says why instead.
    const bool found = !m_actions.hasProcessViewer || m_actions.hasProcessViewer();
    m_viewer->setEnabled(found);
    m_viewer->setToolTip(found ? tr("Open System Monitor for the full details") : noViewerText());
    if (m_viewerNote) {
        m_viewerNote->setText(found ? QString() : noViewerText());
        m_viewerNote->setAccessibleName(m_viewerNote->text());
        m_viewerNote->setVisible(!found);
    }
}

QString SystemMonitorView::noViewerText()
{
    return tr("No process viewer is installed (GNOME System Monitor, Mission Center, KSysGuard, qps and others open "
              "from here)");
}

void SystemMonitorView::setTopAppsMode(TopAppsMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    rebuild();
}

void SystemMonitorView::rebuild()
{
    setUpdatesEnabled(false);
    TrayLayout::clear(m_content);
    m_content->addWidget(header());
    if (m_inputs.resourceLogFails)
        m_content->addWidget(resourceLogWarning());
    if (m_inputs.snapshot) {
        const SystemSnapshot &s = *m_inputs.snapshot;
        m_content->addWidget(tiles(s));
        if (s.battery)
            m_content->addWidget(new BatteryRow(*s.battery, this));
        m_content->addWidget(insightsBox());
        if (m_inputs.optimizer.isEnabled)
            m_content->addWidget(optimizerLine());
        m_content->addWidget(topApps(s));
    } else {
        auto *busy = new QWidget(this);
        busy->setMinimumHeight(120);
        auto *l = new QVBoxLayout(busy);
        auto *bar = new QProgressBar(busy);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(120);
        bar->setFixedHeight(6);
        l->addWidget(bar, 0, Qt::AlignCenter);
        m_content->addWidget(busy);
    }
    TrayLayout::showAdded(m_content);
    if (QLayout *outer = layout())
        outer->activate();
    setUpdatesEnabled(true);
    adjustSize();
}

QWidget *SystemMonitorView::header()
{
    auto *w = new QWidget(this);
    auto *column = TrayLayout::column(2);
    column->setContentsMargins(0, 0, 0, 0);
    w->setLayout(column);
    // The verdict sits beside the title only, so the line below has the panel's whole width.
    auto *top = TrayLayout::row(0);
    top->addWidget(new TextLabel(tr("System"), Style::font(TextStyle::Headline), Tone::Primary, w), 1, Qt::AlignVCenter);
    const std::uint64_t memory = m_inputs.snapshot ? m_inputs.snapshot->memoryTotal : m_inputs.physicalMemory;
    // A long chip name ("11th Gen Intel(R) Core(TM) i7-1185G7 @ 3.00GHz") wraps onto a second
    // line and only a longer one is cut; memory and uptime always show in full on the first.
    auto *line = TrayLayout::row(0);
    auto *chip = new TextLabel(m_inputs.chipName, Style::font(TextStyle::Caption), Tone::Secondary, w);
    chip->setWrap(true);
    chip->setMaximumLines(2);
    chip->setToolTip(m_inputs.chipName);
    auto *rest = new TextLabel((m_inputs.chipName.isEmpty() ? QString() : QStringLiteral(" · ")) + Bytes::memory(qint64(memory)) + tr(" · up ") + uptimeText(m_inputs.uptimeSeconds),
                               Style::font(TextStyle::Caption), Tone::Secondary, w);
    rest->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    line->addWidget(chip, 0);
    line->addWidget(rest, 0, Qt::AlignTop);
    line->addStretch(1);

    const auto level = verdict(m_inputs.insights);
    const QColor c = SystemInsight::color(level);
    auto *pill = new QWidget(w);
    auto *pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(8, 3, 8, 3);
    pillRow->setSpacing(5);
    pillRow->addWidget(new Dot(c, 7, pill), 0, Qt::AlignVCenter);
    pillRow->addWidget(new TextLabel(verdictWord(level), Style::font(TextStyle::Caption, QFont::DemiBold), Tone::Primary, pill));
    auto *pillBox = new TintedBox(TintedBox::tinted(c, 0.14), TintedBox::capsule, w);
    auto *boxLayout = new QHBoxLayout(pillBox);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(pill);
    pillBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    top->addWidget(pillBox, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addLayout(line);
    return w;
}

QWidget *SystemMonitorView::tiles(const SystemSnapshot &s)
{
    auto *w = new QWidget(this);
    auto *grid = new QGridLayout(w);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    const bool dark = Style::isDark(palette());

    const QColor cpuColor = Style::color(cpuTint(s.cpu), dark);
    grid->addWidget(new MetricTile(tr("CPU"), QStringLiteral("cpu"), percentText(s.cpu),
                                   QString::number(m_inputs.activeProcessorCount) + tr(" cores · recent trend"),
                                   new CPUSparkline(m_inputs.cpuHistory, cpuColor), w),
                    0, 0);
    const double total = s.memoryTotal == 0 ? 1.0 : double(s.memoryTotal);
    grid->addWidget(new MetricTile(tr("Memory"), QStringLiteral("memorychip"), Bytes::memory(qint64(s.memoryUsed)),
                                   tr("of ") + Bytes::memory(qint64(s.memoryTotal)) + tr(" · pressure ")
                                       + pressureWord(s.pressure).toLower(),
                                   new UsageBar(double(s.memoryUsed) / total, Style::color(pressureTint(s.pressure), dark)),
                                   w),
                    0, 1);
    const Heat h = heat(s);
    grid->addWidget(new MetricTile(tr("Heat"), QStringLiteral("thermometer.medium"), h.value, h.detail,
                                   new UsageBar(h.fraction, Style::color(h.tint, dark)), w),
                    1, 0);
    if (s.disk)
        grid->addWidget(new MetricTile(tr("Storage"), QStringLiteral("internaldrive"), Bytes::file(s.disk->free) + tr(" free"),
                                       tr("of ") + Bytes::file(s.disk->total),
                                       new UsageBar(storageShare(*s.disk), Style::color(storageTint(*s.disk), dark)), w),
                        1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return w;
}

QWidget *SystemMonitorView::insightsBox()
{
    auto *box = new TintedBox(TintedBox::faint(), 10, this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    const size_t n = std::min<size_t>(4, m_inputs.insights.size());
    for (size_t i = 0; i < n; ++i) {
        const SystemInsight &insight = m_inputs.insights[i];
        auto *row = TrayLayout::row(8);
        auto *sym = new SymbolView(insight.symbol, 14, box);
        sym->setColor(SystemInsight::color(insight.level));
        sym->setFixedWidth(16);
        row->addWidget(sym, 0, Qt::AlignTop);
        auto *text = new TextLabel(insight.text, Style::font(TextStyle::Caption), Tone::Primary, box);
        text->setWrap(true);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    return box;
}

QString SystemMonitorView::resourceLogFailsText()
{
    return tr("The resource log is not being saved: its file cannot be written.");
}

// As the activity panel says that recorded time is not saved: the log's own page is one window
// away, the panel is what the user looks at.
QWidget *SystemMonitorView::resourceLogWarning()
{
    return new WarningBox(resourceLogFailsText(), this);
}

QWidget *SystemMonitorView::optimizerLine()
{
    auto *w = new QWidget(this);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *sym = new SymbolView(QStringLiteral("bolt.circle.fill"), 16, w);
    sym->setColor(Style::accent(palette()));
    row->addWidget(sym);
    auto *text = new TextLabel(optimizerText(m_inputs.optimizer), Style::font(TextStyle::Caption), Tone::Primary, w);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(text, 1);
    if (m_inputs.optimizer.hasManaged) {
        auto *resume = new PushButton(tr("Resume All"), w);
        resume->setFont(Style::font(TextStyle::Caption));
        connect(resume, &QPushButton::clicked, this, [this] {
            if (m_actions.releaseAll)
                m_actions.releaseAll();
        });
        row->addWidget(resume);
    }
    return w;
}

QWidget *SystemMonitorView::topApps(const SystemSnapshot &s)
{
    auto *w = new QWidget(this);
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(new TextLabel(tr("Top apps").toUpper(), Style::font(TextStyle::Caption, QFont::DemiBold), Tone::Secondary, w));
    head->addStretch(1);
    auto *picker = new SegmentedPicker({ rawValue(TopAppsMode::memory), rawValue(TopAppsMode::power) },
                                       m_mode == TopAppsMode::memory ? 0 : 1, w);
    picker->setAccessibleName(tr("Rank by"));
    connect(picker, &SegmentedPicker::picked, this, [this](int index) {
        // Rebuilding deletes the picker: do it once its signal has returned.
        const TopAppsMode mode = index == 0 ? TopAppsMode::memory : TopAppsMode::power;
        QMetaObject::invokeMethod(this, [this, mode] { setTopAppsMode(mode); }, Qt::QueuedConnection);
    });
    head->addWidget(picker);
    column->addLayout(head);

    const bool memory = m_mode == TopAppsMode::memory;
    const auto &apps = memory ? s.topMemory : s.topCPU;
    const auto shares = fractions(m_mode, apps);
    QHash<QString, double> byId;
    for (size_t i = 0; i < apps.size(); ++i)
        byId.insert(apps[i].id, shares[i]);
    const QString placeholder = memory || !s.hasAppCPU ? tr("Measuring…") : tr("Nothing is using much CPU right now.");
    auto *list = new AppUsageList(
        apps, placeholder,
        [memory](const AppResource &a) { return memory ? Bytes::memory(qint64(a.memory)) : powerValue(a.cpu); },
        [byId](const AppResource &a) { return byId.value(a.id, 0.0); },
        Style::color(memory ? SystemColor::Blue : SystemColor::Orange, palette()), w);
    list->setToolTip(memory ? tr("Each app includes all of its helper processes.")
                            : tr("Ranked by CPU use, the biggest driver of battery drain and heat."));
    column->addWidget(list);
    return w;
}

QWidget *SystemMonitorView::footer()
{
    auto *w = new SystemFooterRow(this);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    auto *viewer = footerButton(tr("System Monitor"), QStringLiteral("waveform.path.ecg"),
                                tr("Open System Monitor for the full details"), w);
    connect(viewer, &QToolButton::clicked, this, [this] {
        if (m_actions.openProcessViewer)
            m_actions.openProcessViewer();
    });
    m_viewer = viewer;
    updateViewer();
    row->addWidget(viewer);
    auto *performance = footerButton(tr("Performance"), QStringLiteral("gauge.with.dots.needle.67percent"),
                                     tr("Every app's memory and CPU, the resource log, and optimization"), w);
    connect(performance, &QToolButton::clicked, this, [this] {
        if (m_actions.openPerformance)
            m_actions.openPerformance();
    });
    row->addWidget(performance);
    w->named = {viewer, performance};
    row->addStretch(1);
    auto *settings = footerButton(QString(), QStringLiteral("gearshape"), tr("Settings — you can hide this panel icon there"), w);
    connect(settings, &QToolButton::clicked, this, [this] {
        if (m_actions.openSettings)
            m_actions.openSettings();
    });
    row->addWidget(settings);
    return w;
}

QString SystemMonitorView::rawValue(TopAppsMode mode)
{
    return mode == TopAppsMode::memory ? QStringLiteral("Memory") : QStringLiteral("Power");
}

QString SystemMonitorView::uptimeText(double seconds)
{
    const long long m = std::isfinite(seconds) && seconds > 0 ? (long long)(seconds / 60) : 0;
    if (m >= 1440)
        return QString::number(m / 1440) + QStringLiteral("d ") + QString::number((m % 1440) / 60) + u'h';
    if (m < 60)
        return QString::number(m) + u'm';
    return QString::number(m / 60) + QStringLiteral("h ") + QString::number(m % 60) + u'm';
}

QString SystemMonitorView::percentText(double share)
{
    return QString::number(rounded(share * 100)) + u'%';
}

SystemColor SystemMonitorView::cpuTint(double cpu)
{
    if (cpu >= 0.8)
        return SystemColor::Red;
    if (cpu < 0.5)
        return SystemColor::Green;
    return SystemColor::Orange;
}

QString SystemMonitorView::pressureWord(MemoryPressure pressure)
{
    switch (pressure) {
    case MemoryPressure::normal: return tr("Normal");
    case MemoryPressure::warning: return tr("High");
    case MemoryPressure::critical: return tr("Critical");
    }
    return {};
}

SystemColor SystemMonitorView::pressureTint(MemoryPressure pressure)
{
    switch (pressure) {
    case MemoryPressure::normal: return SystemColor::Green;
    case MemoryPressure::warning: return SystemColor::Orange;
    case MemoryPressure::critical: return SystemColor::Red;
    }
    return SystemColor::Green;
}

SystemColor SystemMonitorView::storageTint(const DiskUsage &disk)
{
    if (disk.free < 5'000'000'000LL)
        return SystemColor::Red;
    const double total = disk.total < 1 ? 1.0 : double(disk.total);
    if (disk.free < 20'000'000'000LL || double(disk.free) / total < 0.1)
        return SystemColor::Orange;
    return SystemColor::Green;
}

double SystemMonitorView::storageShare(const DiskUsage &disk)
{
    if (disk.total <= 0)
        return 0;
    return 1.0 - double(disk.free) / double(disk.total);
}

SystemMonitorView::Heat SystemMonitorView::heat(const SystemSnapshot &s)
{
    const HeatLevel g = heatLevel(s.temperature, s.thermalState);
    Heat h;
    QString word;
    switch (g) {
    case HeatLevel::cool: word = tr("Cool"); h.tint = SystemColor::Green; break;
    case HeatLevel::normal: word = tr("Normal"); h.tint = SystemColor::Green; break;
    case HeatLevel::warm: word = tr("Warm"); h.tint = SystemColor::Orange; break;
    case HeatLevel::hot: word = tr("Hot"); h.tint = SystemColor::Red; break;
    case HeatLevel::throttling: word = tr("Slowing down"); h.tint = SystemColor::Red; break;
    }
    if (s.temperature && std::isfinite(*s.temperature)) {
        h.value = QString::number(rounded(*s.temperature)) + QStringLiteral("°C");
        h.detail = word + tr(" · chip temperature");
        h.fraction = (*s.temperature - 30) / 70;
    } else {
        h.value = word;
        h.detail = tr("thermal state");
        h.fraction = 2.0 / 7.0;
    }
    return h;
}

SystemInsight::Level SystemMonitorView::verdict(const std::vector<SystemInsight> &insights)
{
    auto level = SystemInsight::Level::good;
    for (const auto &i : insights)
        level = std::max(level, i.level);
    return level;
}

QString SystemMonitorView::verdictWord(SystemInsight::Level level)
{
    switch (level) {
    case SystemInsight::Level::good:
    case SystemInsight::Level::info: return tr("All good");
    case SystemInsight::Level::warning: return tr("Needs attention");
    case SystemInsight::Level::critical: return tr("Critical");
    }
    return {};
}

QString SystemMonitorView::optimizerText(const OptimizerSummary &o)
{
    if (o.frozenCount == 0 && o.efficientCount == 0)
        return tr("Optimization on — nothing needs holding back.");
    QString s = QString::number(o.frozenCount) + tr(" frozen");
    if (o.frozenMemory > 0)
        s += QStringLiteral(" (") + Bytes::memory(qint64(o.frozenMemory)) + u')';
    return s + QStringLiteral(" · ") + QString::number(o.efficientCount) + tr(" on efficiency cores");
}

QString SystemMonitorView::powerValue(double cpu)
{
    const double pct = cpu * 100;
    if (!(pct >= 1))
        return QStringLiteral("<1%");
    return QString::number(rounded(pct)) + u'%';
}

std::vector<double> SystemMonitorView::fractions(TopAppsMode mode, const std::vector<AppResource> &apps)
{
    const bool memory = mode == TopAppsMode::memory;
    double largest = memory ? 1.0 : 0.01;
    for (const auto &a : apps) {
        const double v = memory ? double(a.memory) : a.cpu;
        if (std::isfinite(v))
            largest = std::max(largest, v);
    }
    std::vector<double> out;
    for (const auto &a : apps) {
        const double v = memory ? double(a.memory) : a.cpu;
        out.push_back(std::isfinite(v) ? std::clamp(v / largest, 0.0, 1.0) : 0.0);
    }
    return out;
}

} // namespace pellmora
