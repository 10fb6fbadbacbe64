#include "Platform/X11Connection.h"

#include <QDeadlineTimer>

#include <xcb/randr.h>
#include <xcb/xcbext.h>
#include <xcb/res.h>
#include <xcb/screensaver.h>
#include <xcb/sync.h>

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <vector>

namespace pellmora {

namespace {

const char *const atomNames[X11Connection::AtomCount] = {
    "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING", "_NET_WM_NAME", "UTF8_STRING",
    "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS",
    "_NET_WM_WINDOW_OPACITY", "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE", "COMPOUND_TEXT",
    "_NET_SUPPORTING_WM_CHECK",
};

template <class T>
struct Freed {
    T *p;
    explicit Freed(void *raw) : p(static_cast<T *>(raw)) {}
    ~Freed() { std::free(p); }
    Freed(const Freed &) = delete;
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

QList<quint32> longs(const QByteArray &data)
{
    QList<quint32> out;
    out.resize(data.size() / 4);
    if (!out.isEmpty()) // an empty list has no storage: memcpy from or to null is undefined
        std::memcpy(out.data(), data.constData(), size_t(out.size()) * 4);
    return out;
}

// The local client pid in an X-Resource answer; 0 when it holds none.
pid_t clientPid(const xcb_res_query_client_ids_reply_t *reply)
{
    if (!reply)
        return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4) {
            const quint32 value = *xcb_res_client_id_value_value(it.data);
            if (value > 0)
                return pid_t(value);
        }
    }
    return 0;
}

// A window's own _NET_WM_PID claim, when it is a plausible pid.
pid_t claimedPid(const std::optional<QByteArray> &data)
{
    if (!data || data->size() < 4)
        return 0;
    const quint32 value = longs(*data).value(0);
    return value > 0 && value < 0x7fffffff ? pid_t(value) : 0;
}

// The idle alarms' mark: input after this long without any is news; a reading with less is asked.
constexpr quint32 idleAlarmMs = 1000;

// The IDLETIME system counter in a ListSystemCounters answer; 0 when the server has none. Read
// from the bytes, where each entry is the counter (4 bytes), its resolution (8), the name's
// length (2) and the name, padded to four bytes.
xcb_sync_counter_t idleTimeCounter(const xcb_sync_list_system_counters_reply_t *reply)
{
    const auto *at = reinterpret_cast<const unsigned char *>(reply + 1);
    const unsigned char *const end = at + size_t(reply->length) * 4;
    for (quint32 i = 0; i < reply->counters_len && end - at >= 14; ++i) {
        quint32 counter = 0;
        quint16 length = 0;
        std::memcpy(&counter, at, 4);
        std::memcpy(&length, at + 12, 2);
        if (end - at < 14 + length)
            break;
        if (QByteArray::fromRawData(reinterpret_cast<const char *>(at + 14), length) == "IDLETIME")
            return counter;
        at += (14 + length + 3) & ~size_t(3);
    }
    return 0;
}

} // namespace

std::unique_ptr<X11Connection> X11Connection::open(const QByteArray &display)
{
    int screen = 0;
    xcb_connection_t *c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    std::unique_ptr<X11Connection> conn(
        new X11Connection(c, screen, display.isEmpty() ? qgetenv("DISPLAY") : display));
    if (conn->m_root == 0)
        return nullptr;
    return conn;
}

