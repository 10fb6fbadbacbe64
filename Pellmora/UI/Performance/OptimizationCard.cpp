#include "UI/Performance/OptimizationCard.h"
#include "UI/Kit/PushButton.h"

#include "Core/Settings.h"
#include "Optimizer/Optimizer.h"
#include "Platform/LocaleDates.h"
#include "Platform/Settings.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/SegmentedControl.h"
#include "UI/Performance/AppRowSupport.h"
#include "UI/Performance/PageLayout.h"
#include "UI/Performance/PerformanceServices.h"
#include "UI/Performance/PerformanceTexts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellmora {

namespace {

// On one kind of core a busy background app keeps its cores and runs at background priority.
QString offText(bool hybrid)
{
    return QStringLiteral("When it's on, apps you allow are frozen while you aren't using them (they wake when you open "
                          "them), and busy background apps ")
        + (hybrid ? QStringLiteral("move to the efficiency cores") : QStringLiteral("run at background priority"))
        + QStringLiteral(" so the app you're using stays fast. Nothing is touched until you turn it on — the numbers "
                         "here and the log work either way.");
}

QString wholeMinutes(double minutes)
{
    return QString::number(qint64(minutes));
}

} // namespace

OptimizationCard::OptimizationCard(PerformanceServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    const QFont callout = Style::font(TextStyle::Callout);
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Off: the sentence and the way to the settings.
    m_off = new QWidget(content);
    auto *offRow = new QHBoxLayout(m_off);
    offRow->setContentsMargins(0, 0, 0, 0);
    offRow->setSpacing(16);
    auto *offLabel = TextLabel::wrapped(offText(hybrid()), callout, Tone::Secondary, m_off);
    m_turnOn = new PushButton(QStringLiteral("Turn On in Settings…"), m_off);
    m_turnOn->setAccessibleName(QStringLiteral("Turn On in Settings…"));
    m_turnOn->setAutoDefault(false);
    offRow->addWidget(offLabel, 1);
    offRow->addSpacing(12);
    offRow->addWidget(m_turnOn, 0, Qt::AlignVCenter);
    connect(m_turnOn, &QPushButton::clicked, this, &OptimizationCard::openSettings);
    stack->addWidget(m_off);

    // On: mode, counters, temporary rules.
    m_on = new QWidget(content);
    auto *on = new QVBoxLayout(m_on);
    on->setContentsMargins(0, 0, 0, 0);
    on->setSpacing(12);

    auto *modeRow = new QHBoxLayout;
    modeRow->setSpacing(20);
    m_mode = new SegmentedControl(QStringLiteral("Mode"), {QStringLiteral("Balanced"), QStringLiteral("Focus")}, m_on);
    m_mode->setFont(callout);
    connect(m_mode, &SegmentedControl::picked, this, &OptimizationCard::chooseMode);
    m_description = TextLabel::wrapped(QString(), callout, Tone::Secondary, m_on);
    modeRow->addWidget(m_mode, 0, Qt::AlignVCenter);
    modeRow->addWidget(m_description, 1, Qt::AlignVCenter);
    on->addLayout(modeRow);

    auto *counters = new QHBoxLayout;
    counters->setSpacing(24);
    m_frozen = makeCounter(QStringLiteral("snowflake"));
    m_efficient = makeCounter(QStringLiteral("leaf"));
    m_temporary = makeCounter(QStringLiteral("clock.badge"));
    counters->addWidget(m_frozen.widget, 0, Qt::AlignVCenter);
    counters->addWidget(m_efficient.widget, 0, Qt::AlignVCenter);
    counters->addWidget(m_temporary.widget, 0, Qt::AlignVCenter);
    counters->addStretch(1);
    m_rules = new PushButton(QStringLiteral("Rules…"), m_on);
    m_rules->setAutoDefault(false);
    m_resumeAll = new PushButton(QStringLiteral("Resume All"), m_on);
    m_resumeAll->setAutoDefault(false);
    counters->addWidget(m_rules, 0, Qt::AlignVCenter);
    counters->addWidget(m_resumeAll, 0, Qt::AlignVCenter);
    connect(m_rules, &QPushButton::clicked, this, &OptimizationCard::openSettings);
    connect(m_resumeAll, &QPushButton::clicked, this, [this] {
        if (m_services.optimizer)
            m_services.optimizer->releaseAll();
        refresh();
    });
    on->addLayout(counters);

    m_ruleList = new QVBoxLayout;
    m_ruleList->setSpacing(6);
    on->addLayout(m_ruleList);
    stack->addWidget(m_on);
    // Spare height goes below the content, never between its parts.
    stack->addStretch(1);

    m_card = new Card(QStringLiteral("Optimization is off"), QStringLiteral("bolt.slash"), content);
    if (m_card->header())
        m_cardSymbol = m_card->header()->findChild<SymbolView *>();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    if (Optimizer *optimizer = m_services.optimizer) {
        connect(optimizer, &Optimizer::enabledChanged, this, &OptimizationCard::refresh);
        connect(optimizer, &Optimizer::managedChanged, this, &OptimizationCard::refresh);
        connect(optimizer, &Optimizer::rulesChanged, this, &OptimizationCard::refresh);
        connect(optimizer, &Optimizer::tuningChanged, this, &OptimizationCard::refresh);
    }
    refreshColors();
    refresh();
}

