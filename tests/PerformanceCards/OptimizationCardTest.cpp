// The optimization card over a real optimizer acting on a child process.
#include "CardsHarness.h"

#include "UI/Kit/Components.h"
#include "UI/Kit/SegmentedControl.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Performance/OptimizationCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLocale>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

constexpr uint64_t MiB = 1ull << 20;
const QString mail = QStringLiteral("com.example.Mail");
const QString calculator = QStringLiteral("org.gnome.Calculator");

class OptimizationCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        child = std::make_unique<Child>(Child::shell("exec sleep 1000"));
        ASSERT_TRUE(child->waitForTree(1));
        h.h.workspace.set(runningApp(QStringLiteral("com.example.Editor"), 999999),
                          {runningApp(QStringLiteral("com.example.Editor"), 999999), runningApp(mail, child->pid())});
        card = std::make_unique<OptimizationCard>(h.services);
        card->resize(900, 300);
    }
    void TearDown() override
    {
        card.reset();
        h.h.optimizer->setEnabled(false);
        QLocale::setDefault(saved);
    }

    QLocale saved;
    CardsHarness h;
    std::unique_ptr<Child> child;
    std::unique_ptr<OptimizationCard> card;
};

TEST_F(OptimizationCardTest, OffOffersTheSettingsAndTouchesNothing)
{
    EXPECT_FALSE(card->showsOnState());
    EXPECT_EQ(card->card()->titleLabel()->text(), QStringLiteral("Optimization is off"));
    EXPECT_FALSE(card->turnOnButton()->isHidden());
    EXPECT_TRUE(card->resumeAllButton()->isHidden() || !card->resumeAllButton()->isVisibleTo(card.get()));
    card->turnOnButton()->click();
    EXPECT_EQ(h.opened, QStringList {QStringLiteral("optimization")}); // stored before the window opens
    EXPECT_FALSE(h.h.optimizer->isEnabled());
    saveShot(card.get(), QStringLiteral("optimization-off"));
}

TEST_F(OptimizationCardTest, OnWithNothingHeld)
{
    h.enable();
    EXPECT_TRUE(card->showsOnState());
    EXPECT_EQ(card->card()->titleLabel()->text(), QStringLiteral("Optimization is on"));
    EXPECT_EQ(card->counterTexts(), (QStringList {"0 frozen", "0 on efficiency cores"}));
    EXPECT_TRUE(card->ruleTexts().isEmpty());
    EXPECT_FALSE(card->resumeAllButton()->isEnabled());
    card->rulesButton()->click();
    EXPECT_EQ(h.opened, QStringList {QStringLiteral("optimization")});
}

TEST_F(OptimizationCardTest, ModeChoiceWritesTheTuning)
{
    h.enable();
    orvanta::OptimizerTuning tuning = h.h.optimizer->tuning();
    tuning.idleMinutes = 10;
    tuning.focusIdleMinutes = 3.9; // written without its fraction
    h.h.optimizer->setTuning(tuning);
    EXPECT_EQ(card->modeDescription(), QStringLiteral("Allowed apps freeze after 10 minutes; busy background apps run on the efficiency cores."));
    EXPECT_TRUE(card->modeButton(0)->isChecked());
    card->modeButton(1)->click();
    EXPECT_EQ(h.h.optimizer->tuning().mode, orvanta::OptimizerMode::focus);
    EXPECT_EQ(h.h.optimizer->tuning().idleMinutes, 10); // nothing else of the tuning changes
    EXPECT_TRUE(h.h.settings.string(QStringLiteral("optimizerTuning")).contains(QStringLiteral("focus")));
    EXPECT_EQ(card->modeDescription(), QStringLiteral("Allowed apps freeze after 3 minutes; every busy background app runs on the efficiency cores."));
    // A mode set elsewhere shows here.
    tuning.mode = orvanta::OptimizerMode::balanced;
    h.h.optimizer->setTuning(tuning);
    EXPECT_TRUE(card->modeButton(0)->isChecked());
    // The keyboard: the arrow key moves the choice along the kit's segmented control.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(card->modeButton(0), &right);
    EXPECT_EQ(h.h.optimizer->tuning().mode, orvanta::OptimizerMode::focus);
    EXPECT_TRUE(card->modeButton(1)->isChecked());
    EXPECT_TRUE(card->findChild<SegmentedControl *>());
}

