// A plain window titled by its first argument, for desktop tests that need a native Wayland
// client where foot does not run (it stops on KWin's virtual output).
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Pellmora test window"));
    window.resize(480, 320);
    window.show();
    return app.exec();
}
