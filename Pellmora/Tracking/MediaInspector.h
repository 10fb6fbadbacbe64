#pragma once

#include "Platform/AudioStreams.h"
#include "Platform/Inhibitors.h"
#include "Platform/Workspace.h"

#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace pellmora {

// Which applications play or record audio, keep the display or the computer awake, and whether
// an address is a media page. Safe on any thread; every call asks the system afresh. No set ever
// holds this program's own id.
namespace MediaInspector {

QSet<QString> appsPlayingAudio();
QSet<QString> appsRecordingAudio();
// Applications showing video, as far as the desktop tells: those holding a blocking "idle"
// inhibitor (logind, GNOME's session manager, KDE Plasma's list by application name); where the
// desktop only says that someone inhibits (HasInhibit), the front application if it plays audio;
// and on any desktop an application playing audio in a full-screen window.
QSet<QString> appsShowingVideo();
// Applications holding a logind "sleep" block inhibitor.
QSet<QString> appsPreventingSleep();
// Applications holding a block inhibitor of one of these kinds.
QSet<QString> apps(const QSet<QString> &holding);
// Applications playing audio with a window that covers a whole display.
QSet<QString> fullScreenAppsPlayingAudio();
// A window covers a display when it reaches every edge of it.
bool coversDisplay(const QRectF &window, const QRectF &display);
const QSet<QString> &displayAssertionTypes();
const QSet<QString> &systemSleepAssertionTypes();

bool isMediaURL(const QString &address);
const QStringList &mediaDomains();

// The application a process counts for: the running application it descends from, else what
// the resolver names it.
std::optional<QString> responsibleApp(pid_t pid);

// Where the answers come from; a member left empty uses the platform's.
struct Sources {
    std::shared_ptr<AudioStreams> audio;
    std::shared_ptr<InhibitorSource> inhibitors;
    std::function<std::optional<QString>(pid_t)> appForPid;
    // The running application an inhibitor's own name stands for.
    std::function<std::optional<QString>(const QString &name)> appForName;
    std::function<std::optional<QString>()> frontmostApp;
    // Processes owning a window that covers a whole display.
    std::function<QSet<pid_t>()> fullScreenPids;
};
// The application among `running` whose id, desktop entry or name is `name`, letter case
// aside; appForName's default asks it of the workspace's running applications.
std::optional<QString> appNamed(const QString &name, const QList<RunningApp> &running);
void install(Sources sources);

} // namespace MediaInspector

} // namespace pellmora
