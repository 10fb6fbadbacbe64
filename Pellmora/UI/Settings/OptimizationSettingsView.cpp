#include "UI/Settings/OptimizationSettingsView.h"
#include "UI/Kit/PushButton.h"

#include "Core/Bytes.h"
#include "Core/Settings.h"
#include "Optimizer/Optimizer.h"
#include "OrvantaCore/Rules.h"
#include "Platform/AppIdentity.h"
#include "Platform/Settings.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ConfirmDialog.h"
#include "UI/Kit/SegmentedControl.h"
#include "UI/Settings/ScheduleEditor.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Settings/SettingsHelp.h"
#include "UI/Settings/SettingsServices.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

namespace {

QString trOptimizationSettingsView(const char *text)
{
    return QCoreApplication::translate("pellmora::OptimizationSettingsView", text);
}

QString settingKey(const char *k)
{
    return QString::fromLatin1(k);
}

QString whole(double value)
{
    return QString::number(qint64(value));
}

QComboBox *picker(const QString &accessibleName, int width = 190)
{
    auto *box = new QComboBox;
    box->setAccessibleName(accessibleName);
    box->setFixedWidth(int(Style::scaled(width)));
    return box;
}

// Shows the item whose stored value is `value`; a value that is none of the choices (written
// by hand into the settings file) shows no choice rather than a wrong one.
void select(QComboBox *box, const QVariant &value)
{
    box->setCurrentIndex(box->findData(value));
}

// The caption under the main switch: how to read the help, and while the optimizer is off, that
// it stays off until the user turns it on.
QString captionFor(bool on)
{
    return on ? trOptimizationSettingsView("Click ? next to anything to see what it does.")
              : trOptimizationSettingsView("Off until you turn it on. Click ? next to anything to see what it does.");
}

QString efficiencyHelp(int efficiencyCores)
{
    if (efficiencyCores > 0)
        return trOptimizationSettingsView(
            "Your computer has fast cores, and slower cores that use very little power (efficiency cores). When this "
            "is on, busy apps in the background are moved to the efficiency cores so the fast ones stay free for "
            "what you're doing. Nothing is paused and nothing is lost.");
    return trOptimizationSettingsView(
        "Your computer has one kind of core, so there are no efficiency cores to move apps to. When this is on, busy "
        "apps in the background are given a lower priority instead, so the cores stay free for what you're doing. "
        "Nothing is paused and nothing is lost.");
}

} // namespace

const QList<double> &OptimizationSettingsView::idleChoices()
{
    static const QList<double> values {5, 10, 15, 30, 60};
    return values;
}

const QList<double> &OptimizationSettingsView::focusIdleChoices()
{
    static const QList<double> values {1, 2, 3, 5};
    return values;
}

const QList<double> &OptimizationSettingsView::checkEveryChoices()
{
    static const QList<double> values {5, 10, 15, 30};
    return values;
}

const QList<double> &OptimizationSettingsView::wakeChoices()
{
    static const QList<double> values {30, 45, 60, 90};
    return values;
}

const QList<int> &OptimizationSettingsView::detailChoices()
{
    static const QList<int> values {1, 5, 10, 0};
    return values;
}

const QList<int> &OptimizationSettingsView::detailDayChoices()
{
    static const QList<int> values {1, 3, 7, 14, 30};
    return values;
}

const QList<int> &OptimizationSettingsView::logDayChoices()
{
    static const QList<int> values {30, 90, 180, 365};
    return values;
}

QString OptimizationSettingsView::focusIdleLabel(double minutes)
{
    return qint64(minutes) == 1 && minutes == 1 ? trOptimizationSettingsView("1 minute unused")
                                                : trOptimizationSettingsView("%1 minutes unused").arg(whole(minutes));
}

