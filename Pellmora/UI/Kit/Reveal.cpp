#include "UI/Kit/Reveal.h"

#include <QMessageBox>
#include <QPointer>

namespace pellmora {

namespace {

// Without a file manager the button would otherwise do nothing: say so, and give the path, which
// can be selected and copied.
void tellNothingShowedIt(const QString &path, QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Pellmora"),
                                QStringLiteral("No file manager could open this location."), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("revealFailed"));
    box->setInformativeText(path);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->open();
}

void tellWhereItWent(const QString &path, const QString &saved, QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Pellmora"), saved, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("revealElsewhere"));
    box->setInformativeText(path);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->open();
}

void reveal(const QString &path, const QString &saved, QWidget *parent)
{
    QPointer<QWidget> guard(parent);
    FileManager::shared().reveal(path, [path, saved, guard, hadParent = parent != nullptr](FileManager::Outcome outcome) {
        if (outcome == FileManager::Outcome::shown || (hadParent && !guard))
            return;
        if (outcome == FileManager::Outcome::failed)
            tellNothingShowedIt(path, guard);
        else if (!saved.isEmpty())
            tellWhereItWent(path, saved, guard);
    });
}

} // namespace

void revealInFileManager(const QString &path, QWidget *parent)
{
    reveal(path, QString(), parent);
}

void revealWritten(const QString &path, const QString &saved, QWidget *parent)
{
    reveal(path, saved, parent);
}

} // namespace pellmora
