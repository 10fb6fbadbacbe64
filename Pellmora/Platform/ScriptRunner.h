#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace pellmora {

// A script compiled for a browser, owned by whoever asked for it.
struct CompiledScript {
    QString source;
};

// Sends automation scripts to browsers. Linux has no such transport, so its runner answers that
// the browser is not running and the browsers are followed by their window titles instead.
class ScriptRunner {
public:
    struct Outcome {
        std::optional<QString> text; // the script's text result, when it ran without error
        int errorNumber = 0;         // 0 when it ran
    };
    // The error a browser gives when the user has not allowed this program to automate it.
    static constexpr int notAuthorized = -1743;
    // The error for an application that is not running (or cannot be reached at all).
    static constexpr int notRunning = -600;

    virtual ~ScriptRunner() = default;
    // None when the source cannot be compiled.
    virtual std::shared_ptr<const CompiledScript> compile(const QString &source) = 0;
    // Runs synchronously on the calling thread.
    virtual Outcome run(const CompiledScript &script, const QString &bundleID) = 0;

    // The runner of this platform.
    static std::shared_ptr<ScriptRunner> platform();
};

// No browser answers automation on Linux.
class LinuxScriptRunner final : public ScriptRunner {
public:
    std::shared_ptr<const CompiledScript> compile(const QString &source) override;
    Outcome run(const CompiledScript &script, const QString &bundleID) override;
};

// Answers what the test queued, per browser, and records what it was asked.
class FakeScriptRunner final : public ScriptRunner {
public:
    bool compiles = true;
    QHash<QString, QList<Outcome>> answers; // bundle id -> answers, used front first
    QList<QString> compiled;                // sources, in order
    QList<QString> ran;                     // bundle ids, in order

    std::shared_ptr<const CompiledScript> compile(const QString &source) override;
    Outcome run(const CompiledScript &script, const QString &bundleID) override;
};

} // namespace pellmora
