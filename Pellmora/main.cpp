#include "App/PellmoraApp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellmora"));
    QApplication::setDesktopFileName(QStringLiteral(PELLMORA_APP_ID));
    QApplication::setQuitOnLastWindowClosed(false);

    pellmora::PellmoraApp pellmora;
    if (!pellmora.launch(QApplication::arguments()))
        return 0;
    return QApplication::exec();
}
