#include "App/PellmoraApp.h"
#include "App/StartupFailure.h"
#include "Optimizer/SafetyNet.h"
#include "Platform/DesktopLook.h"
#include "Platform/Memory.h"
#include "Platform/Settings.h"
#include "Storage/Database.h"
#include "UI/Kit/ControlStyle.h"
#include "UI/Kit/Style.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <unistd.h>

namespace {

// The long-lived services keep their worker threads to the very end, so tearing down static
// objects under them could crash a program that has already saved everything; leave directly.
[[noreturn]] void leave(int code)
{
    pellmora::Settings::shared().sync();
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace

int main(int argc, char **argv)
{
    pellmora::memory::shareAllocatorPools();
    // In a Wayland session, XWayland when the user chose no platform: the tray panels stay
    // popups beside their icons, and windows are followed through X.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (pellmora::DesktopLook::shouldUseXcb(arguments))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellmora"));
    QApplication::setDesktopFileName(QStringLiteral(PELLMORA_APP_ID));
    QApplication::setQuitOnLastWindowClosed(false);
    pellmora::ControlStyle::install();
    // A desktop that prefers dark (the settings portal's colour scheme) while Qt's own theme gives
    // a light palette, as on a plain X desktop: the windows take the program's dark colours.
    if (pellmora::DesktopLook::portalScheme() == pellmora::DesktopLook::Scheme::dark
        && !pellmora::Style::isDark(QApplication::palette()))
        QApplication::setPalette(pellmora::Style::palette(true));

    // One copy per session bus, and one recorder per data folder: a copy that does not record
    // ends here, before it opens anything in the folder.
    pellmora::PellmoraApp pellmora;
    if (!pellmora.claim(QApplication::arguments()))
        leave(0);

    // The program does not run without its history, which the shared model opens: a history that
    // cannot be opened is said on screen (started from a menu, there is no terminal), then it stops.
    QString databaseError;
    bool foreignFile = false;
    if (!pellmora::Database::openShared(&databaseError, &foreignFile)) {
        // The optimizer never starts on this path: what a killed run left frozen goes free here.
        pellmora::SafetyNet::shared().recoverEarlierRuns();
        pellmora::StartupFailure::show(databaseError,
            QDir(pellmora::Database::directory()).filePath(QStringLiteral("activity.sqlite")), foreignFile);
        leave(1);
    }

    if (!pellmora.launch(QApplication::arguments()))
        leave(0);
    // Quitting runs the termination steps on aboutToQuit, before exec() returns.
    leave(QApplication::exec());
}
