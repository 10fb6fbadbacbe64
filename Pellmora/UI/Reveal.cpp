#include "UI/Reveal.h"

namespace pellmora {

void revealInFileManager(const QString &path, FileManager::Done done)
{
    FileManager::shared().reveal(path, std::move(done));
}

} // namespace pellmora