QString OptimizationSettingsView::detailLabel(int seconds)
{
    switch (seconds) {
    case 1: return trOptimizationSettingsView("Every second");
    case 5: return trOptimizationSettingsView("Every 5 seconds");
    case 10: return trOptimizationSettingsView("Every 10 seconds");
    case 0: return trOptimizationSettingsView("Minute by minute only");
    }
    return trOptimizationSettingsView("Every %1 seconds").arg(seconds);
}

QString OptimizationSettingsView::dayLabel(int days)
{
    return days == 1 ? trOptimizationSettingsView("1 day") : trOptimizationSettingsView("%1 days").arg(days);
}

OptimizationSettingsView::OptimizationSettingsView(SettingsServices &services, QWidget *parent)
    : OptimizationSettingsView(
          [&services] {
              OptimizationServices s = OptimizationServices::live();
              if (services.settings)
                  s.settings = services.settings;
              if (services.revealInFileManager)
                  s.reveal = services.revealInFileManager;
              return s;
          }(),
          parent)
{
}

OptimizationSettingsView::OptimizationSettingsView(OptimizationServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    build();
    syncSwitch();
    syncTuning();
    syncRules();
    syncSettings();

    Optimizer *optimizer = m_services.optimizer;
    connect(optimizer, &Optimizer::enabledChanged, this, &OptimizationSettingsView::syncSwitch);
    connect(optimizer, &Optimizer::tuningChanged, this, &OptimizationSettingsView::syncTuning);
    connect(optimizer, &Optimizer::rulesChanged, this, &OptimizationSettingsView::syncRules);
    connect(m_services.settings, &Settings::changed, this, &OptimizationSettingsView::syncSettings);
}

OptimizationSettingsView::~OptimizationSettingsView() = default;