X11Connection::X11Connection(xcb_connection_t *c, int screen, QByteArray display)
    : m_c(c)
    , m_display(std::move(display))
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem && i < screen; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    m_root = it.data->root;
    m_screenRect = QRectF(0, 0, it.data->width_in_pixels, it.data->height_in_pixels);

    unsigned int cookies[AtomCount];
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(atomNames[i])), atomNames[i]).sequence;
    for (int i = 0; i < AtomCount; ++i) {
        Freed<xcb_intern_atom_reply_t> reply(waitReply(cookies[i]));
        m_atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    if (const auto *ext = xcb_get_extension_data(c, &xcb_res_id); ext && ext->present) {
        Freed<xcb_res_query_version_reply_t> v(waitReply(xcb_res_query_version(c, 1, 2).sequence));
        m_hasRes = v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
    }
    if (const auto *ext = xcb_get_extension_data(c, &xcb_screensaver_id); ext && ext->present)
        m_hasScreenSaver = true;
    if (const auto *ext = xcb_get_extension_data(c, &xcb_randr_id); ext && ext->present) {
        Freed<xcb_randr_query_version_reply_t> v(waitReply(xcb_randr_query_version(c, 1, 5).sequence));
        m_hasRandr15 = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
    }
}

X11Connection::~X11Connection()
{
    if (m_c)
        xcb_disconnect(m_c);
}

X11Connection *X11Connection::forCurrentThread()
{
    struct Slot {
        std::unique_ptr<X11Connection> conn;
        QByteArray display;
        std::chrono::steady_clock::time_point lastTry{};
        std::chrono::steady_clock::time_point lastHangUpCheck{};
        bool tried = false;
    };
    thread_local Slot slot;
    const QByteArray display = qgetenv("DISPLAY");
    const auto now = std::chrono::steady_clock::now();
    if (slot.conn && slot.display == display) {
        // Asked many times a tick: the socket is looked at for a hang-up at most every second.
        const bool look = now - slot.lastHangUpCheck >= std::chrono::seconds(1);
        if (look)
            slot.lastHangUpCheck = now;
        if (look ? !slot.conn->hasError() : !xcb_connection_has_error(slot.conn->m_c))
            return slot.conn.get();
    }
    if (slot.tried && slot.display == display && now - slot.lastTry < std::chrono::seconds(2))
        return nullptr;
    slot.conn.reset();
    slot.tried = true;
    slot.lastTry = now;
    slot.display = display;
    if (display.isEmpty())
        return nullptr;
    slot.conn = open(display);
    if (slot.conn) {
        slot.conn->m_ownEvents = true;
        // The session does not change under a connection: told once, not at every question.
        slot.conn->m_xwayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    }
    if (!slot.conn) {
        static std::once_flag noted;
        std::call_once(noted, [&] {
            qInfo("Pellmora: no X server at %s; window titles, idle time and windows are not available",
                  display.constData());
        });
    }
    return slot.conn.get();
}

int X11Connection::fileDescriptor() const
{
    return xcb_get_file_descriptor(m_c);
}

bool X11Connection::hasError() const
{
    if (xcb_connection_has_error(m_c))
        return true;
    // A server that went away shows as a hang-up before xcb has tried to read.
    pollfd p{xcb_get_file_descriptor(m_c), 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void *X11Connection::waitReply(unsigned int sequence)
{
    return waitReply(sequence, m_timeoutMs);
}

void *X11Connection::waitReply(unsigned int sequence, int timeoutMs)
{
    xcb_flush(m_c);
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (xcb_poll_for_reply(m_c, sequence, &reply, &error)) {
            std::free(error);
            return reply;
        }
        if (xcb_connection_has_error(m_c))
            return nullptr;
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            ++m_timeouts;
            xcb_discard_reply(m_c, sequence);
            return nullptr;
        }
        pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
        ++m_blockingWaits;
        ::poll(&p, 1, int(left));
    }
}

std::optional<QByteArray> X11Connection::property(xcb_window_t window, xcb_atom_t prop, xcb_atom_t type,
                                                  xcb_atom_t *typeOut, quint32 maxLongs)
{
    if (window == 0 || prop == XCB_ATOM_NONE)
        return std::nullopt;
    Freed<xcb_get_property_reply_t> reply(
        waitReply(xcb_get_property(m_c, 0, window, prop, type, 0, maxLongs).sequence));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    if (typeOut)
        *typeOut = reply->type;
    const int length = xcb_get_property_value_length(reply.p);
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.p)), length);
}

