#include "Platform/Inhibitors.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusMetaType>
#include <QDebug>

#include <mutex>

namespace pellmora {

namespace {
const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

std::shared_ptr<InhibitorSource> InhibitorSource::platform()
{
    static const std::shared_ptr<InhibitorSource> shared = std::make_shared<LogindInhibitors>();
    return shared;
}

LogindInhibitors::LogindInhibitors()
    : m_bus(QDBusConnection::systemBus())
{
}

LogindInhibitors::LogindInhibitors(const QDBusConnection &bus)
    : m_bus(bus)
{
}

std::optional<QList<Inhibitor>> LogindInhibitors::list()
{
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(logindService, logindPath, managerInterface,
                                                       QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        static std::once_flag noted;
        std::call_once(noted, [] {
            qInfo("Pellmora: systemd-logind does not list inhibitors; applications keeping the computer awake are not known");
        });
        return std::nullopt;
    }
    const QVariant first = reply.arguments().constFirst();
    if (!first.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = first.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(ssssuu)"))
        return std::nullopt;
    QList<Inhibitor> out;
    arg.beginArray();
    while (!arg.atEnd()) {
        Inhibitor i;
        arg.beginStructure();
        arg >> i.what >> i.who >> i.why >> i.mode >> i.uid >> i.pid;
        arg.endStructure();
        out << i;
    }
    arg.endArray();
    return out;
}

} // namespace pellmora
