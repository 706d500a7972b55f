#pragma once
// An xcb connection of our own for reading the window manager's EWMH properties: any
// thread may ask (callers serialise), and errors come back as values instead of going
// through Xlib's process-wide error handler (which GDK owns). The readers of other
// programs' windows and of the desktop shell, and the overlay stack keeper, share it.

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace zephlin::platform::linux_gtk {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* reply) { return Reply<T>(reply, &std::free); }

template <std::size_t AtomCount>
class XcbEwmhClient {
public:
    XcbEwmhClient() = default;
    XcbEwmhClient(const XcbEwmhClient&) = delete;
    XcbEwmhClient& operator=(const XcbEwmhClient&) = delete;
    ~XcbEwmhClient() {
        if (connection_) xcb_disconnect(connection_);
    }

protected:
    // Opens the connection on $DISPLAY (again after it broke) and interns the atoms.
    // False when there is no X server to talk to; a connection that works is kept.
    bool open_connection(const std::array<std::string_view, AtomCount>& names) {
        if (connection_ && !xcb_connection_has_error(connection_)) return true;
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return false;
        int screen_number = 0;
        xcb_connection_t* c = xcb_connect(display, &screen_number);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c);
            return false;
        }
        std::array<xcb_intern_atom_cookie_t, AtomCount> cookies;
        for (std::size_t i = 0; i < AtomCount; ++i)
            cookies[i] = xcb_intern_atom(c, 0, uint16_t(names[i].size()), names[i].data());
        for (std::size_t i = 0; i < AtomCount; ++i) {
            auto reply = own(xcb_intern_atom_reply(c, cookies[i], nullptr));
            atoms_[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        connection_ = c;
        root_ = it.data->root;
        return true;
    }

    Reply<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint32_t longs) {
        return own(xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, name, type, 0, longs), nullptr));
    }

    std::vector<uint32_t> values32(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint32_t longs) {
        auto reply = property(window, name, type, longs);
        if (!reply || reply->format != 32 || reply->type != type) return {};
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }

    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t name) {
        auto values = values32(window, name, XCB_ATOM_CARDINAL, 1);
        if (values.empty()) return std::nullopt;
        return values.front();
    }

    bool has_atom(xcb_window_t window, xcb_atom_t list, xcb_atom_t wanted) {
        for (uint32_t atom : values32(window, list, XCB_ATOM_ATOM, 64))
            if (atom == wanted) return true;
        return false;
    }

    // The managed windows bottom to top, from the root's `_NET_CLIENT_LIST_STACKING`.
    std::vector<xcb_window_t> stacked_clients(xcb_atom_t client_list_stacking) {
        auto values = values32(root_, client_list_stacking, XCB_ATOM_WINDOW, 4096);
        return std::vector<xcb_window_t>(values.begin(), values.end());
    }

    // The window's inside in root coordinates, without the frame.
    std::optional<Rect> client_rect(xcb_window_t window) {
        auto geometry = own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
        if (!geometry) return std::nullopt;
        auto origin = own(xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
        if (!origin) return std::nullopt;
        return Rect{origin->dst_x, origin->dst_y, origin->dst_x + int32_t(geometry->width),
                    origin->dst_y + int32_t(geometry->height)};
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::array<xcb_atom_t, AtomCount> atoms_{};
};

}  // namespace zephlin::platform::linux_gtk