QList<xcb_window_t> X11Connection::windowList(xcb_atom_t prop)
{
    const auto data = property(m_root, prop, XCB_ATOM_WINDOW);
    if (!data)
        return {};
    QList<xcb_window_t> out;
    for (quint32 w : longs(*data))
        out << w;
    return out;
}

xcb_window_t X11Connection::activeWindow()
{
    const auto data = property(m_root, m_atoms[NetActiveWindow], XCB_ATOM_WINDOW, nullptr, 1);
    if (!data || data->size() < 4)
        return 0;
    return longs(*data).value(0);
}

xcb_window_t X11Connection::windowManagerWindow()
{
    return windowList(m_atoms[NetSupportingWmCheck]).value(0);
}

QList<xcb_window_t> X11Connection::clientList()
{
    return windowList(m_atoms[NetClientList]);
}

QList<xcb_window_t> X11Connection::stackingBottomToTop()
{
    return windowList(m_atoms[NetClientListStacking]);
}

std::optional<QString> X11Connection::title(xcb_window_t window)
{
    if (auto utf8 = property(window, m_atoms[NetWmName], m_atoms[Utf8String]); utf8 && !utf8->isEmpty())
        return QString::fromUtf8(*utf8); // invalid bytes become U+FFFD
    xcb_atom_t type = XCB_ATOM_NONE;
    auto legacy = property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, &type);
    if (!legacy || legacy->isEmpty())
        return std::nullopt;
    if (type == m_atoms[Utf8String])
        return QString::fromUtf8(*legacy);
    if (type == m_atoms[CompoundText])
        return decodeCompoundText(*legacy);
    return QString::fromLatin1(*legacy); // STRING is Latin-1
}

std::optional<QString> X11Connection::titleOf(void *netWmName, void *wmName) const
{
    // As title(): _NET_WM_NAME when it holds text, else WM_NAME by its type.
    Freed<xcb_get_property_reply_t> utf8(netWmName);
    Freed<xcb_get_property_reply_t> legacy(wmName);
    const auto bytes = [](const Freed<xcb_get_property_reply_t> &reply) {
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.p)), xcb_get_property_value_length(reply.p));
    };
    if (utf8 && utf8->type != XCB_ATOM_NONE && xcb_get_property_value_length(utf8.p) > 0)
        return QString::fromUtf8(bytes(utf8));
    if (!legacy || legacy->type == XCB_ATOM_NONE || xcb_get_property_value_length(legacy.p) <= 0)
        return std::nullopt;
    if (legacy->type == m_atoms[Utf8String])
        return QString::fromUtf8(bytes(legacy));
    if (legacy->type == m_atoms[CompoundText])
        return decodeCompoundText(bytes(legacy));
    return QString::fromLatin1(bytes(legacy));
}

xcb_window_t X11Connection::activeWindow(std::optional<std::optional<QString>> &title)
{
    title.reset();
    const xcb_window_t guess = m_lastActive;
    const unsigned int active = xcb_get_property(m_c, 0, m_root, m_atoms[NetActiveWindow], XCB_ATOM_WINDOW, 0, 1).sequence;
    unsigned int netWmName = 0, wmName = 0;
    if (guess != 0) {
        netWmName = xcb_get_property(m_c, 0, guess, m_atoms[NetWmName], m_atoms[Utf8String], 0, 16384).sequence;
        wmName = xcb_get_property(m_c, 0, guess, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384).sequence;
    }
    // The last answer first: once it is here, so are the others (a loaded server may send each
    // on its own, and each would be a wait).
    const quint64 timeoutsBefore = m_timeouts;
    void *legacy = guess != 0 ? waitReply(wmName) : nullptr;
    if (m_timeouts != timeoutsBefore) {
        // A server held by another client: the earlier answers are not waited for in turn.
        xcb_discard_reply(m_c, active);
        xcb_discard_reply(m_c, netWmName);
        return 0;
    }
    xcb_window_t window = 0;
    {
        Freed<xcb_get_property_reply_t> reply(waitReply(active));
        if (reply && reply->type != XCB_ATOM_NONE && xcb_get_property_value_length(reply.p) >= 4)
            std::memcpy(&window, xcb_get_property_value(reply.p), 4);
    }
    m_lastActive = window;
    if (guess == 0)
        return window;
    void *utf8 = waitReply(netWmName);
    if (window != guess) {
        std::free(utf8);
        std::free(legacy);
        return window;
    }
    title = titleOf(utf8, legacy);
    return window;
}

