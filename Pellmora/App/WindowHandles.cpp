#include "App/WindowHandles.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

namespace pellmora {

namespace {

void showNote(QPointer<QMessageBox> &box, const QString &text)
{
    if (!box) {
        box = new QMessageBox(QMessageBox::Information, QStringLiteral("Pellmora"), text);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->setModal(false);
    }
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace

void DashboardWindow::show(const std::optional<QString> &)
{
    static QPointer<QMessageBox> box;
    showNote(box, unavailableText());
}

QString DashboardWindow::unavailableText()
{
    return QCoreApplication::translate("pellmora::DashboardWindow", "The dashboard is not available yet.");
}

void SettingsWindow::show()
{
    static QPointer<QMessageBox> box;
    showNote(box, unavailableText());
}

QString SettingsWindow::unavailableText()
{
    return QCoreApplication::translate("pellmora::SettingsWindow", "The settings are not available yet.");
}

} // namespace pellmora
