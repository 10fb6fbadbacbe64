#pragma once

#include "Platform/FileManager.h"

#include <QString>

class QWidget;

namespace pellmora {

// "Reveal in file manager": the file selected in its folder, or the folder itself, through the
// shared file manager (tests replace it with FileManager::setShared). When nothing could show it,
// a message over `parent` says so and gives the path.
void revealInFileManager(const QString &path, QWidget *parent = nullptr);

} // namespace pellmora
