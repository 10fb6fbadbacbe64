#include "UI/Performance/PerformanceTips.h"

#include "UI/Performance/AppRowSupport.h"
#include "UI/Performance/PerformanceTexts.h"
#include "System/ResourceSampler.h"

#include <QHash>

namespace pellmora::PerformanceTips {

const std::vector<QString> &browserIds()
{
    static const std::vector<QString> ids {
        QStringLiteral("com.google.Chrome"),     QStringLiteral("com.brave.Browser"),
        QStringLiteral("com.apple.Safari"),      QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("org.mozilla.firefox"),   QStringLiteral("company.thebrowser.Browser"),
        // Browsers of Linux desktops, by the ids the identity resolver gives them (Firefox ESR is
        // already org.mozilla.firefox through the alias table).
        QStringLiteral("org.chromium.Chromium"), QStringLiteral("com.vivaldi.Vivaldi"),
        QStringLiteral("com.operasoftware.Opera"), QStringLiteral("org.gnome.Epiphany"),
        QStringLiteral("org.kde.falkon"),        QStringLiteral("io.gitlab.librewolf-community"),
        QStringLiteral("librewolf"),
    };
    return ids;
}

const std::vector<QString> &editorIds()
{
    static const std::vector<QString> ids {
        QStringLiteral("com.microsoft.VSCode"),
        QStringLiteral("com.todesktop.230313mzl4w4u92"),
        QStringLiteral("com.exafunction.windsurf"),
    };
    return ids;
}

std::vector<Tip> make(const LiveResources &live)
{
    // The first entry of an application wins when the scan lists it twice.
    QHash<QString, const AppProcesses *> byId;
    for (const AppProcesses &app : live.apps)
        if (app.bundleID && !byId.contains(*app.bundleID))
            byId.insert(*app.bundleID, &app);

    const bool heavySwap = live.memoryTotal != 0 && double(live.swapUsed) > 0.5 * double(live.memoryTotal);
    std::vector<Tip> tips;

    QStringList names;
    quint64 held = 0;
    for (const QString &id : browserIds())
        if (const AppProcesses *app = byId.value(id)) {
            names << app->name;
            held += app->footprint;
        }
    if (names.size() >= 2)
        tips.push_back({QStringLiteral("browsers"), QStringLiteral("globe"),
                        names.join(QStringLiteral(" and ")) + QStringLiteral(" are both open, holding ") + PerformanceTexts::memory(held)
                            + QStringLiteral(" between them. Keeping one browser is usually the biggest single win.")});

    for (const QString &id : editorIds()) {
        const AppProcesses *editor = byId.value(id);
        if (!editor)
            continue;
        if (editor->footprint > kMemoryThreshold)
            tips.push_back({QStringLiteral("editor"), QStringLiteral("chevron.left.forwardslash.chevron.right"),
                            editor->name + QStringLiteral(" holds ") + PerformanceTexts::memory(editor->footprint) + QStringLiteral(" across ")
                                + QString::number(editor->processes.size())
                                + QStringLiteral(" processes — mostly extensions and language servers. Close windows you aren't "
                                                 "using, and disable extensions you don't need in this workspace.")});
        break;
    }

    if (const AppProcesses *chrome = byId.value(QStringLiteral("com.google.Chrome")); chrome && chrome->footprint > kMemoryThreshold)
        tips.push_back({QStringLiteral("memorysaver"), QStringLiteral("memorychip"),
                        QStringLiteral("Chrome holds ") + PerformanceTexts::memory(chrome->footprint)
                            + QStringLiteral(". Turn on Memory Saver (Chrome › Settings › Performance) so tabs you haven't "
                                             "looked at in a while are put to sleep.")});

    if (heavySwap && live.pressure != MemoryPressure::normal)
        tips.push_back({QStringLiteral("swap"), QStringLiteral("arrow.triangle.2.circlepath"),
                        PerformanceTexts::memory(live.swapUsed)
                            + QStringLiteral(" of apps' memory has been written out to ") + PerformanceTexts::theSwap()
                            + QStringLiteral(". Every time an app needs it back, it waits — that's the hanging you notice. Quitting apps you aren't using "
                                             "gives the most back.")});
    return tips;
}

} // namespace pellmora::PerformanceTips
