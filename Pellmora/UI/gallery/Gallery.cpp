#include "UI/gallery/Gallery.h"

#include "Platform/AppIdentity.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>

namespace pellmora::gallery {

std::vector<Page> &pages()
{
    static std::vector<Page> all;
    return all;
}

QString appId(const char *linuxId)
{
    return AppIdentityResolver::alias(QString::fromLatin1(linuxId));
}

QString scratchTemplate()
{
    // Some pages' worlds live until the process ends and are never destroyed, so their folders
    // are made inside one that is removed, with all it holds, when the process exits.
    static const QTemporaryDir root = [] {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString base = !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
        return QTemporaryDir(base + QStringLiteral("/pellmora-gallery-XXXXXX"));
    }();
    return (root.isValid() ? root.path() : QDir::tempPath()) + QStringLiteral("/scratch-XXXXXX");
}

void layOut(QWidget *page, int width, int height)
{
    page->setAutoFillBackground(true);
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(width, height > 0 ? height : 100);
    page->show();
    if (height <= 0)
        page->resize(width, page->heightForWidth(width) > 0 ? page->heightForWidth(width) : page->sizeHint().height());
    QApplication::processEvents();
}

} // namespace pellmora::gallery
