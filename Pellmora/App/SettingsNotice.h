#pragma once

#include <QString>

#include <memory>

class QMessageBox;

namespace pellmora {

// What the user is told about a settings file that cannot be written: once as a notification
// while the changes keep applying from memory, and before Quit when they would be lost.
namespace SettingsNotice {

QString summary();
// The notification's text for the file at `path` and the reason it cannot be written.
QString body(const QString &path, const QString &failure);
// The dialog a Quit shows first when changes still wait.
std::unique_ptr<QMessageBox> makeQuitDialog(const QString &path, const QString &failure);

} // namespace SettingsNotice

} // namespace pellmora
