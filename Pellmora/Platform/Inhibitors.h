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
    QString appId {}; // the desktop-entry id, when the source names the application instead of a pid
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

// GNOME's session manager, where applications (through the portal or directly) ask not to be
// idled or suspended: flags 8 (idle) read as "idle", 4 (suspend) as "sleep", all blocking.
class GnomeSessionInhibitors final : public InhibitorSource {
public:
    static constexpr int callTimeoutMs = 300;
    explicit GnomeSessionInhibitors(const QDBusConnection &sessionBus);
    std::optional<QList<Inhibitor>> list() override;

private:
    QDBusConnection m_bus;
};

// Every source that answers, in order; none only when none answers.
class CombinedInhibitors final : public InhibitorSource {
public:
    explicit CombinedInhibitors(QList<std::shared_ptr<InhibitorSource>> sources);
    std::optional<QList<Inhibitor>> list() override;

private:
    QList<std::shared_ptr<InhibitorSource>> m_sources;
};

class FakeInhibitors final : public InhibitorSource {
public:
    std::optional<QList<Inhibitor>> locks = QList<Inhibitor>{};
    std::optional<QList<Inhibitor>> list() override { return locks; }
};

} // namespace pellmora
