#include "Platform/WaylandDesktop.h"
#include "Platform/WaylandSwayIpc.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace pellmora;

namespace {

// A layout tree as sway 1.7 answers GET_TREE: an output holding a workspace with a native view
// and an X view (focused), a floating view, and the scratchpad's hidden output.
const char tree[] = R"({
  "type": "root", "name": "root", "rect": {"x":0,"y":0,"width":1280,"height":800},
  "nodes": [
    {"type": "output", "name": "__i3", "rect": {"x":0,"y":0,"width":1280,"height":800}, "nodes": []},
    {"type": "output", "name": "HEADLESS-1", "rect": {"x":0,"y":0,"width":1280,"height":800},
     "nodes": [{"type": "workspace", "name": "1", "nodes": [
        {"type": "con", "pid": 4242, "app_id": "foot", "name": "vim notes.txt", "focused": false, "visible": true,
         "rect": {"x":0,"y":25,"width":640,"height":775}, "nodes": []},
        {"type": "con", "pid": 4343, "app_id": null, "name": "x one", "focused": true, "visible": true,
         "window_properties": {"class": "XTerm", "instance": "xterm", "title": "x one"},
         "rect": {"x":640,"y":25,"width":640,"height":775}, "nodes": []}],
       "floating_nodes": [
        {"type": "floating_con", "pid": 1, "app_id": "odd", "name": "pid one", "visible": false,
         "rect": {"x":10,"y":10,"width":300,"height":200}, "nodes": []}]}]}]
})";

TEST(SwayIpc, ParsesViewsFocusedFirstWithOutputs)
{
    const auto parsed = SwayIpc::parseTree(QByteArray(tree));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->outputs, QList<QRectF>{QRectF(0, 0, 1280, 800)});
    ASSERT_EQ(parsed->views.size(), 3);
    const SwayView &x = parsed->views[0];
    EXPECT_TRUE(x.focused);
    EXPECT_EQ(x.pid, 4343);
    EXPECT_EQ(x.appId, QString());
    EXPECT_EQ(x.xClass, QStringLiteral("XTerm"));
    EXPECT_EQ(x.xInstance, QStringLiteral("xterm"));
    EXPECT_EQ(x.rect, QRectF(640, 25, 640, 775));
    EXPECT_EQ(parsed->views[1].appId, QStringLiteral("foot"));
    EXPECT_EQ(parsed->views[1].title, QStringLiteral("vim notes.txt"));
    // A pid that cannot be a client's (init, or nonsense) is no pid.
    EXPECT_EQ(parsed->views[2].pid, 0);
    EXPECT_FALSE(parsed->views[2].visible);
}

TEST(SwayIpc, RefusesWhatIsNotATree)
{
    for (const char *json : {"", "[]", "{\"type\": \"output\"}", "{\"type\": \"root\"", "not json"})
        EXPECT_FALSE(SwayIpc::parseTree(QByteArray(json))) << json;
}

TEST(SwayIpc, BoundsTitlesAndDepth)
{
    const QByteArray longTitle(100000, 'a');
    QByteArray json = R"({"type":"root","nodes":[{"type":"con","pid":77,"app_id":"a","name":")" + longTitle + R"(","nodes":[]}]})";
    auto parsed = SwayIpc::parseTree(json);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->views.size(), 1);
    EXPECT_EQ(parsed->views[0].title.size(), SwayIpc::maxTextChars);

    // A view nested deeper than any real layout is not followed (and does not exhaust the stack).
    QByteArray deep = R"({"type":"root","nodes":[)";
    for (int i = 0; i < 100; ++i)
        deep += R"({"type":"con","nodes":[)";
    deep += R"({"type":"con","pid":99,"app_id":"deep","nodes":[]})";
    for (int i = 0; i < 100; ++i)
        deep += "]}";
    deep += "]}";
    parsed = SwayIpc::parseTree(deep);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->views.isEmpty());
}

TEST(SwayIpc, FramesAndChecksReplies)
{
    const QByteArray message = SwayIpc::frame(4, "{}");
    ASSERT_EQ(message.size(), 6 + 8 + 2);
    EXPECT_TRUE(message.startsWith("i3-ipc"));
    EXPECT_EQ(SwayIpc::replyLength(message.left(14), 4), 2u);

    struct Case {
        const char *name;
        QByteArray header;
        quint32 type;
        bool accepted;
    };
    auto header = [](const char *magic, quint32 length, quint32 type) {
        QByteArray h(magic, 6);
        h.append(reinterpret_cast<const char *>(&length), 4);
        h.append(reinterpret_cast<const char *>(&type), 4);
        return h;
    };
    const Case cases[] = {
        {"a reply", header("i3-ipc", 1000, 4), 4, true},
        {"another message type", header("i3-ipc", 1000, 0), 4, false},
        {"wrong magic", header("i3-ipX", 10, 4), 4, false},
        {"longer than allowed", header("i3-ipc", quint32(SwayIpc::maxReplyBytes) + 1, 4), 4, false},
        {"cut short", header("i3-ipc", 10, 4).left(10), 4, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SwayIpc::replyLength(c.header, c.type).has_value(), c.accepted) << c.name;
}

TEST(WaylandWindowSystem, TitlesByPidAndWithoutOne)
{
    WaylandDesktop::Snapshot s;
    s.connected = true;
    WaylandWindow a {1, QStringLiteral("foot"), {}, QStringLiteral("first"), false, false, 10, QRectF(0, 0, 640, 400)};
    WaylandWindow b {2, QStringLiteral("foot"), {}, QStringLiteral("second"), true, false, 10, QRectF(640, 0, 640, 400)};
    WaylandWindow c {3, QStringLiteral("gedit"), {}, QStringLiteral("notes"), false, true, 0, std::nullopt};
    s.windows = {a, b, c};
    // The activated window of the pid wins over its other windows.
    EXPECT_EQ(WaylandWindowSystem::titleFor(s, 10), QStringLiteral("second"));
    EXPECT_FALSE(WaylandWindowSystem::titleFor(s, 11));
    // A compositor that gives no pids: the activated window without one speaks for pid 0.
    EXPECT_FALSE(WaylandWindowSystem::titleFor(s, 0));
    s.windows[1].activated = false;
    s.windows[2].activated = true;
    EXPECT_EQ(WaylandWindowSystem::titleFor(s, 0), QStringLiteral("notes"));
    EXPECT_EQ(WaylandWindowSystem::titleFor(s, 10), QStringLiteral("first"));

    // Front to back: the activated window first; minimised and unplaced ones are not on screen.
    s.windows[1].activated = true;
    s.windows[2].activated = false;
    const QList<DesktopWindow> windows = WaylandWindowSystem::frontToBack(s);
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0].id, 2u);
    EXPECT_EQ(windows[1].id, 1u);
}

} // namespace
