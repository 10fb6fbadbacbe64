#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

struct pa_context;
struct pa_mainloop;

namespace pellmora {

struct AudioStream {
    pid_t pid = 0;            // application.process.id; 0 when the client did not say
    bool isOutput = true;     // playback (sink input), else capture (source output)
    bool corked = false;      // paused by the client
    bool fromMonitor = false; // capture of a sink's monitor: not a microphone
    bool operator==(const AudioStream &) const = default;
};

// The sound server's streams per client process.
class AudioStreams {
public:
    virtual ~AudioStreams() = default;
    // None when no sound server answers.
    virtual std::optional<QList<AudioStream>> streams() = 0;
    static std::shared_ptr<AudioStreams> platform();
};

// PulseAudio, or PipeWire through pipewire-pulse. One connection kept open; never starts a
// server; each call waits at most callTimeout; after a failed connection it waits before trying
// again, longer after each failure in a row (retryWait), so callers without a sound server pay
// nothing. A server socket that appears where there was none is tried at once.
class PulseAudioStreams final : public AudioStreams {
public:
    static constexpr std::chrono::milliseconds callTimeout{500};
    static constexpr std::chrono::seconds retryInterval{5};
    static constexpr std::chrono::seconds longestRetryInterval{60};
    // The wait after `failures` failed connections in a row (at least one): retryInterval,
    // doubled after each further failure, at most longestRetryInterval.
    static std::chrono::seconds retryWait(int failures);
    // Where the server's socket is looked for: PULSE_SERVER's "unix:" path, else
    // $PULSE_RUNTIME_PATH/native, else $XDG_RUNTIME_DIR/pulse/native; empty when none is known.
    static QString serverSocketPath();

    PulseAudioStreams();
    ~PulseAudioStreams() override;
    std::optional<QList<AudioStream>> streams() override;

private:
    bool connectLocked(std::chrono::steady_clock::time_point deadline);
    void disconnectLocked();
    bool iterateLocked(std::chrono::steady_clock::time_point deadline);

    std::mutex m_mutex;
    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::optional<std::chrono::steady_clock::time_point> m_lastFailure;
    int m_failures = 0; // failed connections in a row
    bool m_socketAtFailure = false; // the server's socket existed at the last failure
};

class FakeAudioStreams final : public AudioStreams {
public:
    std::optional<QList<AudioStream>> list = QList<AudioStream>{};
    std::optional<QList<AudioStream>> streams() override { return list; }
};

} // namespace pellmora
