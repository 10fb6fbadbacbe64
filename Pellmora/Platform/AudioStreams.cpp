#include "Platform/AudioStreams.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <algorithm>

#include <QDebug>
#include <QFileInfo>
#include <QSet>

namespace pellmora {

namespace {

using Clock = std::chrono::steady_clock;

pid_t processId(const pa_proplist *props)
{
    const char *value = props ? pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (!value)
        return 0;
    bool ok = false;
    const int pid = QByteArray(value).toInt(&ok);
    return ok && pid > 0 ? pid : 0;
}

struct Collect {
    QList<AudioStream> streams;
    QSet<uint32_t> monitorSources;
    QList<std::pair<AudioStream, uint32_t>> captures; // stream and its source index
    int pending = 0;
    bool failed = false;
};

} // namespace

std::shared_ptr<AudioStreams> AudioStreams::platform()
{
    static const std::shared_ptr<AudioStreams> shared = std::make_shared<PulseAudioStreams>();
    return shared;
}

PulseAudioStreams::PulseAudioStreams() = default;

std::chrono::seconds PulseAudioStreams::retryWait(int failures)
{
    std::chrono::seconds wait = retryInterval;
    for (int i = 1; i < failures && wait < longestRetryInterval; ++i)
        wait *= 2;
    return std::min(wait, longestRetryInterval);
}

QString PulseAudioStreams::serverSocketPath()
{
    const QString server = qEnvironmentVariable("PULSE_SERVER");
    if (!server.isEmpty()) {
        // Only a lone local socket names a file to watch; other forms are just retried.
        if (server.startsWith(QLatin1String("unix:")) && !server.contains(QLatin1Char(' ')))
            return server.mid(5);
        return {};
    }
    const QString runtime = qEnvironmentVariable("PULSE_RUNTIME_PATH");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/native");
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return xdg.isEmpty() ? QString() : xdg + QStringLiteral("/pulse/native");
}

PulseAudioStreams::~PulseAudioStreams()
{
    std::lock_guard lock(m_mutex);
    disconnectLocked();
}

void PulseAudioStreams::disconnectLocked()
{
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (m_loop) {
        pa_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

bool PulseAudioStreams::iterateLocked(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return false;
    if (pa_mainloop_prepare(m_loop, int(left.count())) < 0)
        return false;
    if (pa_mainloop_poll(m_loop) < 0)
        return false;
    return pa_mainloop_dispatch(m_loop) >= 0;
}

bool PulseAudioStreams::connectLocked(Clock::time_point deadline)
{
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return true;
    disconnectLocked();
    const QString socket = serverSocketPath();
    // A stat() per call: no sound server costs no connection attempts until it may answer.
    const bool socketNow = !socket.isEmpty() && QFileInfo::exists(socket);
    const bool socketAppeared = socketNow && !m_socketAtFailure;
    if (m_lastFailure && !socketAppeared && Clock::now() - *m_lastFailure < retryWait(m_failures))
        return false;
    m_loop = pa_mainloop_new();
    m_context = m_loop ? pa_context_new(pa_mainloop_get_api(m_loop), "Pellmora") : nullptr;
    bool ok = m_context && pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    while (ok) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || !iterateLocked(deadline))
            ok = false;
    }
    if (!ok) {
        static std::once_flag noted;
        std::call_once(noted, [] {
            qInfo("Pellmora: no PulseAudio or PipeWire sound server answers; audio playing and recording are not known");
        });
        disconnectLocked();
        m_lastFailure = Clock::now();
        ++m_failures;
        m_socketAtFailure = socketNow;
        return false;
    }
    m_lastFailure.reset();
    m_failures = 0;
    return true;
}

std::optional<QList<AudioStream>> PulseAudioStreams::streams()
{
    std::lock_guard lock(m_mutex);
    const auto deadline = Clock::now() + callTimeout;
    if (!connectLocked(deadline))
        return std::nullopt;

    Collect collect;
    auto sourceInfo = [](pa_context *, const pa_source_info *info, int eol, void *data) {
        auto *c = static_cast<Collect *>(data);
        if (eol) {
            c->failed |= eol < 0;
            --c->pending;
            return;
        }
        if (info->monitor_of_sink != PA_INVALID_INDEX)
            c->monitorSources.insert(info->index);
    };
    auto sinkInput = [](pa_context *, const pa_sink_input_info *info, int eol, void *data) {
        auto *c = static_cast<Collect *>(data);
        if (eol) {
            c->failed |= eol < 0;
            --c->pending;
            return;
        }
        c->streams << AudioStream{processId(info->proplist), true, info->corked != 0, false};
    };
    auto sourceOutput = [](pa_context *, const pa_source_output_info *info, int eol, void *data) {
        auto *c = static_cast<Collect *>(data);
        if (eol) {
            c->failed |= eol < 0;
            --c->pending;
            return;
        }
        c->captures << std::pair{AudioStream{processId(info->proplist), false, info->corked != 0, false}, info->source};
    };
    pa_operation *ops[] = {
        pa_context_get_source_info_list(m_context, sourceInfo, &collect),
        pa_context_get_sink_input_info_list(m_context, sinkInput, &collect),
        pa_context_get_source_output_info_list(m_context, sourceOutput, &collect),
    };
    for (pa_operation *op : ops)
        collect.pending += op ? 1 : 0;
    bool ok = collect.pending == 3;
    while (ok && collect.pending > 0)
        ok = iterateLocked(deadline);
    for (pa_operation *op : ops) {
        if (!op)
            continue;
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    if (!ok || collect.failed) {
        // The callbacks hold &collect: a connection with cancelled work is not reused.
        disconnectLocked();
        return std::nullopt;
    }
    for (auto &[stream, source] : collect.captures) {
        stream.fromMonitor = collect.monitorSources.contains(source);
        collect.streams << stream;
    }
    return collect.streams;
}

} // namespace pellmora
