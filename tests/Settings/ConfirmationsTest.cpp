// The one confirmation dialog, the uninstall texts and what uninstalling leaves.
#include "SettingsFixture.h"

#include "App/Installation.h"
#include "Platform/GnomeShellExtension.h"
#include "Platform/KWinScript.h"
#include "UI/Kit/ConfirmDialog.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Settings/DataSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>

namespace pellmora::test {
namespace {

TEST(ConfirmDialog, AsksInBoldInTheBodyAndItsDestructiveChoiceReadsInLightAndDark)
{
    for (bool dark : { false, true }) {
        ConfirmDialog dialog(QStringLiteral("Delete all recorded activity?"), QStringLiteral("This can't be undone."),
                             { { QStringLiteral("Delete Everything"), true } });
        dialog.setPalette(Style::palette(dark));
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.questionLabel()->text(), QStringLiteral("Delete all recorded activity?"));
        EXPECT_GE(dialog.questionLabel()->font().weight(), QFont::DemiBold);
        EXPECT_EQ(dialog.messageLabel()->text(), QStringLiteral("This can't be undone."));
        QPushButton *destructive = dialog.choiceButtons().value(0);
        ASSERT_NE(destructive, nullptr);
        const QPalette palette = destructive->palette();
        const QColor text = palette.color(QPalette::ButtonText);
        // Red, and readable on the button face and on the window around it.
        EXPECT_GT(text.red(), text.blue()) << dark;
        EXPECT_GE(Style::contrast(text, palette.color(QPalette::Button)), 4.5) << dark;
        EXPECT_GE(Style::contrast(text, palette.color(QPalette::Window)), 4.5) << dark;
        // Return does not destroy: Cancel is the default.
        ASSERT_NE(dialog.cancelButton(), nullptr);
        EXPECT_TRUE(dialog.cancelButton()->isDefault());
        EXPECT_FALSE(destructive->isDefault());
    }
}

TEST(ConfirmDialog, TellsWhichChoiceWasTakenAndNothingForCancel)
{
    struct Case {
        const char *pressed;
        int chosen;
    };
    for (const Case &c : { Case { "Export Backup First…", 0 }, Case { "Delete Everything and Uninstall", 1 },
                           Case { "Cancel", ConfirmDialog::cancelled } }) {
        int reported = -2;
        ConfirmDialog *dialog = ConfirmDialog::ask(nullptr, QStringLiteral("Uninstall Pellmora?"), QString(),
                                                   { { QStringLiteral("Export Backup First…"), false },
                                                     { QStringLiteral("Delete Everything and Uninstall"), true } },
                                                   [&](int index) { reported = index; });
        QPointer<ConfirmDialog> guard(dialog);
        EXPECT_FALSE(dialog->messageLabel()->isVisibleTo(dialog));
        ASSERT_TRUE(dialog->choose(QString::fromUtf8(c.pressed)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(reported, c.chosen == ConfirmDialog::cancelled ? -2 : c.chosen) << c.pressed;
        EXPECT_TRUE(guard.isNull()) << c.pressed; // closed and gone
    }
}

TEST(Uninstallation, TheProgramFileStaysUnlessItIsTheUsersOwnCopy)
{
    const QString home = QStringLiteral("/home/ann");
    struct Case {
        const char *executable;
        bool kept;
    };
    for (const Case &c : { Case { "/home/ann/.local/bin/pellmora", false }, Case { "/usr/bin/pellmora", true },
                           Case { "/opt/pellmora/pellmora", true }, Case { "/home/ann/src/pellmora/build/pellmora", true },
                           Case { "/home/ann/Downloads/pellmora", true } }) {
        const auto kept = Installation::programKeptOnUninstall(QString::fromLatin1(c.executable), home);
        EXPECT_EQ(kept.has_value(), c.kept) << c.executable;
        EXPECT_EQ(kept.value_or(QString()), c.kept ? QString::fromLatin1(c.executable) : QString()) << c.executable;
    }
}

TEST(Uninstallation, WhatIsLeftIsTheKeptProgramAndEveryOwnedPathStillThere)
{
    TempFolder folder;
    const QString gone = folder.file(QStringLiteral("Pellmora"));
    const QString stuck = folder.file(QStringLiteral("pellmora.desktop"));
    QFile f(stuck);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(Installation::leftAfterUninstall({ gone, stuck, QString() }, QStringLiteral("/usr/bin/pellmora")),
              (QStringList { QStringLiteral("/usr/bin/pellmora"), stuck }));
    EXPECT_TRUE(Installation::leftAfterUninstall({ gone }, std::nullopt).isEmpty());
}

using UninstallFooterTest = SettingsFixture;

TEST_F(UninstallFooterTest, SaysWhatIsRemovedAndWhatStaysBeforeTheUserConfirms)
{
    const auto footer = [](DataSettings &tab) {
        for (TextLabel *label : tab.findChildren<TextLabel *>())
            if (label->text().startsWith(QStringLiteral("Deletes all activity")))
                return label->text();
        return QString();
    };
    const QString gnome = QStringLiteral("the GNOME Shell extension (pellmora@pellmora.app)");
    const QString kwin = QStringLiteral("the KWin script");
    struct Case {
        const char *kept; // the program file uninstalling leaves, if any
        bool gnomeExtension;
        bool kwinScript;
        const char *removed; // how the footer's list of what goes ends
    };
    for (const Case &c : { Case { nullptr, false, false, "settings, the autostart entry and the menu entry, and moves" },
                           Case { nullptr, true, false, "the menu entry and the GNOME Shell extension (pellmora@pellmora.app), and moves" },
                           Case { nullptr, false, true, "the menu entry and the KWin script, and moves" },
                           Case { "/opt/pellmora/pellmora", true, true,
                                  "the menu entry, the GNOME Shell extension (pellmora@pellmora.app) and the KWin script. The program file stays" },
                           Case { "/opt/pellmora/pellmora", false, false, "the autostart entry and the menu entry. The program file stays" } }) {
        SCOPED_TRACE(c.removed);
        services.programKeptOnUninstall = [&c] {
            return c.kept ? std::optional<QString>(QString::fromLatin1(c.kept)) : std::nullopt;
        };
        services.shellReporters = [&c] { return SettingsServices::ShellReporters { c.gnomeExtension, c.kwinScript }; };
        DataSettings tab(services);
        const QString text = footer(tab);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.removed))) << text.toStdString();
        EXPECT_EQ(text.contains(gnome), c.gnomeExtension) << text.toStdString();
        EXPECT_EQ(text.contains(kwin), c.kwinScript) << text.toStdString();
        if (c.kept) {
            EXPECT_TRUE(text.contains(QString::fromLatin1(c.kept))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("nothing is left"))) << text.toStdString();
        } else {
            EXPECT_TRUE(text.contains(QStringLiteral("to the trash — nothing is left"))) << text.toStdString();
        }
    }
}

