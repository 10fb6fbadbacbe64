#pragma once

#include "Platform/FileManager.h"

#include <QString>

class QWidget;

namespace pellmora {

// "Reveal in file manager": the file selected in its folder, or the folder itself, through the
// shared file manager (tests replace it with FileManager::setShared). When nothing could show it,
// a message over `parent` says so and gives the path.
void revealInFileManager(const QString &path, QWidget *parent = nullptr);

// The same for files just written: where no file manager showed them and the folder went to the
// desktop's default handler instead (which may be any program, a web browser too), a message over
// `parent` says `saved` and gives the path, so the user knows where the files went.
void revealWritten(const QString &path, const QString &saved, QWidget *parent = nullptr);

} // namespace pellmora
