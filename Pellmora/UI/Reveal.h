#pragma once

#include "Platform/FileManager.h"

#include <QString>

namespace pellmora {

// "Reveal in file manager": the file selected in its folder, or the folder itself, through the
// shared file manager (tests replace it with FileManager::setShared).
void revealInFileManager(const QString &path, FileManager::Done done = {});

} // namespace pellmora
