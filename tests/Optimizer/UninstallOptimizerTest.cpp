// Uninstalling with the optimizer on: the dialog of what stays keeps the program running for as
// long as the user leaves it open. What the optimizer held is given back at once, and no pass
// after that holds anything again or brings back the data folder just removed.
#include "OptimizerHarness.h"

#include "App/Installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString uninstallMail = QStringLiteral("com.example.UninstallMail");
const QString uninstallEditor = QStringLiteral("com.example.UninstallEditor");
constexpr pid_t uninstallEditorPid = 999999; // in front, never held

bool allInState(const std::vector<ProcessKey> &keys, bool stopped)
{
    return std::all_of(keys.begin(), keys.end(), [&](const ProcessKey &key) { return waitStopped(key.pid, stopped); });
}

} // namespace

TEST(UninstallOptimizer, WhatWasHeldIsGivenBackAndNothingIsHeldOrWrittenAgain)
{
    Child mail = Child::shell("sleep 1000 & sleep 1000");
    ASSERT_TRUE(mail.waitForTree(3));
    const std::vector<ProcessKey> keys = ProcessControl::processes(mail.pid());

    OptimizerHarness h;
    // The record lies in a data folder of its own, as in the program (settings live elsewhere).
    const QString data = h.folder.file(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    h.net = std::make_unique<SafetyNet>(SafetyNet::Options {data, h.owner.pid(), h.owner.key().start, false, std::nullopt});
    h.make();
    h.optimizer->setTier(orvanta::AppTier::canWait, uninstallMail);
    h.workspace.set(runningApp(uninstallEditor, uninstallEditorPid),
                    {runningApp(uninstallEditor, uninstallEditorPid), runningApp(uninstallMail, mail.pid())});
    h.optimizer->start();
    h.enable();
    h.advance(11 * 60);
    h.optimizer->tick();
    ASSERT_TRUE(h.optimizer->managed().contains(uninstallMail));
    ASSERT_TRUE(allInState(keys, true));
    ASSERT_FALSE(h.record().isEmpty());

    Installation::stopOptimizer(*h.optimizer);
    EXPECT_TRUE(allInState(keys, false));
    EXPECT_TRUE(h.optimizer->managed().isEmpty());
    EXPECT_FALSE(QFile::exists(h.net->filePath()));

    // The files go; the user reads the dialog for a while, the passes go on being asked for.
    ASSERT_TRUE(QDir(data).removeRecursively());
    for (int pass = 0; pass < 3; ++pass) {
        h.advance(20 * 60);
        h.optimizer->tick();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(h.optimizer->managed().isEmpty());
    for (const ProcessKey &key : keys)
        EXPECT_FALSE(isStopped(key.pid)) << key.pid;
    EXPECT_FALSE(QFileInfo::exists(data)) << "the removed data folder came back";
}