TEST_F(OptimizationCardTest, CountersRulesAndResumeAll)
{
    h.enable();
    h.reading({app(mail, "Mail", 300 * MiB)}); // the optimizer learns Mail's footprint
    h.h.optimizer->freezeNow(runningApp(mail, child->pid()));
    ASSERT_TRUE(waitStopped(child->pid(), true));
    EXPECT_EQ(card->counterTexts(), (QStringList {"1 frozen", "holding 300 MB", "0 on efficiency cores"}));
    EXPECT_TRUE(card->resumeAllButton()->isEnabled());

    h.h.optimizer->setOverride(orvanta::AppTier::canWait, mail, QStringLiteral("Mail"), 1);
    EXPECT_EQ(card->counterTexts().last(), QStringLiteral("1 temporary rule"));
    h.h.optimizer->setOverride(orvanta::AppTier::alwaysOn, calculator, QStringLiteral("Calculator"), 2);
    h.h.optimizer->setOverride(orvanta::AppTier::canWait, QStringLiteral("org.example.Gone"), QStringLiteral("Gone"), 3);
    EXPECT_EQ(card->counterTexts().last(), QStringLiteral("3 temporary rules"));
    const QStringList rules = card->ruleTexts();
    ASSERT_EQ(rules.size(), 3);
    EXPECT_TRUE(rules[0].startsWith(QStringLiteral("Mail: can wait until "))) << rules[0].toStdString();
    EXPECT_TRUE(rules[1].startsWith(QStringLiteral("Calculator: always on until "))); // the installed entry's name
    EXPECT_TRUE(rules[2].startsWith(QStringLiteral("org.example.Gone: can wait until "))); // neither running nor installed
    EXPECT_TRUE(rules[0].endsWith(QStringLiteral("AM")) || rules[0].endsWith(QStringLiteral("PM")));
    saveShot(card.get(), QStringLiteral("optimization-on"));

    card->removeButton(1)->click();
    EXPECT_EQ(card->ruleTexts().size(), 2);
    EXPECT_TRUE(card->ruleTexts()[1].startsWith(QStringLiteral("org.example.Gone")));

    card->resumeAllButton()->click();
    ASSERT_TRUE(waitStopped(child->pid(), false));
    EXPECT_EQ(card->counterTexts().first(), QStringLiteral("0 frozen"));
    EXPECT_FALSE(card->resumeAllButton()->isEnabled());
    EXPECT_TRUE(h.h.optimizer->isEnabled()); // resuming does not switch it off

    h.h.optimizer->setEnabled(false);
    EXPECT_EQ(card->card()->titleLabel()->text(), QStringLiteral("Optimization is off"));
}

} // namespace

namespace {

// On one kind of core no text promises efficiency cores: busy background apps run at background
// priority instead.
TEST(OptimizationCardKinds, OneKindOfCoreSpeaksOfBackgroundPriority)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    CardsHarness h(0);
    OptimizationCard card(h.services);
    card.resize(900, 300);
    const auto offText = [&] {
        QStringList texts;
        for (const TextLabel *label : card.findChildren<TextLabel *>())
            if (label->isVisibleTo(&card))
                texts << label->text();
        return texts.join(' ');
    };
    EXPECT_TRUE(offText().contains(QStringLiteral("busy background apps run at background priority so the app you're using stays fast")));
    EXPECT_FALSE(offText().contains(QStringLiteral("efficiency")));
    h.enable();
    EXPECT_EQ(card.modeDescription(), QStringLiteral("Allowed apps freeze after 10 minutes; busy background apps run at background priority."));
    EXPECT_EQ(card.counterTexts(), (QStringList {"0 frozen", "0 at background priority"}));
    h.h.optimizer->setEnabled(false);
    QLocale::setDefault(saved);
}

} // namespace
