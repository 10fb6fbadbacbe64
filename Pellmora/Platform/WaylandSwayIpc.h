#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace pellmora {

// One window (view) of sway's layout tree.
struct SwayView {
    pid_t pid = 0;
    QString appId;      // native clients
    QString xInstance;  // X clients: WM_CLASS
    QString xClass;
    QString title;
    QRectF rect;        // layout coordinates, with the decorations
    bool focused = false;
    bool visible = false;
    bool operator==(const SwayView &) const = default;
};

// One workspace of sway: its `rect` is the part of its output left to windows (bars and other
// panels that reserve room are left out).
struct SwayWorkspace {
    QString name;
    QString output;
    QRectF rect;
    bool focused = false;
    bool visible = false;
    bool operator==(const SwayWorkspace &) const = default;
};

struct SwayTree {
    QList<SwayView> views;  // the focused one first, then the rest in layout order
    QList<QRectF> outputs;
};

// sway's IPC on its Unix socket ($SWAYSOCK): the layout tree, asked of one connection kept open.
// Blocking calls with a short timeout; used on one thread only.
class SwayIpc {
public:
    static constexpr qsizetype maxReplyBytes = 8 << 20;
    static constexpr qsizetype maxViews = 2000;
    static constexpr qsizetype maxTextChars = 4096;
    static constexpr qsizetype maxWorkspaces = 1000;

    // Empty path: $SWAYSOCK.
    explicit SwayIpc(QByteArray socketPath = {});
    ~SwayIpc();
    SwayIpc(const SwayIpc &) = delete;
    SwayIpc &operator=(const SwayIpc &) = delete;

    bool hasSocket() const { return !m_path.isEmpty(); }
    // None when sway does not answer (it reconnects on the next call).
    std::optional<SwayTree> tree();
    // The workspaces (GET_WORKSPACES); none when sway does not answer.
    std::optional<QList<SwayWorkspace>> workspaces();

    // The message frame of the protocol: magic, payload length and type, little-endian.
    static QByteArray frame(quint32 type, const QByteArray &payload);
    // A reply's payload length from its 14-byte header; none when it is not a reply frame or
    // longer than maxReplyBytes.
    static std::optional<quint32> replyLength(const QByteArray &header, quint32 expectedType);
    // GET_TREE's JSON; none when it is not a tree.
    static std::optional<SwayTree> parseTree(const QByteArray &json);
    // GET_WORKSPACES' JSON; none when it is not a list of workspaces.
    static std::optional<QList<SwayWorkspace>> parseWorkspaces(const QByteArray &json);

private:
    bool connectSocket();
    void closeSocket();
    std::optional<QByteArray> request(quint32 type, const QByteArray &payload);

    QByteArray m_path;
    int m_fd = -1;
};

} // namespace pellmora
