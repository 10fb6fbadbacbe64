#include "UI/Kit/Reveal.h"

#include "UiTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace pellmora;

namespace {

QMessageBox *failureBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("revealFailed") && w->isVisible())
            return qobject_cast<QMessageBox *>(w);
    }
    return nullptr;
}

class Reveal : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeFileManager>();
        manager = fake.get();
        FileManager::setShared(std::move(fake));
    }
    void TearDown() override
    {
        while (QMessageBox *box = failureBox())
            delete box;
        FileManager::setShared(nullptr);
    }
    FakeFileManager *manager = nullptr;
};

} // namespace

TEST_F(Reveal, OnlyAFailureIsToldAndTheMessageGivesThePath)
{
    const struct {
        FileManager::Outcome outcome;
        bool told;
    } cases[] = {
        {FileManager::Outcome::shown, false},
        {FileManager::Outcome::openedFolder, false},
        {FileManager::Outcome::failed, true},
    };
    for (const auto &c : cases) {
        manager->outcome = c.outcome;
        QWidget window;
        window.show();
        revealInFileManager(QStringLiteral("/home/someone/Pellmora/activity.sqlite"), &window);
        QMessageBox *box = failureBox();
        ASSERT_EQ(box != nullptr, c.told) << int(c.outcome);
        if (box) {
            EXPECT_EQ(box->informativeText(), QStringLiteral("/home/someone/Pellmora/activity.sqlite"));
            EXPECT_EQ(box->parentWidget(), &window);
            box->accept();
        }
    }
    EXPECT_EQ(manager->revealed.size(), 3);
}

TEST_F(Reveal, WrittenFilesOpenedWithoutAFileManagerAreToldWithTheirPath)
{
    const struct {
        FileManager::Outcome outcome;
        const char *box; // the message's name, none when nothing is said
    } cases[] = {
        {FileManager::Outcome::shown, nullptr},
        {FileManager::Outcome::openedFolder, "revealElsewhere"},
        {FileManager::Outcome::failed, "revealFailed"},
    };
    for (const auto &c : cases) {
        manager->outcome = c.outcome;
        QWidget window;
        window.show();
        revealWritten(QStringLiteral("/home/someone/exports"), QStringLiteral("The export was saved in this folder:"), &window);
        QMessageBox *shown = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && qobject_cast<QMessageBox *>(w))
                shown = qobject_cast<QMessageBox *>(w);
        ASSERT_EQ(shown != nullptr, c.box != nullptr) << int(c.outcome);
        if (shown) {
            EXPECT_EQ(shown->objectName(), QString::fromLatin1(c.box));
            EXPECT_EQ(shown->informativeText(), QStringLiteral("/home/someone/exports"));
            EXPECT_EQ(shown->parentWidget(), &window);
            delete shown;
        }
    }
}

// The folder's path, the one thing the message is there for, reads on one line where the screen
// has room, not broken at its slashes in a box as narrow as its short message.
TEST_F(Reveal, ThePathShowsOnOneLine)
{
    manager->outcome = FileManager::Outcome::openedFolder;
    const QString path = QStringLiteral("/home/someone/.local/share/Pellmora/exports/resource-log");
    QWidget window;
    window.resize(640, 480);
    window.show();
    revealWritten(path, QStringLiteral("The export was saved in this folder:"), &window);
    QMessageBox *shown = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QMessageBox *>(w))
            shown = qobject_cast<QMessageBox *>(w);
    ASSERT_NE(shown, nullptr);
    QApplication::processEvents();
    auto *label = shown->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(label, nullptr);
    const QFontMetrics metrics(label->font());
    EXPECT_GE(label->width(), metrics.horizontalAdvance(path)) << "a box " << shown->width() << " px wide";
    // The label's text at its width is as tall as on one line of any width.
    const int oneLine = label->heightForWidth(4000);
    const int height = label->heightForWidth(label->width());
    EXPECT_EQ(height, oneLine) << "the path takes " << height << " px where one line takes " << oneLine;
    delete shown;
}

TEST_F(Reveal, AWindowClosedBeforeTheAnswerGetsNoMessage)
{
    // The real file manager answers later; keep the answer until the window is gone.
    struct Late final : FileManager {
        Done pending;
        void reveal(const QString &, Done done) override { pending = std::move(done); }
    };
    auto late = std::make_unique<Late>();
    Late *raw = late.get();
    FileManager::setShared(std::move(late));
    auto window = std::make_unique<QWidget>();
    revealInFileManager(QStringLiteral("/tmp/gone"), window.get());
    window.reset();
    raw->pending(FileManager::Outcome::failed);
    EXPECT_EQ(failureBox(), nullptr);
}