QString decodeCompoundText(const QByteArray &bytes)
{
    // Starts as Latin-1 on both halves. Xlib writes characters outside Latin-1 as UTF-8 segments
    // (ESC % G ... ESC % @); other character sets are not decoded and show as U+FFFD.
    QString out;
    out.reserve(bytes.size());
    bool leftKnown = true;
    bool rightKnown = true;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    auto at = [&](qsizetype k) { return k < n ? static_cast<unsigned char>(bytes[k]) : 0u; };
    while (i < n) {
        const unsigned char c = at(i);
        if (c == 0x1B) {
            const unsigned char a = at(i + 1);
            const unsigned char b = at(i + 2);
            if (a == '%' && b == 'G') {
                const qsizetype end = bytes.indexOf("\x1b%@", i + 3);
                const qsizetype stop = end < 0 ? n : end;
                out += QString::fromUtf8(bytes.mid(i + 3, stop - (i + 3)));
                i = end < 0 ? n : end + 3;
                continue;
            }
            if (a == '%' && b == '/') {
                // Extended segment with a two-byte length: skip it whole.
                const qsizetype length = (qsizetype(at(i + 4)) - 128) * 128 + (qsizetype(at(i + 5)) - 128);
                out += QChar(QChar::ReplacementCharacter);
                i += 6 + std::max<qsizetype>(length, 0);
                continue;
            }
            // Designation: ESC, intermediates (0x20-0x2F), then a final byte.
            qsizetype k = i + 1;
            while (k < n && at(k) >= 0x20 && at(k) <= 0x2F)
                ++k;
            const QByteArray seq = bytes.mid(i + 1, k - i);
            if (seq == "(B")
                leftKnown = true;
            else if (seq == "-A")
                rightKnown = true;
            else if (!seq.isEmpty() && (seq[0] == '(' || seq[0] == '$'))
                leftKnown = false;
            else if (!seq.isEmpty() && (seq[0] == ')' || seq[0] == '-'))
                rightKnown = false;
            i = k + 1;
            continue;
        }
        if (c == 0x9B) { // direction control sequence: no text
            qsizetype k = i + 1;
            while (k < n && at(k) >= 0x20 && at(k) <= 0x3F)
                ++k;
            i = k + 1;
            continue;
        }
        const bool known = c < 0x80 ? (leftKnown || c < 0x21) : rightKnown;
        out += known ? QChar(c) : QChar(QChar::ReplacementCharacter);
        ++i;
    }
    return out;
}

WindowHints X11Connection::hints(xcb_window_t window)
{
    WindowHints h;
    h.pid = pid(window);
    if (auto v = property(window, m_atoms[GtkApplicationId], m_atoms[Utf8String]))
        h.gtkApplicationId = QString::fromUtf8(*v);
    if (auto v = property(window, m_atoms[KdeNetWmDesktopFile], m_atoms[Utf8String]))
        h.kdeDesktopFile = QString::fromUtf8(*v);
    if (auto v = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        const QList<QByteArray> parts = v->split('\0');
        h.wmInstance = QString::fromLatin1(parts.value(0));
        h.wmClass = QString::fromLatin1(parts.value(1));
    }
    return h;
}

