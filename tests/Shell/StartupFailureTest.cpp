#include "support/TestSupport.h"
#include "App/StartupFailure.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

QString shownText(QMessageBox &box)
{
    QStringList texts;
    for (const QLabel *label : box.findChildren<QLabel *>())
        if (label->isVisible())
            texts << label->text();
    return texts.join(u'\n');
}

// What a user who started Pellmora from a menu sees when the history cannot be opened.
TEST(StartupFailure, ShowsWhyAndWhereBeforeTheProgramStops)
{
    const QString description = QStringLiteral("Database error: attempt to write a readonly database");
    const QString path = QStringLiteral("/home/user/.local/share/Pellmora/<b>activity</b>.sqlite");
    auto box = StartupFailure::makeDialog(description, path);
    box->show();
    QApplication::processEvents();
    const QString text = shownText(*box);
    EXPECT_TRUE(text.contains(QStringLiteral("Pellmora can’t open its activity history"))) << text.toStdString();
    EXPECT_TRUE(text.contains(description)) << text.toStdString();
    // A path is shown as it is, never read as markup.
    EXPECT_TRUE(text.contains(path)) << text.toStdString();
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    ASSERT_TRUE(box->button(QMessageBox::Ok));
    EXPECT_TRUE(box->button(QMessageBox::Ok)->isVisible());
    // PELLMORA_SCREENSHOTS names a folder to keep the picture in, to look at.
    const QImage picture = test::grabInPoints(box.get());
    EXPECT_FALSE(picture.isNull());
    if (const QString folder = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !folder.isEmpty())
        picture.save(folder + QStringLiteral("/startup-failure.png"));
    box->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(box->isVisible());
}

} // namespace