void OptimizationSettingsView::build()
{
    auto *form = new SettingsForm;
    m_form = form;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);

    // 1. The main switch.
    m_main = new QCheckBox;
    m_main->setAccessibleName(trOptimizationSettingsView("Optimize my computer"));
    QVBoxLayout *first = form->addSection(QString(), captionFor(false));
    m_switchCaption = form->lastFooter();
    first->addWidget(new SettingRow(
        trOptimizationSettingsView("Optimize my computer"),
        trOptimizationSettingsView("The main switch. When it's on, apps you've allowed are paused (\"frozen\") while you aren't using "
                  "them. A frozen app uses almost no memory or power, and it wakes the moment you open it. The app "
                  "you're using, calls, music, downloads and terminals are never touched. Turn it off and everything "
                  "is put back at once."),
        m_main, Style::font(TextStyle::Headline)));
    connect(m_main, &QCheckBox::toggled, this, [this](bool on) {
        if (m_updating)
            return;
        m_services.optimizer->setEnabled(on);
        if (on && (m_services.settings->boolean(settingKey(SettingsKey::optimizerMemoryAlerts))
                   || m_services.settings->boolean(settingKey(SettingsKey::optimizerRunawayAlerts))))
            requestNotifications();
    });

    // 2. How it behaves.
    QVBoxLayout *behaviour = form->addSection(trOptimizationSettingsView("How it behaves"));
    // One segment per mode, in the modes' own order.
    m_mode = new SegmentedControl(trOptimizationSettingsView("Mode"),
                                  {trOptimizationSettingsView("Balanced"), trOptimizationSettingsView("Focus")});
    m_mode->setMinimumWidth(int(Style::scaled(190))); // lines up with the pickers below
    m_idle = picker(trOptimizationSettingsView("Freeze after"));
    for (double v : idleChoices())
        m_idle->addItem(trOptimizationSettingsView("%1 minutes unused").arg(whole(v)), v);
    m_focusIdle = picker(trOptimizationSettingsView("Freeze after in Focus mode"));
    for (double v : focusIdleChoices())
        m_focusIdle->addItem(focusIdleLabel(v), v);
    m_checkEvery = picker(trOptimizationSettingsView("Wake to check every"));
    for (double v : checkEveryChoices())
        m_checkEvery->addItem(trOptimizationSettingsView("%1 minutes").arg(whole(v)), v);
    m_wake = picker(trOptimizationSettingsView("Stay awake for"));
    for (double v : wakeChoices())
        m_wake->addItem(trOptimizationSettingsView("%1 seconds").arg(whole(v)), v);
    m_efficiency = new QCheckBox;
    m_efficiency->setAccessibleName(trOptimizationSettingsView("Use efficiency cores"));

    const QFont body = Style::font(TextStyle::Body);
    const auto addRow = [&](const char *title, const char *help, QWidget *control) {
        auto *row = new SettingRow(trOptimizationSettingsView(title), trOptimizationSettingsView(help), control, body);
        behaviour->addWidget(row);
        m_behaviour.append(row);
    };
    addRow("Mode",
           "Balanced waits a while before pausing an app you haven't used. Focus pauses sooner and also slows every "
           "busy background app, for when you need your computer as fast as possible right now.",
           m_mode);
    addRow("Freeze after",
           "How long an allowed app must go unused before it is paused. Shorter saves more memory and power. The "
           "app wakes the moment you open it.",
           m_idle);
    addRow("Freeze after (Focus)",
           "The same, but used only when Mode is set to Focus. It's shorter, so apps are paused sooner.", m_focusIdle);
    addRow("Wake to check every",
           "Apps you set to \"Check every few minutes\" are paused, but woken briefly this often so they can fetch "
           "messages. Shorter means notifications arrive sooner; longer saves more.",
           m_checkEvery);
    addRow("Stay awake for",
           "How long each quick wake-up lasts. It needs to be long enough for an app like WhatsApp or Slack to "
           "connect and fetch messages. 45 seconds suits most apps.",
           m_wake);
    {
        auto *row = new SettingRow(trOptimizationSettingsView("Use efficiency cores"),
                                   efficiencyHelp(m_services.efficiencyCores ? m_services.efficiencyCores() : 0),
                                   m_efficiency, body);
        behaviour->addWidget(row);
        m_behaviour.append(row);
    }

    const auto bindDouble = [this](QComboBox *box, double orvanta::OptimizerTuning::*field) {
        connect(box, &QComboBox::activated, this, [this, box, field](int index) {
            const double value = box->itemData(index).toDouble();
            writeTuning([&](orvanta::OptimizerTuning &t) { t.*field = value; });
        });
    };
    connect(m_mode, &SegmentedControl::picked, this, [this](int index) {
        const auto mode = orvanta::allOptimizerModes[size_t(index)];
        writeTuning([mode](orvanta::OptimizerTuning &t) { t.mode = mode; });
    });
    bindDouble(m_idle, &orvanta::OptimizerTuning::idleMinutes);
    bindDouble(m_focusIdle, &orvanta::OptimizerTuning::focusIdleMinutes);
    bindDouble(m_checkEvery, &orvanta::OptimizerTuning::checkEveryMinutes);
    bindDouble(m_wake, &orvanta::OptimizerTuning::wakeSeconds);
    connect(m_efficiency, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updating)
            writeTuning([on](orvanta::OptimizerTuning &t) { t.useEfficiencyCores = on; });
    });

    // 3. Each app.
    m_appsLayout = form->addSection(new HelpHeader(
        trOptimizationSettingsView("Each app"),
        trOptimizationSettingsView("Choose what happens to each app while you aren't using it. Always on: never paused, "
                  "notifications arrive right away. Check every few minutes: paused, but woken briefly to fetch "
                  "messages. Can wait: paused until you open it, then it catches up. Apps you don't choose for stay "
                  "Always on. The file manager, terminals and other essential apps can't be changed.")));
    auto *appsHolder = new QVBoxLayout;
    appsHolder->setSpacing(6);
    m_appsLayout->addLayout(appsHolder);
    m_appsLayout = appsHolder;

    // 4. Schedules.
    QVBoxLayout *schedules = form->addSection(new HelpHeader(
        trOptimizationSettingsView("Schedules"),
        trOptimizationSettingsView("Change an app's rule at certain times. For example: Teams \"Always on\" 9 to 6 on weekdays, "
                  "WhatsApp \"Always on\" at night. Each schedule has its own switch, so you can turn it off without "
                  "deleting it. For a one-time need, like \"Teams always on for the next 3 hours\", use that app's "
                  "Options menu on the Performance page.")));
    m_schedulesLayout = new QVBoxLayout;
    m_schedulesLayout->setSpacing(12);
    schedules->addLayout(m_schedulesLayout);
    m_addSchedule = new PushButton(trOptimizationSettingsView("Add Schedule"));
    auto *addScheduleRow = new QHBoxLayout;
    addScheduleRow->addWidget(m_addSchedule);
    addScheduleRow->addStretch(1);
    schedules->addLayout(addScheduleRow);
    connect(m_addSchedule, &QPushButton::clicked, this, [this] {
        orvanta::OptimizerRules rules = m_services.optimizer->rules();
        orvanta::Schedule schedule;
        schedule.id = orvanta::Uuid::random();
        schedule.name = rules.schedules.empty()
            ? trOptimizationSettingsView("Office hours").toStdString()
            : trOptimizationSettingsView("Schedule %1").arg(rules.schedules.size() + 1).toStdString();
        schedule.isEnabled = true;
        schedule.window.start = 540;
        schedule.window.end = 1080;
        schedule.window.weekdays = {2, 3, 4, 5, 6};
        rules.schedules.push_back(std::move(schedule));
        m_services.optimizer->setRules(std::move(rules));
    });

    // 5. Never touch.
    QVBoxLayout *never = form->addSection(new HelpHeader(
        trOptimizationSettingsView("Never touch"),
        trOptimizationSettingsView("Apps here are never paused or slowed, whatever else you set. The file manager, the task bar, "
                  "terminals, the screen locker, system settings, System Monitor and Docker Desktop are always "
                  "protected, even if they aren't listed.")));
    m_neverLayout = new QVBoxLayout;
    m_neverLayout->setSpacing(6);
    never->addLayout(m_neverLayout);
    m_addNever = new PushButton(trOptimizationSettingsView("Add App…"));
    m_addNever->setMenu(new QMenu(m_addNever));
    connect(m_addNever->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu *menu = m_addNever->menu();
        menu->clear();
        const QList<KnownApp> apps = knownApps(m_services);
        const QStringList offered = addNeverTouchChoices();
        for (const KnownApp &app : apps) {
            if (!offered.contains(app.id))
                continue;
            const QString id = app.id;
            connect(menu->addAction(app.name), &QAction::triggered, this, [this, id] {
                orvanta::OptimizerRules rules = m_services.optimizer->rules();
                rules.neverTouch.insert(id.toStdString());
                m_services.optimizer->setRules(std::move(rules));
            });
        }
    });
    auto *addNeverRow = new QHBoxLayout;
    addNeverRow->addWidget(m_addNever);
    addNeverRow->addStretch(1);
    never->addLayout(addNeverRow);

    // 6. Alerts.
    QVBoxLayout *alerts = form->addSection(trOptimizationSettingsView("Alerts"));
    m_memoryAlerts = new QCheckBox;
    m_memoryAlerts->setAccessibleName(trOptimizationSettingsView("Memory warning"));
    m_runawayAlerts = new QCheckBox;
    m_runawayAlerts->setAccessibleName(trOptimizationSettingsView("Busy app warning"));
    alerts->addWidget(new SettingRow(
        trOptimizationSettingsView("Memory warning"),
        trOptimizationSettingsView("Shows a notification when your computer has been short of memory for a minute, and tells you "
                  "which apps hold the most. At most one every 30 minutes. Only while optimization is on."),
        m_memoryAlerts, body));
    alerts->addWidget(new SettingRow(
        trOptimizationSettingsView("Busy app warning"),
        trOptimizationSettingsView("Shows a notification when an app in the background keeps a processor core busy for 5 minutes, "
                  "which can mean it is stuck. At most once an hour per app. Only while optimization is on."),
        m_runawayAlerts, body));
    m_notificationNote = SettingsForm::footnote(
        trOptimizationSettingsView("No notification service is running on this desktop, so these alerts can't be shown."));
    alerts->addWidget(m_notificationNote);
    const auto bindAlert = [this](QCheckBox *box, const char *name) {
        connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
            if (m_updating)
                return;
            m_services.settings->setValue(settingKey(name), on);
            if (on)
                requestNotifications();
        });
    };
    bindAlert(m_memoryAlerts, SettingsKey::optimizerMemoryAlerts);
    bindAlert(m_runawayAlerts, SettingsKey::optimizerRunawayAlerts);

    // 7. Log.
    QVBoxLayout *log = form->addSection(new HelpHeader(
        trOptimizationSettingsView("Log"),
        trOptimizationSettingsView("The log is a record of how your computer performs and how you use it. Every reading of the "
                  "computer (CPU, memory, how fast data moves through RAM and the SSD) is saved at the pace you "
                  "choose. Every minute gets a summary together with how you used the computer: active, idle or "
                  "away, app switches, open apps, battery and heat. Each app that mattered is recorded too: CPU, "
                  "memory, disk, power and time in front. Plus the moments that matter: slowdowns, memory "
                  "pressure, apps opening and closing, sleep, and going idle or away. It stays on this computer and "
                  "never records window titles or content.")));
    m_log = new QCheckBox;
    m_log->setAccessibleName(trOptimizationSettingsView("Keep a log"));
    m_detail = picker(trOptimizationSettingsView("Check how often"));
    for (int v : detailChoices())
        m_detail->addItem(detailLabel(v), v);
    m_detailDays = picker(trOptimizationSettingsView("Keep details for"));
    for (int v : detailDayChoices())
        m_detailDays->addItem(dayLabel(v), v);
    m_logDays = picker(trOptimizationSettingsView("Keep summaries for"));
    for (int v : logDayChoices())
        m_logDays->addItem(dayLabel(v), v);
    m_logSize = new TextLabel(QString(), body, Tone::Secondary);
    m_revealLog = new PushButton(trOptimizationSettingsView("Show in File Manager"));
    m_deleteLog = new PushButton(trOptimizationSettingsView("Delete…"));
    auto *fileButtons = new QWidget;
    auto *fileRow = new QHBoxLayout(fileButtons);
    fileRow->setContentsMargins(0, 0, 0, 0);
    fileRow->addWidget(m_revealLog);
    fileRow->addWidget(m_deleteLog);

    log->addWidget(new SettingRow(
        trOptimizationSettingsView("Keep a log"),
        trOptimizationSettingsView("Records how your computer performs and how you use it, all on this computer: CPU, memory, "
                  "speeds, which apps used what, when you were active or away, and the moments the computer slowed "
                  "down. No window titles or content. It works even when optimization is off. Turning it off stops "
                  "recording; what's already saved stays until you delete it."),
        m_log, body));
    m_detailRow = new SettingRow(
        trOptimizationSettingsView("Check how often"),
        trOptimizationSettingsView("How often the log reads your computer's numbers. Every second is the most detailed and uses "
                  "about 1% of one core. \"Minute by minute only\" records just the summaries."),
        m_detail, body);
    m_detailDaysRow = new SettingRow(
        trOptimizationSettingsView("Keep details for"),
        trOptimizationSettingsView("The every-second readings take the most space, so they are deleted after this many days. The "
                  "per-minute summaries are kept longer."),
        m_detailDays, body);
    m_logDaysRow = new SettingRow(
        trOptimizationSettingsView("Keep summaries for"),
        trOptimizationSettingsView("How long the per-minute summaries, the numbers for each app, and the list of events are kept."),
        m_logDays, body);
    log->addWidget(m_detailRow);
    log->addWidget(m_detailDaysRow);
    log->addWidget(m_logDaysRow);
    log->addWidget(new SettingRow(trOptimizationSettingsView("Log size"), trOptimizationSettingsView("How much disk space the log uses right now."),
                                  m_logSize, body));
    log->addWidget(new SettingRow(
        trOptimizationSettingsView("Log file"),
        trOptimizationSettingsView("Show in File Manager reveals the log file. Delete erases only this log. Your activity history "
                  "(the apps and websites you used) isn't touched. It can't be undone."),
        fileButtons, body));
    form->finish();

    connect(m_log, &QCheckBox::toggled, this, [this](bool on) {
        if (m_updating)
            return;
        m_services.settings->setValue(settingKey(SettingsKey::resourceLogEnabled), on);
        if (m_services.rescheduleRecorder)
            m_services.rescheduleRecorder();
    });
    connect(m_detail, &QComboBox::activated, this, [this](int index) {
        m_services.settings->setValue(settingKey(SettingsKey::resourceDetail), m_detail->itemData(index).toInt());
        if (m_services.rescheduleRecorder)
            m_services.rescheduleRecorder();
    });
    connect(m_detailDays, &QComboBox::activated, this, [this](int index) {
        m_services.settings->setValue(settingKey(SettingsKey::resourceDetailDays), m_detailDays->itemData(index).toInt());
    });
    connect(m_logDays, &QComboBox::activated, this, [this](int index) {
        m_services.settings->setValue(settingKey(SettingsKey::resourceLogDays), m_logDays->itemData(index).toInt());
    });
    connect(m_revealLog, &QPushButton::clicked, this, [this] {
        if (m_services.reveal && m_services.logPath)
            m_services.reveal(m_services.logPath());
    });
    connect(m_deleteLog, &QPushButton::clicked, this, [this] {
        if (confirmDeleteLog) {
            if (confirmDeleteLog(this))
                deleteLog();
            return;
        }
        ConfirmDialog::ask(this, trOptimizationSettingsView("Delete the whole resource log?"),
                           trOptimizationSettingsView("Your activity history isn't affected. This can't be undone."),
                           { { trOptimizationSettingsView("Delete"), true } }, [this](int) { deleteLog(); });
    });
}

