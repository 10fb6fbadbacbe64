#include "Platform/WaylandSwayIpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pellmora {

namespace {

constexpr char magic[] = "i3-ipc";
constexpr qsizetype magicLength = 6;
constexpr qsizetype headerLength = magicLength + 8;
constexpr quint32 getWorkspaces = 1;
constexpr quint32 getTree = 4;
constexpr int ioTimeoutMs = 500;
constexpr int maxDepth = 64;

QString bounded(const QJsonValue &v)
{
    return v.toString().left(SwayIpc::maxTextChars);
}

QRectF rectOf(const QJsonValue &v)
{
    const QJsonObject r = v.toObject();
    return QRectF(r.value(QLatin1String("x")).toDouble(), r.value(QLatin1String("y")).toDouble(),
                  r.value(QLatin1String("width")).toDouble(), r.value(QLatin1String("height")).toDouble());
}

void collect(const QJsonObject &node, int depth, SwayTree &tree, bool &focusedSeen)
{
    if (depth > maxDepth || tree.views.size() >= SwayIpc::maxViews)
        return;
    const QString type = node.value(QLatin1String("type")).toString();
    if (type == QLatin1String("output") && node.value(QLatin1String("name")).toString() != QLatin1String("__i3"))
        tree.outputs << rectOf(node.value(QLatin1String("rect")));
    // A view is a container that holds a client: it has a pid.
    if (node.contains(QLatin1String("pid")) && (type == QLatin1String("con") || type == QLatin1String("floating_con"))) {
        SwayView view;
        const double pid = node.value(QLatin1String("pid")).toDouble();
        view.pid = pid > 1 && pid < 1 << 30 ? pid_t(pid) : 0;
        view.appId = bounded(node.value(QLatin1String("app_id")));
        const QJsonObject props = node.value(QLatin1String("window_properties")).toObject();
        view.xInstance = bounded(props.value(QLatin1String("instance")));
        view.xClass = bounded(props.value(QLatin1String("class")));
        view.title = bounded(node.value(QLatin1String("name")));
        view.rect = rectOf(node.value(QLatin1String("rect")));
        view.focused = node.value(QLatin1String("focused")).toBool();
        view.visible = node.value(QLatin1String("visible")).toBool();
        if (view.focused && !focusedSeen) {
            focusedSeen = true;
            tree.views.prepend(view);
        } else {
            tree.views << view;
        }
    }
    for (const char *children : {"nodes", "floating_nodes"}) {
        const QJsonArray list = node.value(QLatin1String(children)).toArray();
        for (const QJsonValue &child : list)
            collect(child.toObject(), depth + 1, tree, focusedSeen);
    }
}

} // namespace

SwayIpc::SwayIpc(QByteArray socketPath)
    : m_path(socketPath.isEmpty() ? qgetenv("SWAYSOCK") : std::move(socketPath))
{
}

SwayIpc::~SwayIpc()
{
    closeSocket();
}

QByteArray SwayIpc::frame(quint32 type, const QByteArray &payload)
{
    QByteArray out(magic, magicLength);
    const quint32 length = quint32(payload.size());
    out.append(reinterpret_cast<const char *>(&length), 4);
    out.append(reinterpret_cast<const char *>(&type), 4);
    return out + payload;
}

std::optional<quint32> SwayIpc::replyLength(const QByteArray &header, quint32 expectedType)
{
    if (header.size() != headerLength || std::memcmp(header.constData(), magic, magicLength) != 0)
        return std::nullopt;
    quint32 length = 0, type = 0;
    std::memcpy(&length, header.constData() + magicLength, 4);
    std::memcpy(&type, header.constData() + magicLength + 4, 4);
    if (type != expectedType || length > quint32(maxReplyBytes))
        return std::nullopt;
    return length;
}

std::optional<SwayTree> SwayIpc::parseTree(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("type")).toString() != QLatin1String("root"))
        return std::nullopt;
    SwayTree tree;
    bool focusedSeen = false;
    collect(root, 0, tree, focusedSeen);
    return tree;
}

std::optional<QList<SwayWorkspace>> SwayIpc::parseWorkspaces(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<SwayWorkspace> out;
    for (const QJsonValue &value : doc.array()) {
        if (out.size() >= maxWorkspaces)
            break;
        const QJsonObject w = value.toObject();
        if (!w.value(QLatin1String("rect")).isObject())
            continue;
        SwayWorkspace workspace;
        workspace.name = bounded(w.value(QLatin1String("name")));
        workspace.output = bounded(w.value(QLatin1String("output")));
        workspace.rect = rectOf(w.value(QLatin1String("rect")));
        workspace.focused = w.value(QLatin1String("focused")).toBool();
        workspace.visible = w.value(QLatin1String("visible")).toBool();
        out << workspace;
    }
    return out;
}

bool SwayIpc::connectSocket()
{
    if (m_fd >= 0)
        return true;
    sockaddr_un addr {};
    if (m_path.isEmpty() || size_t(m_path.size()) >= sizeof addr.sun_path)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, m_path.constData(), size_t(m_path.size()));
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        closeSocket();
        return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    return true;
}

void SwayIpc::closeSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::optional<QByteArray> SwayIpc::request(quint32 type, const QByteArray &payload)
{
    if (!connectSocket())
        return std::nullopt;
    auto fail = [this] {
        closeSocket();
        return std::nullopt;
    };
    auto wait = [this](short events) {
        pollfd p {m_fd, events, 0};
        return ::poll(&p, 1, ioTimeoutMs) == 1 && !(p.revents & (POLLERR | POLLNVAL));
    };
    const QByteArray message = frame(type, payload);
    for (qsizetype sent = 0; sent < message.size();) {
        if (!wait(POLLOUT))
            return fail();
        const ssize_t n = ::send(m_fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return fail();
        sent += qMax<ssize_t>(n, 0);
    }
    auto readExactly = [&](qsizetype count) -> std::optional<QByteArray> {
        QByteArray buffer(count, Qt::Uninitialized);
        for (qsizetype got = 0; got < count;) {
            if (!wait(POLLIN))
                return std::nullopt;
            const ssize_t n = ::recv(m_fd, buffer.data() + got, size_t(count - got), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return std::nullopt;
            got += qMax<ssize_t>(n, 0);
        }
        return buffer;
    };
    const std::optional<QByteArray> header = readExactly(headerLength);
    if (!header)
        return fail();
    const std::optional<quint32> length = replyLength(*header, type);
    if (!length)
        return fail();
    std::optional<QByteArray> body = readExactly(qsizetype(*length));
    if (!body)
        return fail();
    return body;
}

std::optional<SwayTree> SwayIpc::tree()
{
    const std::optional<QByteArray> json = request(getTree, {});
    return json ? parseTree(*json) : std::nullopt;
}

std::optional<QList<SwayWorkspace>> SwayIpc::workspaces()
{
    const std::optional<QByteArray> json = request(getWorkspaces, {});
    return json ? parseWorkspaces(*json) : std::nullopt;
}

} // namespace pellmora
