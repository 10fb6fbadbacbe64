// The settings window's Optimization tab over a real optimizer engine, a real resource log in a
// temporary folder and real child processes playing the applications.
#include "OptimizerHarness.h"

#include "OrvantaCore/Rules.h"
#include "UI/Settings/OptimizationSettingsView.h"
#include "UI/Settings/ScheduleEditor.h"
#include "UI/Settings/SettingsHelp.h"
#include "UI/Kit/ConfirmDialog.h"
#include "UI/Kit/SegmentedControl.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;
using orvanta::AppTier;

namespace {

const QString mail = QStringLiteral("com.example.Mail");
const QString front = QStringLiteral("com.example.Editor");
constexpr pid_t frontPid = 999999;

class OptimizationTabTest : public ::testing::Test {
public:
    void SetUp() override
    {
        app = std::make_unique<Child>(Child::shell("exec sleep 1000"));
        ASSERT_TRUE(app->waitForTree(1));
        h.make();
        h.workspace.set(runningApp(front, frontPid), {runningApp(front, frontPid), runningApp(mail, app->pid())});
        OptimizationServices s;
        s.optimizer = h.optimizer.get();
        s.settings = &h.settings;
        s.runningApps = [this] { return h.workspace.runningApplications(); };
        s.installedName = [](const QString &id) -> std::optional<QString> {
            if (id == QStringLiteral("org.gnome.Calculator"))
                return QStringLiteral("Calculator");
            return std::nullopt;
        };
        s.requestNotifications = [this] { ++notificationRequests; };
        s.notificationServer = [this] { return notificationServer; };
        s.logPath = [this] { return h.store->path(); };
        s.logSize = [this] { return ResourceStore::fileSize(h.store->path()); };
        s.deleteLog = [this] {
            h.store->deleteAll();
            return true;
        };
        s.rescheduleRecorder = [this] { ++reschedules; };
        s.reveal = [this](const QString &path) { revealed << path; };
        view = std::make_unique<OptimizationSettingsView>(std::move(s));
    }

    void TearDown() override
    {
        view.reset();
        h.optimizer->setEnabled(false); // puts back anything still frozen
        // The tab's switch started the safety net's watchers: end them with the test.
        h.seeWatchers();
    }

