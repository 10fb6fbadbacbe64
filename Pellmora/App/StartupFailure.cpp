#include "App/StartupFailure.h"

#include <QMessageBox>

namespace pellmora::StartupFailure {

std::unique_ptr<QMessageBox> makeDialog(const QString &description, const QString &path, bool foreignFile)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QStringLiteral("Pellmora"),
        QStringLiteral("Pellmora can’t open its activity history"), QMessageBox::Ok);
    // The texts hold a path and SQLite's words: plain text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(foreignFile ? description
                                        : QStringLiteral("%1\n\nThe history is kept in %2. Pellmora stops until it "
                                                         "can open and write that file; it is left as it is.")
                                              .arg(description, path));
    box->setAccessibleName(QStringLiteral("Pellmora can’t open its activity history"));
    return box;
}

void show(const QString &description, const QString &path, bool foreignFile)
{
    qCritical("%s", qUtf8Printable(description));
    makeDialog(description, path, foreignFile)->exec();
}

QString folderHeldText(const QString &folder, const QString &holder)
{
    const QString who = holder.isEmpty() ? QStringLiteral("Another copy of Pellmora")
                                         : QStringLiteral("Another copy of Pellmora (%1)").arg(holder);
    return QStringLiteral("%1 is recording into the data folder “%2”: it was started from another session or login. "
                          "One copy records into a data folder at a time, so this copy records nothing and ends. "
                          "To record from here, quit the other copy first.")
        .arg(who, folder);
}

std::unique_ptr<QMessageBox> makeFolderHeldDialog(const QString &folder, const QString &holder)
{
    const QString heading = QStringLiteral("Pellmora is already recording in another session");
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Pellmora"), heading, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(folderHeldText(folder, holder));
    box->setAccessibleName(heading);
    return box;
}

} // namespace pellmora::StartupFailure
