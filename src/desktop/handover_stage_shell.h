#pragma once
// The stage's view of the real cat window: the shell's window "main" and the
// display list. Main thread only.

#include <memory>

#include "desktop/handover_stage.h"

namespace zephlin {

namespace shell {
class Shell;
class ShellWindow;
}  // namespace shell
namespace commands {
class Dispatcher;
}
class AppHandle;

class ShellStageWindow final : public StageWindow {
public:
    ShellStageWindow(shell::Shell& shell, std::shared_ptr<shell::ShellWindow> window);
    bool visible() override;
    std::expected<PhysicalRect, std::string> outer_rect() override;
    std::optional<platform::Rect> work_area() override;
    std::expected<void, std::string> set_rect(const PhysicalRect& rect) override;

private:
    shell::Shell& shell_;
    std::shared_ptr<shell::ShellWindow> window_;
};

// Ends a running stage of the window "main" (see interrupt_handover_stage).
void interrupt_main_window_stage(shell::Shell& shell, AppHandle& app);

// `set_handover_stage` and `handover_audio_read`.
void register_handover_commands(commands::Dispatcher& dispatcher, shell::Shell& shell, AppHandle& app);

}  // namespace zephlin