void OptimizationSettingsView::writeTuning(const std::function<void(orvanta::OptimizerTuning &)> &change)
{
    if (m_updating)
        return;
    // The engine stores the whole tuning and, while on, runs a pass, also for an unchanged value.
    orvanta::OptimizerTuning tuning = m_services.optimizer->tuning();
    change(tuning);
    m_services.optimizer->setTuning(tuning);
}

void OptimizationSettingsView::requestNotifications()
{
    if (m_services.requestNotifications)
        m_services.requestNotifications();
    syncSettings();
}

void OptimizationSettingsView::syncSwitch()
{
    m_updating = true;
    const bool on = m_services.optimizer->isEnabled();
    m_main->setChecked(on);
    if (m_switchCaption)
        m_switchCaption->setText(captionFor(on));
    for (SettingRow *row : m_behaviour)
        row->setControlDisabled(!on);
    m_updating = false;
}

void OptimizationSettingsView::syncTuning()
{
    m_updating = true;
    const orvanta::OptimizerTuning &t = m_services.optimizer->tuning();
    const auto mode = std::find(orvanta::allOptimizerModes.begin(), orvanta::allOptimizerModes.end(), t.mode);
    m_mode->setSelected(mode == orvanta::allOptimizerModes.end() ? -1 : int(mode - orvanta::allOptimizerModes.begin()));
    select(m_idle, t.idleMinutes);
    select(m_focusIdle, t.focusIdleMinutes);
    select(m_checkEvery, t.checkEveryMinutes);
    select(m_wake, t.wakeSeconds);
    m_efficiency->setChecked(t.useEfficiencyCores);
    m_updating = false;
}

