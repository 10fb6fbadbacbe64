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

} // namespace

void revealInFileManager(const QString &path, QWidget *parent)
{
    QPointer<QWidget> guard(parent);
    FileManager::shared().reveal(path, [path, guard, hadParent = parent != nullptr](FileManager::Outcome outcome) {
        if (outcome != FileManager::Outcome::failed || (hadParent && !guard))
            return;
        tellNothingShowedIt(path, guard);
    });
}

} // namespace pellmora