OptimizationCard::Counter OptimizationCard::makeCounter(const QString &symbol)
{
    const QFont callout = Style::font(TextStyle::Callout);
    auto *widget = new QWidget;
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = new SymbolView(symbol, QFontMetrics(callout).ascent() + 2, widget);
    icon->setObjectName(QStringLiteral("counterSymbol"));
    auto *value = new TextLabel(QString(), Style::font(TextStyle::Callout, QFont::Medium), Tone::Primary, widget);
    auto *detail = new TextLabel(QString(), callout, Tone::Secondary, widget);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(value, 0, Qt::AlignVCenter);
    row->addWidget(detail, 0, Qt::AlignVCenter);
    return {widget, value, detail};
}

void OptimizationCard::apply(const LiveResources &)
{
    refresh();
}

bool OptimizationCard::hybrid() const
{
    return AppRowSupport::efficiencyCores(m_services) > 0;
}

bool OptimizationCard::showsOnState() const
{
    return m_services.optimizer && m_services.optimizer->isEnabled();
}

QString OptimizationCard::modeDescription() const
{
    const orvanta::OptimizerTuning tuning = m_services.optimizer ? m_services.optimizer->tuning() : orvanta::OptimizerTuning {};
    const QString where = hybrid() ? QStringLiteral("on the efficiency cores") : QStringLiteral("at background priority");
    if (tuning.mode == orvanta::OptimizerMode::focus)
        return QStringLiteral("Allowed apps freeze after ") + wholeMinutes(tuning.focusIdleMinutes)
            + QStringLiteral(" minutes; every busy background app runs ") + where + QLatin1Char('.');
    return QStringLiteral("Allowed apps freeze after ") + wholeMinutes(tuning.idleMinutes)
        + QStringLiteral(" minutes; busy background apps run ") + where + QLatin1Char('.');
}

QString OptimizationCard::appName(const QString &id) const
{
    for (const RunningApp &app : AppRowSupport::runningApps(m_services))
        if (app.id == id && !app.name.isEmpty())
            return app.name;
    if (std::optional<QString> name = AppRowSupport::installedName(m_services, id))
        return *name;
    return id;
}

void OptimizationCard::refresh()
{
    const bool on = showsOnState();
    m_card->titleLabel()->setText(on ? QStringLiteral("Optimization is on") : QStringLiteral("Optimization is off"));
    if (m_cardSymbol)
        m_cardSymbol->setName(on ? QStringLiteral("bolt.circle.fill") : QStringLiteral("bolt.slash"));
    PageLayout::setShown(m_off, !on);
    PageLayout::setShown(m_on, on);
    if (!on)
        return;
    Optimizer &optimizer = *m_services.optimizer;

    const int mode = optimizer.tuning().mode == orvanta::OptimizerMode::focus ? 1 : 0;
    m_mode->setSelected(mode);
    m_description->setText(modeDescription());

    m_frozen.value->setText(QString::number(optimizer.frozenCount()) + QStringLiteral(" frozen"));
    const uint64_t held = optimizer.frozenMemory();
    m_frozen.detail->setText(held > 0 ? QStringLiteral("holding ") + PerformanceTexts::memory(held) : QString());
    PageLayout::setShown(m_frozen.detail, held > 0);
    m_efficient.value->setText(QString::number(optimizer.efficientCount())
                               + (hybrid() ? QStringLiteral(" on efficiency cores") : QStringLiteral(" at background priority")));
    PageLayout::setShown(m_efficient.detail, false);
    const size_t rules = optimizer.rules().overrides.size();
    m_temporary.value->setText(QString::number(rules) + QStringLiteral(" temporary rule") + (rules == 1 ? QString() : QStringLiteral("s")));
    PageLayout::setShown(m_temporary.detail, false);
    PageLayout::setShown(m_temporary.widget, rules > 0);
    m_resumeAll->setEnabled(!optimizer.managed().isEmpty());
    refreshRules();
}

