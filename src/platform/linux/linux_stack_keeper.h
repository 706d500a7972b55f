#pragma once
// Keeps override-redirect overlay windows in their place in the X stacking order: directly
// above another window's frame, or above every managed window. A thread of its own watches
// the root window's children move in the stack (SubstructureNotify) on an xcb connection of
// its own and restacks an overlay as soon as it stands anywhere else. The window manager
// never sees these requests: an override-redirect window is restacked by the X server alone.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace zephlin::platform::linux_gtk {

class StackKeeper {
public:
    StackKeeper();
    StackKeeper(const StackKeeper&) = delete;
    StackKeeper& operator=(const StackKeeper&) = delete;
    ~StackKeeper();

    // Any thread. `anchor` 0: above every managed window. False when there is no X display
    // or the watching thread cannot start.
    bool keep(uint32_t window, uint32_t anchor);
    void stop(uint32_t window);

private:
    struct Watch;
    bool start();  // under mutex_
    void wake();

    std::mutex mutex_;
    std::map<uint32_t, uint32_t> places_;  // overlay -> anchor (0: the top)
    std::unique_ptr<Watch> watch_;         // set once the thread runs
    std::thread thread_;
};

}  // namespace zephlin::platform::linux_gtk
