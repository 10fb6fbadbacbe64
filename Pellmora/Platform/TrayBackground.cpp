#include "Platform/TrayBackground.h"

#include "Platform/X11Connection.h"

#include <QGuiApplication>
#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace pellmora::TrayBackground {

namespace {

std::function<std::optional<QColor>()> &foregroundProbe()
{
    static std::function<std::optional<QColor>()> probe;
    return probe;
}

std::function<std::optional<QColor>(quintptr)> &backgroundProbe()
{
    static std::function<std::optional<QColor>(quintptr)> probe;
    return probe;
}

template <class Reply>
using TrayReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
TrayReply<Reply> trayWait(X11Connection *x, unsigned int sequence)
{
    return TrayReply<Reply>(static_cast<Reply *>(x->waitReply(sequence)), &std::free);
}

X11Connection *trayConnection()
{
    // Only an X display has XEmbed trays (on Wayland the program's icons go to XWayland's).
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return X11Connection::forCurrentThread();
}

xcb_atom_t trayAtom(X11Connection *x, const QByteArray &name)
{
    const auto cookie = xcb_intern_atom(x->raw(), 1, uint16_t(name.size()), name.constData());
    const auto reply = trayWait<xcb_intern_atom_reply_t>(x, cookie.sequence);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool trayNear(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

namespace {

// The most common colour of a window's pixels as the server sent them (32 bits a pixel, least
// significant byte first; a 32-bit window's alpha kept, so see-through pixels do not count).
std::optional<QColor> trayImageColor(X11Connection *x, xcb_get_image_reply_t *image, int width, int height,
                                     const QList<QColor> &ignore)
{
    if (!image || (image->depth != 24 && image->depth != 32) || height <= 0)
        return std::nullopt;
    const int stride = xcb_get_image_data_length(image) / height;
    if (stride < width * 4 || xcb_get_setup(x->raw())->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::nullopt;
    const QImage pixels(xcb_get_image_data(image), width, height, stride,
                        image->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return mostCommonColor(pixels, ignore);
}

} // namespace

std::optional<QColor> mostCommonColor(const QImage &image, const QList<QColor> &ignore)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(line[x]) < 250)
                continue;
            const QColor c = QColor::fromRgb(line[x]);
            if (std::any_of(ignore.begin(), ignore.end(), [&](const QColor &i) { return trayNear(c, i, 40); }))
                continue;
            ++counts[qRgb(qRed(line[x]) & 0xF8, qGreen(line[x]) & 0xF8, qBlue(line[x]) & 0xF8)];
        }
    }
    if (counts.isEmpty())
        return std::nullopt;
    auto best = counts.cbegin();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best.value())
            best = it;
    return QColor::fromRgb(best.key() | 0x040404u);
}

std::optional<QColor> trayForeground()
{
    if (foregroundProbe())
        return foregroundProbe()();
    X11Connection *x = trayConnection();
    if (!x)
        return std::nullopt;
    const xcb_atom_t selection = trayAtom(x, "_NET_SYSTEM_TRAY_S0");
    if (selection == XCB_ATOM_NONE)
        return std::nullopt;
    const auto owner = trayWait<xcb_get_selection_owner_reply_t>(x, xcb_get_selection_owner(x->raw(), selection).sequence);
    if (!owner || owner->owner == XCB_NONE)
        return std::nullopt;
    const xcb_atom_t colors = trayAtom(x, "_NET_SYSTEM_TRAY_COLORS");
    if (colors == XCB_ATOM_NONE)
        return std::nullopt;
    const auto reply = trayWait<xcb_get_property_reply_t>(
        x, xcb_get_property(x->raw(), 0, owner->owner, colors, XCB_ATOM_CARDINAL, 0, 12).sequence);
    // Four colours (normal, error, warning, success) of three 16-bit channels each.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < int(3 * sizeof(uint32_t)))
        return std::nullopt;
    const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return QColor::fromRgba64(quint16(v[0]), quint16(v[1]), quint16(v[2]));
}

std::optional<QColor> slotBackground(quintptr iconWindow, const QList<QColor> &ignore)
{
    if (backgroundProbe())
        return backgroundProbe()(iconWindow);
    X11Connection *x = trayConnection();
    if (!x || !iconWindow)
        return std::nullopt;
    const auto window = xcb_window_t(iconWindow);
    const auto geometry = trayWait<xcb_get_geometry_reply_t>(x, xcb_get_geometry(x->raw(), window).sequence);
    if (!geometry || geometry->width == 0 || geometry->height == 0)
        return std::nullopt;
    // Icon windows on trays without translucent icons take their background from the tray
    // (parent-relative): cleared, the window shows exactly the tray behind it. The caller
    // repaints the icon afterwards.
    xcb_clear_area(x->raw(), 0, window, 0, 0, 0, 0);
    const auto own = trayWait<xcb_get_image_reply_t>(
        x, xcb_get_image(x->raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u)
               .sequence);
    if (const auto colour = trayImageColor(x, own.get(), geometry->width, geometry->height, {}))
        return colour;
    // Otherwise the slot as the tray's own window shows it, the icon's ink left out.
    const auto tree = trayWait<xcb_query_tree_reply_t>(x, xcb_query_tree(x->raw(), window).sequence);
    if (!tree || tree->parent == XCB_NONE || tree->parent == tree->root)
        return std::nullopt;
    // The slot as the tray's window shows it: its background where the icon leaves it clear.
    const auto at = trayWait<xcb_translate_coordinates_reply_t>(
        x, xcb_translate_coordinates(x->raw(), window, tree->parent, 0, 0).sequence);
    if (!at)
        return std::nullopt;
    const auto image = trayWait<xcb_get_image_reply_t>(
        x, xcb_get_image(x->raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, tree->parent, at->dst_x, at->dst_y, geometry->width,
                         geometry->height, ~0u).sequence);
    return trayImageColor(x, image.get(), geometry->width, geometry->height, ignore);
}

void setForegroundProbe(std::function<std::optional<QColor>()> probe)
{
    foregroundProbe() = std::move(probe);
}

void setBackgroundProbe(std::function<std::optional<QColor>(quintptr)> probe)
{
    backgroundProbe() = std::move(probe);
}

} // namespace pellmora::TrayBackground
