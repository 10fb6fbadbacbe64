#include "UI/Kit/Reveal.h"

#include "UI/Kit/ScreenFit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>

namespace pellmora {

namespace {

// A note over `parent` that gives the path, which can be selected and copied.
void tell(QMessageBox::Icon icon, const QString &text, const QString &name, const QString &path, QWidget *parent)
{
    auto *box = new QMessageBox(icon, QStringLiteral("Pellmora"), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(name);
    box->setInformativeText(path);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The box takes the width of its short message and would break the path at every slash: the
    // path gets a line of its own, as far as the screen has room.
    if (auto *shown = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        const QRect room = parent ? freeAreaAt(parent->window()->geometry().center()) : freeArea(QGuiApplication::primaryScreen());
        shown->setWordWrap(false);
        const int whole = shown->sizeHint().width();
        shown->setWordWrap(true);
        shown->setMinimumWidth(std::min(whole, room.width() * 3 / 4));
    }
    box->open();
}

void reveal(const QString &path, const QString &saved, QWidget *parent)
{
    QPointer<QWidget> guard(parent);
    FileManager::shared().reveal(path, [path, saved, guard, hadParent = parent != nullptr](FileManager::Outcome outcome) {
        if (outcome == FileManager::Outcome::shown || (hadParent && !guard))
            return;
        // Without a file manager the button would otherwise do nothing: say so.
        if (outcome == FileManager::Outcome::failed)
            tell(QMessageBox::Warning, QStringLiteral("No file manager could open this location."),
                 QStringLiteral("revealFailed"), path, guard);
        else if (!saved.isEmpty())
            tell(QMessageBox::Information, saved, QStringLiteral("revealElsewhere"), path, guard);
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
