#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <sys/types.h>

namespace pellmora {

// A logind inhibitor lock.
struct Inhibitor {
    QString what; // colon-separated: "sleep", "idle", "shutdown", ...
    QString who;
    QString why;
    QString mode; // "block" or "delay"
    uint uid = 0;
    uint pid = 0;
    bool operator==(const Inhibitor &) const = default;
};

class InhibitorSource {
public:
    virtual ~InhibitorSource() = default;
    // None when logind does not answer.
    virtual std::optional<QList<Inhibitor>> list() = 0;
    static std::shared_ptr<InhibitorSource> platform();
};

// org.freedesktop.login1.Manager.ListInhibitors on the system bus (or the bus given).
class LogindInhibitors final : public InhibitorSource {
public:
    static constexpr int callTimeoutMs = 500;
    LogindInhibitors();
    explicit LogindInhibitors(const QDBusConnection &bus);
    std::optional<QList<Inhibitor>> list() override;

private:
    QDBusConnection m_bus;
};

class FakeInhibitors final : public InhibitorSource {
public:
    std::optional<QList<Inhibitor>> locks = QList<Inhibitor>{};
    std::optional<QList<Inhibitor>> list() override { return locks; }
};

} // namespace pellmora