TEST(Uninstallation, TheShellsReportersThatStayAreNamedInTheListOfWhatIsLeft)
{
    // The test's own home: both reporters' files as an install leaves them.
    ASSERT_TRUE(QDir().mkpath(GnomeShellExtension::folder()));
    ASSERT_TRUE(QDir().mkpath(KWinScript::folder()));
    QFile script(KWinScript::path(QStringLiteral("5eed")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.close();

    const QStringList left = Installation::leftAfterUninstall({ GnomeShellExtension::folder(), KWinScript::folder() }, std::nullopt);
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(Installation::describeLeftover(left[0]),
              QStringLiteral("GNOME Shell extension pellmora@pellmora.app: ") + GnomeShellExtension::folder());
    EXPECT_EQ(Installation::describeLeftover(left[1]), QStringLiteral("KWin script: ") + KWinScript::folder());
    EXPECT_EQ(Installation::describeLeftover(QStringLiteral("/usr/bin/pellmora")), QStringLiteral("/usr/bin/pellmora"));

    QDir(GnomeShellExtension::folder()).removeRecursively();
    QDir(KWinScript::folder()).removeRecursively();
    EXPECT_TRUE(Installation::leftAfterUninstall({ GnomeShellExtension::folder(), KWinScript::folder() }, std::nullopt).isEmpty());
}

// What stays after uninstalling is read one path a line, as a list, not as one run-on line.
TEST(Uninstallation, TheDialogOfWhatStaysShowsOnePathALine)
{
    const QStringList left { QStringLiteral("/usr/bin/pellmora"),
                             QStringLiteral("GNOME Shell extension pellmora@pellmora.app: /home/user/.local/share/gnome-shell/extensions/pellmora@pellmora.app"),
                             QStringLiteral("KWin script: /home/user/.local/share/Pellmora/kwin/pellmora.js") };
    const QString message = Installation::leftoverMessage(left);
    const QStringList lines = left + QStringList { QString(), QStringLiteral("Remove them with the package manager that installed them, or by hand.") };
    EXPECT_EQ(message.split(QChar(QChar::LineSeparator)), lines);

    ConfirmDialog dialog(QStringLiteral("Pellmora is uninstalled, but these stay on this computer:"), message, {}, nullptr,
                         ConfirmDialog::cancelled, QStringLiteral("Quit"));
    // Wide enough for the whole text on one line: only line breaks make more than one.
    dialog.resize(3000, 400);
    dialog.show();
    QCoreApplication::processEvents();
    TextLabel *label = dialog.messageLabel();
    ASSERT_GE(label->width(), 2500);
    const QImage picture = grabInPoints(label).convertToFormat(QImage::Format_RGB32);
    const QColor background = dialog.palette().color(QPalette::Window);
    int top = -1, bottom = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue()) > 90) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    ASSERT_GE(top, 0) << "nothing drawn";
    const int lineSpacing = QFontMetrics(label->font()).lineSpacing();
    EXPECT_GE(bottom - top, 3 * lineSpacing) << "the lines run together: ink spans " << bottom - top << " px";
    EXPECT_LE(bottom, label->height());
}

} // namespace
} // namespace pellmora::test
