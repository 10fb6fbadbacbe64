#include "Platform/WindowForward.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace pellmora {

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void sendToRoot(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                const uint32_t (&data)[5])
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

// Asks the window manager to put the window on the current workspace and activate it.
void forwardOnX11(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    if (!it.rem)
        return;
    const xcb_window_t root = it.data->root;
    const xcb_atom_t current = internAtom(c, "_NET_CURRENT_DESKTOP");
    const xcb_atom_t wmDesktop = internAtom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t active = internAtom(c, "_NET_ACTIVE_WINDOW");
    if (current != XCB_ATOM_NONE && wmDesktop != XCB_ATOM_NONE) {
        auto cookie = xcb_get_property(c, 0, root, current, XCB_ATOM_CARDINAL, 0, 1);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
            const uint32_t desktop = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
            sendToRoot(c, root, window, wmDesktop, { desktop, 2, 0, 0, 0 });
        }
        std::free(reply);
    }
    if (active != XCB_ATOM_NONE)
        sendToRoot(c, root, window, active, { 2, XCB_CURRENT_TIME, 0, 0, 0 });
    xcb_flush(c);
}

} // namespace

void bringWindowForward(QWindow *window)
{
    if (!window)
        return;
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->raise();
    window->requestActivate();
    if (xcb_connection_t *c = x11Connection())
        forwardOnX11(c, xcb_window_t(window->winId()));
}

} // namespace pellmora
