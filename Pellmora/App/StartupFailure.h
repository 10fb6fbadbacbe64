#pragma once

#include <QString>

#include <memory>

class QMessageBox;

namespace pellmora {

// The program cannot run without its activity history. Started from a menu, a program that
// ends with a line on its standard error seems to do nothing: this says why on screen first.
namespace StartupFailure {

// The dialog for `description` ("Could not open database: …") about the file at `path`; for
// another program's file (`foreignFile`) the description, which names the file and what to do,
// is said alone.
std::unique_ptr<QMessageBox> makeDialog(const QString &description, const QString &path, bool foreignFile = false);
// Writes the log line and shows the dialog until the user closes it.
void show(const QString &description, const QString &path, bool foreignFile = false);

// Another copy of the program (`holder`, "process 4242", empty when unknown), started from
// another session or login, records into `folder`: this copy records nothing and ends. The
// text is the dialog's and the log's.
QString folderHeldText(const QString &folder, const QString &holder);
std::unique_ptr<QMessageBox> makeFolderHeldDialog(const QString &folder, const QString &holder);

} // namespace StartupFailure

} // namespace pellmora
