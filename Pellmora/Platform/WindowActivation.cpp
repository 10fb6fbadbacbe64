#include "Platform/WindowActivation.h"

#include "Platform/X11Connection.h"

#include <cstdlib>
#include <cstring>

namespace pellmora::WindowActivation {

namespace {

xcb_atom_t intern(X11Connection &x, const char *name)
{
    const auto cookie = xcb_intern_atom(x.raw(), 0, uint16_t(std::strlen(name)), name);
    auto *reply = static_cast<xcb_intern_atom_reply_t *>(x.waitReply(cookie.sequence));
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

std::optional<quint32> cardinal(X11Connection &x, xcb_window_t window, const char *name)
{
    const xcb_atom_t atom = intern(x, name);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    const auto cookie = xcb_get_property(x.raw(), 0, window, atom, XCB_ATOM_CARDINAL, 0, 1);
    auto *reply = static_cast<xcb_get_property_reply_t *>(x.waitReply(cookie.sequence));
    if (!reply)
        return std::nullopt;
    std::optional<quint32> value;
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

// A client message to the root window, as EWMH asks of clients and pagers.
bool sendToRoot(X11Connection &x, xcb_window_t window, const char *type, std::initializer_list<quint32> data)
{
    const xcb_atom_t atom = intern(x, type);
    if (atom == XCB_ATOM_NONE)
        return false;
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom;
    int i = 0;
    for (quint32 v : data)
        event.data.data32[i++] = v;
    xcb_send_event(x.raw(), 0, x.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(x.raw());
    return !x.hasError();
}

} // namespace

std::optional<quint32> currentDesktop()
{
    X11Connection *x = X11Connection::forCurrentThread();
    return x ? cardinal(*x, x->root(), "_NET_CURRENT_DESKTOP") : std::nullopt;
}

std::optional<quint32> desktopOf(quint32 window)
{
    X11Connection *x = X11Connection::forCurrentThread();
    return x && window ? cardinal(*x, window, "_NET_WM_DESKTOP") : std::nullopt;
}

bool moveToDesktop(quint32 window, quint32 desktop)
{
    X11Connection *x = X11Connection::forCurrentThread();
    // Source indication 2: a pager, acting for the user.
    return x && window && sendToRoot(*x, window, "_NET_WM_DESKTOP", { desktop, 2 });
}

bool switchToDesktop(quint32 desktop)
{
    X11Connection *x = X11Connection::forCurrentThread();
    return x && sendToRoot(*x, x->root(), "_NET_CURRENT_DESKTOP", { desktop, XCB_CURRENT_TIME });
}

} // namespace pellmora::WindowActivation
