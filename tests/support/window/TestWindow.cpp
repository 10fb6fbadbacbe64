// A plain window titled by its first argument, for desktop tests that need a native Wayland
// client where foot does not run (it stops on KWin's virtual output). It says on its output each
// time it becomes the active window ("active") or stops being it ("inactive"), so a test sees
// when the desktop moved the focus.
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>

namespace {

class TestWindow : public QWidget {
protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::ActivationChange) {
            std::printf("%s\n", isActiveWindow() ? "active" : "inactive");
            std::fflush(stdout);
        }
        QWidget::changeEvent(event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestWindow window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Pellmora test window"));
    window.resize(480, 320);
    window.show();
    return app.exec();
}