void OptimizationCard::refreshRules()
{
    const std::vector<orvanta::TierOverride> &overrides = m_services.optimizer->rules().overrides;
    // Rows are kept while their application stays; only what changed is built or dropped.
    // A row may go while its own "Remove" is still reporting the click: dropped rows are
    // deleted later.
    const auto drop = [this](size_t i) {
        QWidget *widget = m_ruleRows[i].widget;
        m_ruleList->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
        m_ruleRows.erase(m_ruleRows.begin() + qsizetype(i));
    };
    while (m_ruleRows.size() > overrides.size())
        drop(m_ruleRows.size() - 1);
    const QFont callout = Style::font(TextStyle::Callout);
    for (size_t i = 0; i < overrides.size(); ++i) {
        const orvanta::TierOverride &rule = overrides[i];
        const QString id = QString::fromStdString(rule.appID);
        if (i < m_ruleRows.size() && m_ruleRows[i].appId != id)
            drop(i);
        if (i >= m_ruleRows.size() || m_ruleRows[i].appId != id) {
            auto *widget = new QWidget;
            auto *row = new QHBoxLayout(widget);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            auto *text = new TextLabel(QString(), callout, Tone::Primary, widget);
            auto *remove = new LinkButton(QStringLiteral("Remove"), widget);
            remove->setTextFont(callout);
            remove->setAccessibleName(QStringLiteral("Remove"));
            row->addWidget(new AppIconView(id, 16, widget), 0, Qt::AlignVCenter);
            row->addWidget(text, 0, Qt::AlignVCenter);
            row->addWidget(remove, 0, Qt::AlignVCenter);
            row->addStretch(1);
            connect(remove, &QAbstractButton::clicked, this, [this, id] {
                if (m_services.optimizer)
                    m_services.optimizer->removeOverride(id);
            });
            m_ruleList->insertWidget(int(i), widget);
            m_ruleRows.insert(m_ruleRows.begin() + qsizetype(i), RuleRow {widget, text, remove, id});
        }
        const RuleRow &row = m_ruleRows[i];
        const QString text = appName(id) + QStringLiteral(": ") + Optimizer::tierLabel(rule.tier).toLower() + QStringLiteral(" until ")
            + LocaleDates::shortTime(AppRowSupport::fromTime(rule.until));
        row.text->setText(text);
        row.remove->setAccessibleDescription(text);
    }
}

void OptimizationCard::openSettings()
{
    if (m_services.settings)
        m_services.settings->setValue(QString::fromLatin1(SettingsKey::settingsTab), QStringLiteral("optimization"));
    if (QWidget *top = window()) {
        top->raise();
        top->activateWindow();
    }
    if (m_services.openOptimizationSettings)
        m_services.openOptimizationSettings();
}

void OptimizationCard::chooseMode(int index)
{
    if (!m_services.optimizer)
        return;
    orvanta::OptimizerTuning tuning = m_services.optimizer->tuning();
    tuning.mode = index == 1 ? orvanta::OptimizerMode::focus : orvanta::OptimizerMode::balanced;
    m_services.optimizer->setTuning(tuning);
    refresh();
}

void OptimizationCard::refreshColors()
{
    const QPalette pal = palette();
    for (SymbolView *icon : findChildren<SymbolView *>(QStringLiteral("counterSymbol")))
        icon->setColor(Style::accent(pal));
    // The prominent button: white text on the accent, dark enough in both appearances.
    const QColor fill = Style::isDark(pal) ? Style::accent(pal).darker(135) : Style::accent(pal).darker(125);
    m_turnOn->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                                           " padding: 4px 12px; font-weight: 600; }"
                                           "QPushButton:hover { background: %2; }"
                                           "QPushButton:focus { border: 2px solid %3; }")
                                .arg(fill.name(), fill.darker(115).name(), Style::label(pal).name()));
}

void OptimizationCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshColors();
    QWidget::changeEvent(event);
}

QAbstractButton *OptimizationCard::turnOnButton() const { return m_turnOn; }
QAbstractButton *OptimizationCard::rulesButton() const { return m_rules; }
QAbstractButton *OptimizationCard::resumeAllButton() const { return m_resumeAll; }
QAbstractButton *OptimizationCard::modeButton(int index) const { return m_mode->segment(index); }

QStringList OptimizationCard::counterTexts() const
{
    QStringList out;
    for (const Counter *c : {&m_frozen, &m_efficient, &m_temporary}) {
        if (c->widget->isHidden())
            continue;
        out << c->value->text();
        if (!c->detail->isHidden() && !c->detail->text().isEmpty())
            out << c->detail->text();
    }
    return out;
}

QStringList OptimizationCard::ruleTexts() const
{
    QStringList out;
    for (const RuleRow &row : m_ruleRows)
        out << row.text->text();
    return out;
}

QAbstractButton *OptimizationCard::removeButton(int rule) const
{
    return rule >= 0 && rule < int(m_ruleRows.size()) ? m_ruleRows[size_t(rule)].remove : nullptr;
}

} // namespace pellmora
