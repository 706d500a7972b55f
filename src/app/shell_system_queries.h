#pragma once
// What the core asks of the system (the cursor, the user's idle time, trimming memory),
// answered from the platform the shell runs on.

#include <malloc.h>

#include <chrono>
#include <optional>

#include "app/app_handle.h"
#include "shell/shell.h"

namespace zephlin {

// An idle time the platform cannot tell stays unknown (never "idle forever").
class ShellSystemQueries final : public SystemQueries {
public:
    explicit ShellSystemQueries(shell::Shell& shell) : shell_(shell) {}
    std::optional<PhysicalPoint> cursor_position() override {
        auto point = shell_.displays().cursor_position();
        if (!point) return std::nullopt;
        return PhysicalPoint{point->x, point->y};
    }
    std::optional<std::chrono::milliseconds> input_idle_time() override {
        auto* input = shell_.platform().input_system();
        return input ? input->idle_time() : std::nullopt;
    }
    void trim_working_set() override { malloc_trim(0); }

private:
    shell::Shell& shell_;
};

}  // namespace zephlin
