#include "platform/linux/linux_stack_keeper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "platform/desktop_shell.h"
#include "platform/linux/xcb_ewmh_client.h"

namespace zephlin::platform::linux_gtk {

namespace {

// A frame deeper than this under the root is no frame a window manager made.
constexpr int kMaxDepth = 16;

}  // namespace

struct StackKeeper::Watch : XcbEwmhClient<1> {
    static constexpr std::array<std::string_view, 1> kClientList = {"_NET_CLIENT_LIST"};

    xcb_connection_t* xcb = nullptr;  // the connection once open
    xcb_window_t root = 0;
    int wake_fd = -1;
    std::atomic<bool> stopping{false};
    std::map<uint32_t, uint32_t> frames;  // window -> its frame, the root's child that holds it (thread only)

    ~Watch() {
        if (wake_fd >= 0) ::close(wake_fd);
    }

    bool open() {
        if (!open_connection(kClientList)) return false;
        xcb = connection_;
        root = root_;
        return true;
    }

    // The root's children bottom to top; with `attributes`, whether each is mapped and whether
    // it holds a window the window manager manages (its frame, or the window itself).
    // Override-redirect alone does not tell: some managers (fluxbox) make their frames so.
    std::vector<StackedWindow> root_stack(bool attributes) {
        auto tree = own(xcb_query_tree_reply(xcb, xcb_query_tree(xcb, root), nullptr));
        if (!tree) return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::vector<StackedWindow> stack(static_cast<size_t>(count));
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        for (int i = 0; i < count; ++i) {
            stack[size_t(i)].id = children[i];
            if (attributes) cookies.push_back(xcb_get_window_attributes(xcb, children[i]));
        }
        for (size_t i = 0; i < cookies.size(); ++i) {
            auto reply = own(xcb_get_window_attributes_reply(xcb, cookies[i], nullptr));
            if (!reply) continue;  // gone meanwhile: counts as unmapped
            stack[i].mapped = reply->map_state == XCB_MAP_STATE_VIEWABLE;
        }
        if (attributes) {
            std::set<uint32_t> managed;
            for (uint32_t client : values32(root, atoms_[0], XCB_ATOM_WINDOW, 4096))
                if (const uint32_t frame = frame_of(client)) managed.insert(frame);
            for (auto& window : stack) window.unmanaged = !managed.contains(uint32_t(window.id));
        }
        return stack;
    }

    // The root's child that holds `window` (the window itself when it is one); 0 when gone.
    uint32_t frame_of(uint32_t window) {
        if (auto it = frames.find(window); it != frames.end()) return it->second;
        xcb_window_t at = window;
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            auto tree = own(xcb_query_tree_reply(xcb, xcb_query_tree(xcb, at), nullptr));
            if (!tree) return 0;
            if (tree->parent == root) {
                frames[window] = at;
                return at;
            }
            at = tree->parent;
        }
        return 0;
    }

    // Restacks every kept overlay that is not where it belongs.
    void enforce(const std::map<uint32_t, uint32_t>& places) {
        if (places.empty()) return;
        bool any_top = false;
        for (const auto& [window, anchor] : places) any_top = any_top || anchor == 0;
        const std::vector<StackedWindow> stack = root_stack(any_top);
        for (const auto& [window, anchor] : places) {
            uint32_t frame = 0;
            if (anchor != 0) {
                frame = frame_of(anchor);
                // A frame no longer under the root (the window manager let the window go, or
                // a new one took it on): look again.
                const auto in_stack = [&stack](uint32_t id) {
                    return std::any_of(stack.begin(), stack.end(), [id](const StackedWindow& w) { return w.id == id; });
                };
                if (frame != 0 && !in_stack(frame)) {
                    frames.erase(anchor);
                    frame = frame_of(anchor);
                }
                if (frame == 0) continue;  // the anchor is gone; the caller hides the overlay
            }
            const auto sibling = overlay_restack(stack, window, frame);
            if (!sibling) continue;
            uint16_t mask = XCB_CONFIG_WINDOW_STACK_MODE;
            std::vector<uint32_t> values;
            if (*sibling != 0) {
                mask |= XCB_CONFIG_WINDOW_SIBLING;
                values.push_back(uint32_t(*sibling));
            }
            values.push_back(XCB_STACK_MODE_ABOVE);
            // Errors (the overlay or the frame gone meanwhile) are dropped, not queued.
            xcb_discard_reply(xcb, xcb_configure_window_checked(xcb, window, mask, values.data()).sequence);
        }
        xcb_flush(xcb);
    }
};

StackKeeper::StackKeeper() = default;

StackKeeper::~StackKeeper() {
    if (!watch_) return;
    watch_->stopping.store(true);
    wake();
    if (thread_.joinable()) thread_.join();
}

bool StackKeeper::keep(uint32_t window, uint32_t anchor) {
    if (window == 0) return false;
    std::lock_guard lock(mutex_);
    if (!watch_ && !start()) return false;
    // An unchanged place needs no pass: the thread restacks on every move in the stack anyway.
    const auto [at, added] = places_.try_emplace(window, anchor);
    if (!added && at->second == anchor) return true;
    at->second = anchor;
    wake();
    return true;
}

void StackKeeper::stop(uint32_t window) {
    std::lock_guard lock(mutex_);
    places_.erase(window);
}

void StackKeeper::wake() {
    const uint64_t one = 1;
    if (watch_ && ::write(watch_->wake_fd, &one, sizeof one) < 0) {
        // The counter is full only when the thread stopped reading: nothing to wake.
    }
}

bool StackKeeper::start() {
    auto watch = std::make_unique<Watch>();
    if (!watch->open()) return false;
    watch->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (watch->wake_fd < 0) return false;
    // Every move in the root's stack: windows raised, lowered, mapped, reparented into frames.
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(watch->xcb, watch->root, XCB_CW_EVENT_MASK, &events);
    xcb_flush(watch->xcb);

    Watch* w = watch.get();
    thread_ = std::thread([this, w] {
        bool dirty = true;
        while (!w->stopping.load()) {
            if (dirty) {
                std::map<uint32_t, uint32_t> places;
                {
                    std::lock_guard lock(mutex_);
                    places = places_;
                }
                w->enforce(places);
                dirty = false;
            }
            auto note = [&](xcb_generic_event_t* event) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_REPARENT_NOTIFY || type == XCB_DESTROY_NOTIFY) w->frames.clear();
                if (type != 0) dirty = true;  // 0: an error of a request made here, already dropped
                std::free(event);
            };
            // Events read in while enforce waited for its replies wait in xcb's queue, not on
            // the socket.
            while (auto* event = xcb_poll_for_queued_event(w->xcb)) note(event);
            if (dirty) continue;
            pollfd fds[2] = {{xcb_get_file_descriptor(w->xcb), POLLIN, 0}, {w->wake_fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                uint64_t count = 0;
                if (::read(w->wake_fd, &count, sizeof count) == sizeof count) dirty = true;
            }
            while (auto* event = xcb_poll_for_event(w->xcb)) note(event);
            if (xcb_connection_has_error(w->xcb)) {
                append_update_log("overlay stacking: the X connection broke");
                break;
            }
        }
    });
    watch_ = std::move(watch);
    return true;
}

}  // namespace zephlin::platform::linux_gtk