pid_t X11Connection::pid(xcb_window_t window)
{
    if (window == 0)
        return 0;
    if (const pid_t known = knownOwners({window}).value(0))
        return known;
    // Kept as the lists' owners are, so the window in front is not asked again every tick.
    const pid_t found = owner(askOwner(window), m_timeoutMs);
    if (found > 0)
        m_owners.insert(window, found);
    return found;
}

X11Connection::OwnerCookies X11Connection::askOwner(xcb_window_t window)
{
    OwnerCookies c;
    if (m_hasRes) {
        xcb_res_client_id_spec_t spec {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        c.clientIds = xcb_res_query_client_ids(m_c, 1, &spec).sequence;
    }
    c.netPid = xcb_get_property(m_c, 0, window, m_atoms[NetWmPid], XCB_ATOM_CARDINAL, 0, 1).sequence;
    return c;
}

pid_t X11Connection::owner(const OwnerCookies &c, int timeoutMs)
{
    pid_t pid = 0;
    if (m_hasRes) {
        Freed<xcb_res_query_client_ids_reply_t> reply(waitReply(c.clientIds, timeoutMs));
        pid = clientPid(reply.p);
    }
    Freed<xcb_get_property_reply_t> claim(waitReply(c.netPid, timeoutMs));
    // Remote clients and servers without X-Resource: the client's own claim.
    if (pid == 0 && claim && claim->type != XCB_ATOM_NONE)
        pid = claimedPid(QByteArray(static_cast<const char *>(xcb_get_property_value(claim.p)),
                                    xcb_get_property_value_length(claim.p)));
    return pid;
}

QList<pid_t> X11Connection::knownOwners(const QList<xcb_window_t> &windows) const
{
    QList<pid_t> out;
    out.reserve(windows.size());
    QHash<pid_t, bool> running;
    for (const xcb_window_t window : windows) {
        pid_t pid = m_owners.value(window, 0);
        if (pid > 0) {
            auto it = running.constFind(pid);
            if (it == running.constEnd())
                it = running.insert(pid, ::kill(pid, 0) == 0 || errno == EPERM);
            if (!*it)
                pid = 0;
        }
        out << pid;
    }
    return out;
}

void X11Connection::rememberOwners(const QList<xcb_window_t> &windows, const QList<pid_t> &owners)
{
    m_owners.clear();
    for (qsizetype i = 0; i < windows.size() && i < owners.size(); ++i)
        if (owners[i] > 0)
            m_owners.insert(windows[i], owners[i]);
}

QList<pid_t> X11Connection::pids(const QList<xcb_window_t> &windows)
{
    QList<pid_t> out = knownOwners(windows);
    std::vector<OwnerCookies> cookies(size_t(windows.size()));
    for (qsizetype i = 0; i < windows.size(); ++i)
        if (out[i] == 0)
            cookies[size_t(i)] = askOwner(windows[i]);
    // As in windowFacts: one deadline for all the replies.
    QDeadlineTimer deadline(m_timeoutMs);
    for (qsizetype i = 0; i < windows.size(); ++i)
        if (out[i] == 0)
            out[i] = owner(cookies[size_t(i)], int(std::max<qint64>(deadline.remainingTime(), 0)));
    rememberOwners(windows, out);
    return out;
}

QList<xcb_atom_t> X11Connection::atomsProperty(xcb_window_t window, xcb_atom_t prop)
{
    const auto data = property(window, prop, XCB_ATOM_ATOM);
    if (!data)
        return {};
    QList<xcb_atom_t> out;
    for (quint32 a : longs(*data))
        out << a;
    return out;
}

bool X11Connection::isTaskbarWindow(xcb_window_t window)
{
    const QList<xcb_atom_t> types = atomsProperty(window, m_atoms[NetWmWindowType]);
    if (!types.isEmpty() && !types.contains(m_atoms[NetWmWindowTypeNormal]))
        return false;
    return !atomsProperty(window, m_atoms[NetWmState]).contains(m_atoms[NetWmStateSkipTaskbar]);
}

bool X11Connection::isViewable(xcb_window_t window)
{
    Freed<xcb_get_window_attributes_reply_t> attrs(waitReply(xcb_get_window_attributes(m_c, window).sequence));
    if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    return !atomsProperty(window, m_atoms[NetWmState]).contains(m_atoms[NetWmStateHidden]);
}

std::optional<QRectF> X11Connection::frameGeometry(xcb_window_t window)
{
    const auto geometryCookie = xcb_get_geometry(m_c, window);
    const auto translateCookie = xcb_translate_coordinates(m_c, window, m_root, 0, 0);
    Freed<xcb_get_geometry_reply_t> geometry(waitReply(geometryCookie.sequence));
    Freed<xcb_translate_coordinates_reply_t> origin(waitReply(translateCookie.sequence));
    if (!geometry || !origin)
        return std::nullopt;
    double left = 0, right = 0, top = 0, bottom = 0;
    if (auto extents = property(window, m_atoms[NetFrameExtents], XCB_ATOM_CARDINAL, nullptr, 4);
        extents && extents->size() >= 16) {
        const QList<quint32> e = longs(*extents);
        left = e[0];
        right = e[1];
        top = e[2];
        bottom = e[3];
    }
    return QRectF(origin->dst_x - left, origin->dst_y - top, geometry->width + left + right,
                  geometry->height + top + bottom);
}

std::optional<double> X11Connection::opacity(xcb_window_t window)
{
    const auto data = property(window, m_atoms[NetWmWindowOpacity], XCB_ATOM_CARDINAL, nullptr, 1);
    if (!data || data->size() < 4)
        return std::nullopt;
    return double(longs(*data).value(0)) / double(0xffffffffu);
}

std::optional<quint32> X11Connection::idleMilliseconds()
{
    return askIdleMilliseconds()();
}

std::function<std::optional<quint32>()> X11Connection::askIdleMilliseconds()
{
    if (!m_hasScreenSaver)
        return [] { return std::optional<quint32>(); };
    if (watchIdle()) {
        takeIdleNews();
        if (const std::optional<quint32> known = knownIdle())
            return [known] { return known; };
    }
    ++m_idleQuestions;
    const unsigned int sequence = xcb_screensaver_query_info(m_c, m_root).sequence;
    xcb_flush(m_c);
    return [this, sequence]() -> std::optional<quint32> {
        Freed<xcb_screensaver_query_info_reply_t> info(waitReply(sequence));
        if (!info)
            return std::nullopt;
        if (m_idleWatch == IdleWatch::watching) {
            // Counted from when it came, so a told time is never more than the server's.
            m_idleAnswer = info->ms_since_user_input;
            m_idleAnswerAt = std::chrono::steady_clock::now();
            m_idleAnswerSequence = sequence;
            takeIdleNews(); // what came with the answer
        }
        return info->ms_since_user_input;
    };
}

bool X11Connection::watchIdle()
{
    if (m_idleWatch != IdleWatch::untried)
        return m_idleWatch == IdleWatch::watching;
    m_idleWatch = IdleWatch::unavailable;
    if (!m_ownEvents)
        return false;
    const xcb_query_extension_reply_t *sync = xcb_get_extension_data(m_c, &xcb_sync_id);
    if (!sync || !sync->present)
        return false;
    Freed<xcb_sync_initialize_reply_t> version(waitReply(xcb_sync_initialize(m_c, 3, 1).sequence));
    if (!version)
        return false;
    Freed<xcb_sync_list_system_counters_reply_t> counters(waitReply(xcb_sync_list_system_counters(m_c).sequence));
    const xcb_sync_counter_t idle = counters ? idleTimeCounter(counters.p) : 0;
    if (idle == 0)
        return false;
    m_risingAlarm = xcb_generate_id(m_c);
    m_fallingAlarm = xcb_generate_id(m_c);
    const uint32_t mask = XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE | XCB_SYNC_CA_TEST_TYPE
        | XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS;
    // Values: counter, absolute, the mark (high, low), the test, no delta (high, low), events.
    // A comparison that holds already fires at once and then rests: a desktop idle since before
    // the alarms were made is known at once.
    const uint32_t rising[] = {idle, XCB_SYNC_VALUETYPE_ABSOLUTE, 0, idleAlarmMs, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, 0, 0, 1};
    const uint32_t falling[] = {idle, XCB_SYNC_VALUETYPE_ABSOLUTE, 0, idleAlarmMs, XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION, 0, 0, 1};
    xcb_sync_create_alarm(m_c, m_risingAlarm, mask, rising);
    xcb_sync_create_alarm(m_c, m_fallingAlarm, mask, falling);
    // A round trip that fails when the alarms could not be made, without waiting longer than any
    // other answer.
    Freed<xcb_sync_query_alarm_reply_t> made(waitReply(xcb_sync_query_alarm(m_c, m_fallingAlarm).sequence));
    if (!made)
        return false;
    m_alarmEvent = quint8(sync->first_event + XCB_SYNC_ALARM_NOTIFY);
    m_idleWatch = IdleWatch::watching;
    return true;
}

void X11Connection::takeIdleNews()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
        if ((event->response_type & 0x7f) == m_alarmEvent) {
            const auto *alarm = reinterpret_cast<const xcb_sync_alarm_notify_event_t *>(event);
            if (alarm->alarm == m_risingAlarm) {
                m_idleRoseAt = event->full_sequence;
            } else if (alarm->alarm == m_fallingAlarm) {
                m_idleRoseAt.reset();
                // Input: the comparison that rests is set again for the next quiet second.
                const uint32_t test = XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON;
                xcb_sync_change_alarm(m_c, m_risingAlarm, XCB_SYNC_CA_TEST_TYPE, &test);
            }
        }
        std::free(event); // errors of requests nobody checks come here too
    }
}

