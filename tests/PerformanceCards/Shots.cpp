#include "CardsHarness.h"

#include "UI/Kit/Style.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace pellmora::test {

void saveShot(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("PELLMORA_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    for (bool dark : {false, true}) {
        widget->setPalette(Style::palette(dark));
        widget->setAutoFillBackground(true);
        QApplication::processEvents();
        widget->grab().save(QStringLiteral("%1/%2-%3.png").arg(folder, name, dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    widget->setPalette(QApplication::palette());
}

} // namespace pellmora::test
