#pragma once

#include "Platform/AudioStreams.h"
#include "Platform/Inhibitors.h"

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
// Applications holding a logind "idle" block inhibitor (what video players take).
QSet<QString> appsShowingVideo();
// Applications holding a logind "sleep" block inhibitor.
QSet<QString> appsPreventingSleep();
// Applications holding a block inhibitor of one of these kinds.
QSet<QString> apps(const QSet<QString> &holding);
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
};
void install(Sources sources);

} // namespace MediaInspector

} // namespace pellmora
