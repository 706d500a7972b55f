#pragma once
// Monitors, work areas and the cursor. Readable from any thread.

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace zephlin::platform {

struct Monitor {
    std::string id;
    Rect monitor;   // physical pixels
    Rect work;      // physical pixels, less panels and docks
    uint32_t dpi = 96;
    bool primary = false;
    bool operator==(const Monitor&) const = default;
};

class Displays {
public:
    virtual ~Displays() = default;
    // Every monitor, in the order the system reports them.
    virtual std::vector<Monitor> monitors() const = 0;
    // The pointer's screen position in physical pixels; none when the system cannot tell.
    virtual std::optional<Point> cursor_position() const = 0;
};

}  // namespace zephlin::platform
