// pellmora-gallery [folder]: renders the shared views, the charts and every window's pages with
// fixture data into PNG files, once in the light and once in the dark appearance, for looking at
// the kit as a whole.
#include "UI/gallery/Gallery.h"
#include "UI/Kit/ComponentsBadges.h"
#include "UI/Kit/ControlStyle.h"
#include "UI/Kit/Style.h"

#include <QApplication>
#include <QDir>
#include <QMenu>

using namespace pellmora;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ControlStyle::install();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    QDir().mkpath(folder);
    for (bool dark : {false, true}) {
        const QLatin1String mode = dark ? QLatin1String("dark") : QLatin1String("light");
        QApplication::setPalette(Style::palette(dark));
        // The category menu as it opens.
        {
            CategoryMenu menu(ActivityCategory::work, true, {});
            menu.menu()->popup(QPoint(0, 0));
            QApplication::processEvents();
            menu.menu()->grab().save(QStringLiteral("%1/menu-%2.png").arg(folder, mode));
            menu.menu()->hide();
        }
        for (const gallery::Page &page : gallery::pages()) {
            QWidget *widget = page.make();
            gallery::layOut(widget, page.width, page.height);
            const QString path = QStringLiteral("%1/%2-%3.png").arg(folder, QLatin1String(page.name), mode);
            if (!widget->grab().save(path))
                qWarning("could not write %s", qPrintable(path));
            delete widget;
        }
    }
    return 0;
}
