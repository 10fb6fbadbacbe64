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

} // namespace pellmora::StartupFailure