std::optional<quint32> X11Connection::knownIdle() const
{
    // Known only when the server saw the counter past the mark before it answered: from then on
    // any input fires `falling`, whose event would have come.
    if (!m_idleRoseAt || !m_idleAnswer || *m_idleAnswer < idleAlarmMs
        || qint32(*m_idleRoseAt - m_idleAnswerSequence) >= 0)
        return std::nullopt;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_idleAnswerAt);
    return quint32(std::min<qint64>(qint64(*m_idleAnswer) + since.count(), 0xffffffffLL));
}

QList<QRectF> X11Connection::monitors()
{
    QList<QRectF> out;
    if (m_hasRandr15) {
        Freed<xcb_randr_get_monitors_reply_t> reply(waitReply(xcb_randr_get_monitors(m_c, m_root, 1).sequence));
        if (reply)
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.p); it.rem; xcb_randr_monitor_info_next(&it))
                if (it.data->width > 0 && it.data->height > 0)
                    out << QRectF(it.data->x, it.data->y, it.data->width, it.data->height);
    }
    if (out.isEmpty() && !m_screenRect.isEmpty())
        out << m_screenRect;
    return out;
}

QList<WindowFacts> X11Connection::windowFacts(const QList<xcb_window_t> &windows)
{
    struct Cookies {
        unsigned int attributes, state, geometry, origin, extents, opacity, types;
        OwnerCookies owner;
    };
    auto propertyRequest = [&](xcb_window_t window, xcb_atom_t prop, xcb_atom_t type, quint32 maxLongs) {
        return xcb_get_property(m_c, 0, window, prop, type, 0, maxLongs).sequence;
    };
    const QList<pid_t> known = knownOwners(windows);
    std::vector<Cookies> cookies;
    cookies.reserve(size_t(windows.size()));
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const xcb_window_t window = windows[i];
        Cookies c {};
        c.attributes = xcb_get_window_attributes(m_c, window).sequence;
        c.state = propertyRequest(window, m_atoms[NetWmState], XCB_ATOM_ATOM, 16384);
        c.geometry = xcb_get_geometry(m_c, window).sequence;
        c.origin = xcb_translate_coordinates(m_c, window, m_root, 0, 0).sequence;
        c.extents = propertyRequest(window, m_atoms[NetFrameExtents], XCB_ATOM_CARDINAL, 4);
        if (known[i] == 0)
            c.owner = askOwner(window);
        c.opacity = propertyRequest(window, m_atoms[NetWmWindowOpacity], XCB_ATOM_CARDINAL, 1);
        c.types = propertyRequest(window, m_atoms[NetWmWindowType], XCB_ATOM_ATOM, 16384);
        cookies.push_back(c);
    }

    // Replies are read in the order of the requests, under one deadline; once it has passed,
    // each remaining reply is taken only if it is already there.
    QDeadlineTimer deadline(m_timeoutMs);
    auto left = [&] { return int(std::max<qint64>(deadline.remainingTime(), 0)); };
    auto wait = [&](unsigned int sequence) { return waitReply(sequence, left()); };
    auto propertyData = [&](unsigned int sequence) -> std::optional<QByteArray> {
        Freed<xcb_get_property_reply_t> reply(wait(sequence));
        if (!reply || reply->type == XCB_ATOM_NONE)
            return std::nullopt;
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.p)),
                          xcb_get_property_value_length(reply.p));
    };
    auto firstLong = [](const std::optional<QByteArray> &data) -> std::optional<quint32> {
        if (!data || data->size() < 4)
            return std::nullopt;
        return longs(*data).value(0);
    };

    QList<WindowFacts> out;
    out.reserve(windows.size());
    QList<pid_t> owners;
    owners.reserve(windows.size());
    for (size_t i = 0; i < cookies.size(); ++i) {
        const Cookies &c = cookies[i];
        WindowFacts facts;
        Freed<xcb_get_window_attributes_reply_t> attributes(wait(c.attributes));
        const auto state = propertyData(c.state);
        const bool hidden = state && longs(*state).contains(m_atoms[NetWmStateHidden]);
        facts.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;

        Freed<xcb_get_geometry_reply_t> geometry(wait(c.geometry));
        Freed<xcb_translate_coordinates_reply_t> origin(wait(c.origin));
        const auto extents = propertyData(c.extents);
        if (geometry && origin) {
            double left = 0, right = 0, top = 0, bottom = 0;
            if (extents && extents->size() >= 16) {
                const QList<quint32> e = longs(*extents);
                left = e[0];
                right = e[1];
                top = e[2];
                bottom = e[3];
            }
            facts.frame = QRectF(origin->dst_x - left, origin->dst_y - top, geometry->width + left + right,
                                 geometry->height + top + bottom);
        }

        facts.pid = known[qsizetype(i)];
        if (facts.pid == 0)
            facts.pid = owner(c.owner, left());
        owners << facts.pid;

        if (const auto opacity = firstLong(propertyData(c.opacity)))
            facts.opacity = double(*opacity) / double(0xffffffffu);
        if (const auto types = propertyData(c.types)) {
            for (quint32 a : longs(*types))
                facts.types << a;
        }
        out << facts;
    }
    rememberOwners(windows, owners);
    return out;
}

void X11Connection::selectRootPropertyEvents()
{
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_c);
}

DesktopSession currentDesktopSession()
{
    const X11Connection *c = X11Connection::forCurrentThread();
    if (!c)
        return DesktopSession::Unavailable;
    return c->isXWayland() ? DesktopSession::XWayland : DesktopSession::X11;
}

} // namespace pellmora
