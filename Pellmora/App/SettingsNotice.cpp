#include "App/SettingsNotice.h"

#include <QMessageBox>
#include <QPushButton>

namespace pellmora::SettingsNotice {

QString summary()
{
    return QStringLiteral("Pellmora can’t save its settings");
}

QString body(const QString &path, const QString &failure)
{
    return QStringLiteral("The settings file “%1” cannot be written (%2). Your changes apply while Pellmora runs "
                          "and are saved as soon as the file can be written.")
        .arg(path, failure);
}

std::unique_ptr<QMessageBox> makeQuitDialog(const QString &path, const QString &failure)
{
    const QString title = QStringLiteral("Your changes to the settings were not saved");
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Pellmora"), title, QMessageBox::Ok);
    // A path and the system's words: plain text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral("The settings file “%1” still cannot be written (%2). The changes to the "
                                           "settings that could not be written to it are lost when Pellmora quits.")
                                .arg(path, failure));
    box->button(QMessageBox::Ok)->setText(QStringLiteral("Quit"));
    box->setAccessibleName(title);
    return box;
}

} // namespace pellmora::SettingsNotice