    static void choose(QComboBox *box, const QVariant &value)
    {
        const int index = box->findData(value);
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // Switched on at 10:00, Mail counts as used then; 11 minutes later the pass decides.
    void passElevenMinutes()
    {
        h.advance(11 * 60);
        h.optimizer->tick();
    }

    OptimizerHarness h;
    std::unique_ptr<Child> app;
    std::unique_ptr<OptimizationSettingsView> view;
    int notificationRequests = 0;
    int reschedules = 0;
    bool notificationServer = true;
    QStringList revealed;
};

} // namespace

TEST_F(OptimizationTabTest, TheMainSwitchAndATierFreezeABackgroundApplication)
{
    // Off: the behaviour rows show their values but cannot be changed.
    EXPECT_FALSE(view->mainSwitch()->isChecked());
    for (SettingRow *row : view->behaviourRows())
        EXPECT_FALSE(row->control()->isEnabled()) << row->titleLabel()->text().toStdString();
    EXPECT_EQ(view->idlePicker()->currentText(), QStringLiteral("10 minutes unused"));

    ASSERT_TRUE(view->appRowIds().contains(mail));
    QComboBox *picker = view->tierPicker(mail);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Always on"));
    choose(picker, int(AppTier::canWait));
    EXPECT_EQ(h.optimizer->rules().tiers.at(mail.toStdString()), AppTier::canWait);

    view->mainSwitch()->click();
    EXPECT_TRUE(h.optimizer->isEnabled());
    EXPECT_TRUE(h.settings.boolean(QStringLiteral("optimizerEnabled")));
    for (SettingRow *row : view->behaviourRows())
        EXPECT_TRUE(row->control()->isEnabled());
    passElevenMinutes();
    EXPECT_TRUE(waitStopped(app->pid(), true)) << "state " << stateOf(app->pid());

    // Back to "Always on": no tier is stored at all, and the pass puts it back at once.
    choose(view->tierPicker(mail), int(AppTier::alwaysOn));
    EXPECT_EQ(h.optimizer->rules().tiers.count(mail.toStdString()), 0u);
    EXPECT_TRUE(waitStopped(app->pid(), false));

    view->mainSwitch()->click();
    EXPECT_FALSE(h.optimizer->isEnabled());
}

TEST_F(OptimizationTabTest, ANeverTouchEntryIsLeftAloneAndCanBeRemoved)
{
    choose(view->tierPicker(mail), int(AppTier::canWait));
    ASSERT_TRUE(view->addNeverTouchChoices().contains(mail));
    EXPECT_FALSE(view->addNeverTouchChoices().contains(front) && Optimizer::essentials().contains(front));
    QMenu *menu = view->addNeverTouchButton()->menu();
    Q_EMIT menu->aboutToShow();
    QAction *add = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Mail"))
            add = action;
    ASSERT_NE(add, nullptr);
    add->trigger();
    EXPECT_EQ(view->neverTouchIds(), QStringList {mail});
    EXPECT_FALSE(view->addNeverTouchChoices().contains(mail));

    view->mainSwitch()->click();
    passElevenMinutes();
    EXPECT_FALSE(isStopped(app->pid()));

    view->removeNeverTouch(mail);
    EXPECT_TRUE(view->neverTouchIds().isEmpty());
    EXPECT_TRUE(view->addNeverTouchChoices().contains(mail));
    h.optimizer->tick();
    EXPECT_TRUE(waitStopped(app->pid(), true));
}

TEST_F(OptimizationTabTest, AScheduleAcrossMidnightApplies)
{
    view->addScheduleButton()->click();
    view->addScheduleButton()->click();
    ASSERT_EQ(h.optimizer->rules().schedules.size(), 2u);
    EXPECT_EQ(h.optimizer->rules().schedules[0].name, "Office hours");
    EXPECT_EQ(h.optimizer->rules().schedules[1].name, "Schedule 2");
    const orvanta::Schedule &first = h.optimizer->rules().schedules[0];
    EXPECT_EQ(first.window.start, 540);
    EXPECT_EQ(first.window.end, 1080);
    EXPECT_EQ(first.window.weekdays, (std::set<int64_t> {2, 3, 4, 5, 6}));

    // The second one is deleted; its editor goes and the first keeps its place.
    QList<ScheduleEditor *> editors = view->scheduleEditors();
    ASSERT_EQ(editors.size(), 2);
    ScheduleEditor *gone = editors[1];
    gone->deleteButton()->click();
    ASSERT_EQ(h.optimizer->rules().schedules.size(), 1u);
    EXPECT_FALSE(gone->write([](orvanta::Schedule &s) { s.name = "ghost"; }));
    EXPECT_EQ(h.optimizer->rules().schedules[0].name, "Office hours");

    ScheduleEditor *editor = view->scheduleEditors().value(0);
    ASSERT_NE(editor, nullptr);
    editor->fromField()->setTime(QTime(22, 0));
    editor->toField()->setTime(QTime(7, 0));
    for (int day : {1, 7}) // weekends too
        editor->dayButton(day)->click();
    editor->dayButton(2)->click(); // Monday off …
    editor->dayButton(2)->click(); // … and on again
    Q_EMIT editor->addButton()->menu()->aboutToShow();
    QAction *addMail = nullptr;
    for (QAction *action : editor->addButton()->menu()->actions())
        if (action->text() == QStringLiteral("Mail"))
            addMail = action;
    ASSERT_NE(addMail, nullptr);
    addMail->trigger();
    EXPECT_EQ(editor->appRows(), QStringList {mail});
    auto *picker = editor->findChild<QComboBox *>(mail);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Always on"));
    choose(picker, int(AppTier::canWait));

    const orvanta::Schedule &s = h.optimizer->rules().schedules[0];
    EXPECT_EQ(s.window.start, 1320);
    EXPECT_EQ(s.window.end, 420);
    EXPECT_EQ(s.window.weekdays, (std::set<int64_t> {1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(s.tiers.at(mail.toStdString()), AppTier::canWait);
    // The usual tier stays as it was.
    EXPECT_EQ(h.optimizer->rules().tiers.count(mail.toStdString()), 0u);
    EXPECT_EQ(view->tierPicker(mail)->currentText(), QStringLiteral("Always on"));

    // At 23:30 the window is open: Mail can wait, so after its idle time it is frozen.
    h.now = QDateTime(QDate(2026, 12, 14), QTime(23, 30), Qt::LocalTime);
    view->mainSwitch()->click();
    passElevenMinutes();
    EXPECT_TRUE(waitStopped(app->pid(), true));
    // At 07:30 the next morning it has closed, and Mail is always on again.
    h.now = QDateTime(QDate(2026, 12, 15), QTime(7, 30), Qt::LocalTime);
    h.optimizer->tick();
    EXPECT_TRUE(waitStopped(app->pid(), false));
}

TEST_F(OptimizationTabTest, TypingANameStoresEachKeystrokeAndKeepsTheField)
{
    view->addScheduleButton()->click();
    view->show();
    QApplication::setActiveWindow(view.get());
    ScheduleEditor *editor = view->scheduleEditors().value(0);
    ASSERT_NE(editor, nullptr);
    QLineEdit *field = editor->nameField();
    field->setFocus();
    field->selectAll();
    QSignalSpy stored(h.optimizer.get(), &Optimizer::rulesChanged);
    QTest::keyClicks(field, QStringLiteral("Night"));
    EXPECT_EQ(stored.count(), 5);
    EXPECT_EQ(h.optimizer->rules().schedules[0].name, "Night");
    EXPECT_EQ(view->scheduleEditors().value(0), editor);
    EXPECT_EQ(editor->nameField(), field);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("Night"));
}

TEST_F(OptimizationTabTest, EssentialsArePinnedAndUnknownAppsAreNamedByTheirEntryOrId)
{
    orvanta::OptimizerRules rules = h.optimizer->rules();
    rules.tiers["org.gnome.Calculator"] = AppTier::canWait;
    rules.tiers["net.example.Gone"] = AppTier::checkPeriodically;
    rules.neverTouch.insert("org.example.OnlyHere");
    h.optimizer->setRules(rules);
    h.workspace.set(runningApp(front, frontPid),
                    {runningApp(front, frontPid), runningApp(mail, app->pid()), runningApp(QStringLiteral("xterm"), frontPid)});
    view->hide();
    view->show(); // a new drawing lists what launched since

    const OptimizationServices &s = view->services();
    QStringList names;
    for (const KnownApp &known : knownApps(s))
        names << known.name;
    // Sorted by name without regard to case; never-touch-only entries are not known apps.
    EXPECT_EQ(names, (QStringList {QStringLiteral("Calculator"), QStringLiteral("Editor"), QStringLiteral("Mail"),
                                   QStringLiteral("net.example.Gone"), QStringLiteral("xterm")}))
        << names.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(knownAppName(s, QStringLiteral("net.example.Gone")), QStringLiteral("net.example.Gone"));
    EXPECT_TRUE(Optimizer::isEssential(QStringLiteral("xterm")));
    EXPECT_TRUE(Optimizer::isEssential(QStringLiteral("pellmora")));
    EXPECT_EQ(view->tierPicker(QStringLiteral("xterm")), nullptr);
    EXPECT_EQ(view->tierPicker(QStringLiteral("org.gnome.Calculator"))->currentText(), QStringLiteral("Can wait"));
    EXPECT_FALSE(view->addNeverTouchChoices().contains(QStringLiteral("xterm")));
    EXPECT_EQ(view->neverTouchIds(), QStringList {QStringLiteral("org.example.OnlyHere")});
}

TEST_F(OptimizationTabTest, AlertsAskTheNotificationServerOnlyWhenTurnedOn)
{
    // Opening the tab asks nothing, even with both alerts on.
    EXPECT_EQ(notificationRequests, 0);
    EXPECT_TRUE(view->memoryAlertsSwitch()->isChecked());
    view->mainSwitch()->click();
    EXPECT_EQ(notificationRequests, 1);
    view->memoryAlertsSwitch()->click(); // off: nothing asked
    EXPECT_FALSE(h.settings.boolean(QStringLiteral("optimizerMemoryAlerts")));
    EXPECT_EQ(notificationRequests, 1);
    view->memoryAlertsSwitch()->click();
    EXPECT_EQ(notificationRequests, 2);
    view->mainSwitch()->click(); // off
    view->memoryAlertsSwitch()->click();
    view->runawayAlertsSwitch()->click();
    view->mainSwitch()->click(); // on with both alerts off: nothing asked
    EXPECT_EQ(notificationRequests, 2);

    // Without a notification server the tab says so while an alert is on.
    notificationServer = false;
    view->runawayAlertsSwitch()->click();
    EXPECT_FALSE(view->notificationNote()->isHidden());
    notificationServer = true;
    view->runawayAlertsSwitch()->click();
    EXPECT_TRUE(view->notificationNote()->isHidden());
}

TEST_F(OptimizationTabTest, LogControlsFollowTheLogSwitchAndDeletingEmptiesTheLog)
{
    struct Case {
        bool log;
        int detail;
        bool detailEnabled, detailDaysEnabled, logDaysEnabled;
    };
    for (const Case &c : {Case {true, 1, true, true, true}, Case {true, 0, true, false, true},
                          Case {false, 5, false, false, false}}) {
        h.settings.setValue(QStringLiteral("resourceLogEnabled"), c.log);
        h.settings.setValue(QStringLiteral("resourceDetail"), c.detail);
        EXPECT_EQ(view->detailPicker()->isEnabled(), c.detailEnabled) << c.log << c.detail;
        EXPECT_EQ(view->detailDaysPicker()->isEnabled(), c.detailDaysEnabled) << c.log << c.detail;
        EXPECT_EQ(view->logDaysPicker()->isEnabled(), c.logDaysEnabled) << c.log << c.detail;
        EXPECT_TRUE(view->deleteLogButton()->isEnabled());
    }
    view->logSwitch()->click();
    EXPECT_TRUE(h.settings.boolean(QStringLiteral("resourceLogEnabled")));
    choose(view->detailPicker(), 10);
    EXPECT_EQ(h.settings.integer(QStringLiteral("resourceDetail")), 10);
    EXPECT_EQ(reschedules, 2);
    choose(view->detailDaysPicker(), 1);
    EXPECT_EQ(view->detailDaysPicker()->currentText(), QStringLiteral("1 day"));
    choose(view->logDaysPicker(), 180);
    EXPECT_EQ(h.settings.integer(QStringLiteral("resourceLogDays")), 180);
    EXPECT_EQ(reschedules, 2); // retention waits for the next pruning

    view->revealLogButton()->click();
    EXPECT_EQ(revealed, QStringList {h.store->path()});

    // A switch-on event is in the log; deleting it empties the log after the question.
    view->mainSwitch()->click();
    ASSERT_FALSE(h.events().empty());
    int asked = 0;
    view->confirmDeleteLog = [&](QWidget *) { return ++asked == 2; };
    view->deleteLogButton()->click(); // dismissed: nothing happens
    QSignalSpy deleted(view.get(), &OptimizationSettingsView::logDeleted);
    view->deleteLogButton()->click();
    ASSERT_TRUE(deleted.wait(10000));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(h.events().empty());
    EXPECT_EQ(view->logSize(), ResourceStore::fileSize(h.store->path()));
    EXPECT_FALSE(view->logSizeLabel()->text().isEmpty());
}

TEST_F(OptimizationTabTest, TheLogDeletionAsksInTheOneDialogAndTheNewSizeStaysInView)
{
    view->mainSwitch()->click(); // an event in the log
    view->resize(680, 420);
    view->show();
    auto *form = view->findChild<QScrollArea *>();
    ASSERT_NE(form, nullptr);
    form->ensureWidgetVisible(view->deleteLogButton());
    view->deleteLogButton()->setFocus();
    view->deleteLogButton()->click();
    ConfirmDialog *dialog = view->findChild<ConfirmDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->questionLabel()->text(), QStringLiteral("Delete the whole resource log?"));
    ASSERT_EQ(dialog->choiceButtons().size(), 1);
    EXPECT_TRUE(dialog->choiceButtons()[0]->property("destructive").toBool());
    QSignalSpy deleted(view.get(), &OptimizationSettingsView::logDeleted);
    ASSERT_TRUE(dialog->choose(QStringLiteral("Delete")));
    ASSERT_TRUE(deleted.wait(10000));
    QCoreApplication::processEvents();
    // The size it now shows is on screen, not scrolled away.
    const QRect size(view->logSizeLabel()->mapTo(form->viewport(), QPoint(0, 0)), view->logSizeLabel()->size());
    EXPECT_TRUE(form->viewport()->rect().contains(size)) << size.y() << " in " << form->viewport()->height();
    view->hide();
}

TEST_F(OptimizationTabTest, TheCaptionAndTheEfficiencyHelpSayWhatIsTrue)
{
    EXPECT_EQ(view->switchCaption()->text(),
              QStringLiteral("Off until you turn it on. Click ? next to anything to see what it does."));
    view->mainSwitch()->click();
    EXPECT_EQ(view->switchCaption()->text(), QStringLiteral("Click ? next to anything to see what it does."));
    view->mainSwitch()->click();
    EXPECT_TRUE(view->switchCaption()->text().startsWith(QStringLiteral("Off until")));

    // No efficiency cores here (the services say none): the help does not claim any.
    const SettingRow *row = view->behaviourRows().constLast();
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral("Use efficiency cores"));
    EXPECT_TRUE(row->helpText()->text().contains(QStringLiteral("one kind of core")));
    OptimizationServices hybrid = view->services();
    hybrid.efficiencyCores = [] { return 4; };
    OptimizationSettingsView other(std::move(hybrid));
    EXPECT_TRUE(other.behaviourRows().constLast()->helpText()->text().startsWith(
        QStringLiteral("Your computer has fast cores, and slower cores")));
}

TEST_F(OptimizationTabTest, TheModeIsASegmentedPickerThatTheMouseAndKeyboardSetAndThatFollowsTheEngine)
{
    SegmentedControl *mode = view->modePicker();
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->count(), 2);
    EXPECT_EQ(mode->accessibleName(), QStringLiteral("Mode"));
    EXPECT_EQ(mode->segment(0)->text(), QStringLiteral("Balanced"));
    EXPECT_EQ(mode->segment(1)->text(), QStringLiteral("Focus"));
    EXPECT_EQ(mode->selected(), 0);
    EXPECT_FALSE(mode->isEnabled()); // the optimizer is off

