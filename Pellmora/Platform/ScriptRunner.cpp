#include "Platform/ScriptRunner.h"

namespace pellmora {

std::shared_ptr<ScriptRunner> ScriptRunner::platform()
{
    return std::make_shared<LinuxScriptRunner>();
}

std::shared_ptr<const CompiledScript> LinuxScriptRunner::compile(const QString &source)
{
    return std::make_shared<const CompiledScript>(CompiledScript{source});
}

ScriptRunner::Outcome LinuxScriptRunner::run(const CompiledScript &, const QString &)
{
    return Outcome{std::nullopt, notRunning};
}

std::shared_ptr<const CompiledScript> FakeScriptRunner::compile(const QString &source)
{
    compiled << source;
    if (!compiles)
        return nullptr;
    return std::make_shared<const CompiledScript>(CompiledScript{source});
}

ScriptRunner::Outcome FakeScriptRunner::run(const CompiledScript &, const QString &bundleID)
{
    ran << bundleID;
    QList<Outcome> &queue = answers[bundleID];
    if (queue.isEmpty())
        return Outcome{std::nullopt, notRunning};
    return queue.takeFirst();
}

} // namespace pellmora