void OptimizationSettingsView::syncRules()
{
    const QList<KnownApp> apps = knownApps(m_services);
    m_updating = true;
    syncApps(apps);
    syncSchedules(apps);
    syncNeverTouch();
    m_updating = false;
}

QComboBox *OptimizationSettingsView::tierPicker(const QString &id) const
{
    for (int i = 0; i < m_appsLayout->count(); ++i)
        if (QWidget *row = m_appsLayout->itemAt(i)->widget(); row && row->objectName() == id)
            return row->findChild<QComboBox *>();
    return nullptr;
}

void OptimizationSettingsView::syncApps(const QList<KnownApp> &apps)
{
    if (apps != m_appsShown) {
        SettingsForm::clearLayout(m_appsLayout);
        m_appsShown = apps;
        m_appIds.clear();
        for (const KnownApp &app : apps) {
            auto *row = new QWidget;
            row->setObjectName(app.id);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(8);
            h->addWidget(new AppIconView(app.id, int(Style::scaled(18))));
            auto *name = new TextLabel(app.name);
            name->setElideMode(Qt::ElideRight);
            h->addWidget(name, 1);
            if (Optimizer::isEssential(app.id)) {
                h->addWidget(new TextLabel(trOptimizationSettingsView("Never touched"), Style::font(TextStyle::Body), Tone::Secondary));
            } else {
                QComboBox *box = makeTierPicker(app.name);
                h->addWidget(box);
                const QString id = app.id;
                connect(box, &QComboBox::activated, this, [this, box, id](int index) {
                    const auto tier = orvanta::AppTier(box->itemData(index).toInt());
                    m_services.optimizer->setTier(tier == orvanta::AppTier::alwaysOn
                                                      ? std::nullopt
                                                      : std::optional<orvanta::AppTier>(tier),
                                                  id);
                });
            }
            m_appsLayout->addWidget(row);
            m_appIds << app.id;
        }
    }
    const orvanta::TierMap &tiers = m_services.optimizer->rules().tiers;
    for (const QString &id : m_appIds) {
        if (QComboBox *box = tierPicker(id)) {
            const auto it = tiers.find(id.toStdString());
            showTier(box, int(it == tiers.end() ? orvanta::AppTier::alwaysOn : it->second));
        }
    }
}

