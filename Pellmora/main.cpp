#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellmora"));
    QApplication::setDesktopFileName(QStringLiteral(PELLMORA_APP_ID));
    QApplication::setQuitOnLastWindowClosed(false);
    return 0;
}