    // Off, the engine is told elsewhere (the performance page): the picker follows.
    orvanta::OptimizerTuning focus = h.optimizer->tuning();
    focus.mode = orvanta::OptimizerMode::focus;
    h.optimizer->setTuning(focus);
    EXPECT_EQ(mode->selected(), 1);
    focus.mode = orvanta::OptimizerMode::balanced;
    h.optimizer->setTuning(focus);
    EXPECT_EQ(mode->selected(), 0);

    view->mainSwitch()->click();
    ASSERT_TRUE(mode->isEnabled());
    QTest::mouseClick(mode->segment(1), Qt::LeftButton);
    EXPECT_EQ(h.optimizer->tuning().mode, orvanta::OptimizerMode::focus);
    EXPECT_TRUE(h.settings.string(QStringLiteral("optimizerTuning")).contains(QStringLiteral("\"focus\"")))
        << h.settings.string(QStringLiteral("optimizerTuning")).toStdString();

    // Tab reaches a segment; the arrow keys move the choice and store it.
    view->show();
    QApplication::setActiveWindow(view.get());
    mode->segment(1)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(mode->segment(1), Qt::Key_Left);
    EXPECT_EQ(mode->selected(), 0);
    EXPECT_EQ(h.optimizer->tuning().mode, orvanta::OptimizerMode::balanced);
    EXPECT_TRUE(h.settings.string(QStringLiteral("optimizerTuning")).contains(QStringLiteral("\"balanced\"")));
    view->mainSwitch()->click();
}

TEST(OptimizationTabTexts, LabelsAndWeekdayOrder)
{
    EXPECT_EQ(OptimizationSettingsView::focusIdleLabel(1), QStringLiteral("1 minute unused"));
    EXPECT_EQ(OptimizationSettingsView::focusIdleLabel(2), QStringLiteral("2 minutes unused"));
    EXPECT_EQ(OptimizationSettingsView::dayLabel(1), QStringLiteral("1 day"));
    EXPECT_EQ(OptimizationSettingsView::dayLabel(30), QStringLiteral("30 days"));
    EXPECT_EQ(OptimizationSettingsView::detailLabel(0), QStringLiteral("Minute by minute only"));

    // Monday first whatever the locale; stored numbers stay 1 = Sunday … 7 = Saturday.
    QList<int> numbers;
    QString letters;
    for (const auto &[number, letter] : ScheduleEditor::days()) {
        numbers << number;
        letters += QString::fromLatin1(letter);
    }
    EXPECT_EQ(numbers, (QList<int> {2, 3, 4, 5, 6, 7, 1}));
    EXPECT_EQ(letters, QStringLiteral("MTWTFSS"));
}