QList<ScheduleEditor *> OptimizationSettingsView::scheduleEditors() const
{
    QList<ScheduleEditor *> editors;
    for (int i = 0; i < m_schedulesLayout->count(); ++i)
        if (auto *editor = qobject_cast<ScheduleEditor *>(m_schedulesLayout->itemAt(i)->widget()))
            editors << editor;
    return editors;
}

void OptimizationSettingsView::syncSchedules(const QList<KnownApp> &apps)
{
    // Editors are kept by schedule id and only added, removed or moved, so a name being typed
    // keeps its field and its focus.
    QHash<orvanta::Uuid, ScheduleEditor *> existing;
    for (ScheduleEditor *editor : scheduleEditors())
        existing.insert(editor->scheduleId(), editor);
    const std::vector<orvanta::Schedule> &schedules = m_services.optimizer->rules().schedules;
    QList<ScheduleEditor *> ordered;
    for (const orvanta::Schedule &s : schedules) {
        ScheduleEditor *editor = existing.take(s.id);
        if (!editor && !std::any_of(ordered.begin(), ordered.end(), [&](ScheduleEditor *e) { return e->scheduleId() == s.id; }))
            editor = new ScheduleEditor(s.id, m_services);
        if (editor)
            ordered << editor;
    }
    for (ScheduleEditor *gone : std::as_const(existing)) {
        m_schedulesLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    for (int i = 0; i < ordered.size(); ++i) {
        if (m_schedulesLayout->indexOf(ordered[i]) != i) {
            m_schedulesLayout->removeWidget(ordered[i]);
            m_schedulesLayout->insertWidget(i, ordered[i]);
        }
        ordered[i]->sync(apps);
    }
}

QStringList OptimizationSettingsView::addNeverTouchChoices() const
{
    QStringList ids;
    const auto &never = m_services.optimizer->rules().neverTouch;
    for (const KnownApp &app : knownApps(m_services)) {
        if (never.count(app.id.toStdString()) || Optimizer::essentials().contains(app.id)
            || app.id == AppIdentityResolver::ownId())
            continue;
        ids << app.id;
    }
    return ids;
}

void OptimizationSettingsView::removeNeverTouch(const QString &id)
{
    orvanta::OptimizerRules rules = m_services.optimizer->rules();
    rules.neverTouch.erase(id.toStdString());
    m_services.optimizer->setRules(std::move(rules));
}

void OptimizationSettingsView::syncNeverTouch()
{
    QStringList ids;
    for (const std::string &id : m_services.optimizer->rules().neverTouch) // byte order: capitals first
        ids << QString::fromStdString(id);
    if (ids == m_neverIds)
        return;
    m_neverIds = ids;
    SettingsForm::clearLayout(m_neverLayout);
    for (const QString &id : ids) {
        auto *row = new QWidget;
        row->setObjectName(id);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new AppIconView(id, int(Style::scaled(18))));
        const QString name = knownAppName(m_services, id);
        h->addWidget(new TextLabel(name), 1);
        // A link, as the other inline actions of the settings (Permissions' "Refresh").
        auto *remove = new LinkButton(trOptimizationSettingsView("Remove"));
        remove->setAccessibleName(trOptimizationSettingsView("Remove %1").arg(name));
        h->addWidget(remove);
        connect(remove, &LinkButton::clicked, this, [this, id] { removeNeverTouch(id); });
        m_neverLayout->addWidget(row);
    }
}

void OptimizationSettingsView::syncSettings()
{
    const Settings &s = *m_services.settings;
    m_updating = true;
    m_memoryAlerts->setChecked(s.boolean(settingKey(SettingsKey::optimizerMemoryAlerts)));
    m_runawayAlerts->setChecked(s.boolean(settingKey(SettingsKey::optimizerRunawayAlerts)));
    const bool anyAlert = m_memoryAlerts->isChecked() || m_runawayAlerts->isChecked();
    m_notificationNote->setVisible(anyAlert && m_services.notificationServer && !m_services.notificationServer());
    const bool logOn = s.boolean(settingKey(SettingsKey::resourceLogEnabled));
    const int detail = s.integer(settingKey(SettingsKey::resourceDetail));
    m_log->setChecked(logOn);
    select(m_detail, detail);
    select(m_detailDays, s.integer(settingKey(SettingsKey::resourceDetailDays)));
    select(m_logDays, s.integer(settingKey(SettingsKey::resourceLogDays)));
    m_detailRow->setControlDisabled(!logOn);
    m_detailDaysRow->setControlDisabled(!logOn || detail == 0);
    m_logDaysRow->setControlDisabled(!logOn);
    m_updating = false;
}

void OptimizationSettingsView::measureLog()
{
    m_logBytes = m_services.logSize ? m_services.logSize() : 0;
    m_logSize->setText(Bytes::file(m_logBytes));
}

void OptimizationSettingsView::deleteLog()
{
    // The button stays enabled and keeps the focus: disabling it would hand the focus to a control
    // far up the form, and the form would scroll there, away from the size it is about to show.
    const int generation = ++m_logGeneration;
    auto remove = m_services.deleteLog;
    runInBackground(
        this, [remove] { return remove ? remove() : false; },
        [this, generation](bool) {
            if (generation != m_logGeneration)
                return;
            measureLog();
            m_form->ensureWidgetVisible(m_logSize);
            m_form->ensureWidgetVisible(m_deleteLog);
            Q_EMIT logDeleted();
        });
}

void OptimizationSettingsView::showEvent(QShowEvent *event)
{
    measureLog();
    // Applications launched since the tab was last drawn are offered from now on.
    syncRules();
    QWidget::showEvent(event);
}

} // namespace pellmora
