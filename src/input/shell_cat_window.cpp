#include "input/shell_cat_window.h"

#include "shell/shell.h"

namespace zephlin {

namespace {

class ShellCatWindow final : public CatWindowView {
public:
    explicit ShellCatWindow(std::shared_ptr<shell::ShellWindow> window) : window_(std::move(window)) {}
    std::optional<platform::Point> outer_position() override {
        if (!window_->exists()) return std::nullopt;
        return window_->outer_position();
    }
    std::optional<double> scale_factor() override { return window_->scale_factor(); }
    std::optional<uint64_t> native_handle() override { return window_->native_handle(); }
    bool move_dragging() override { return window_->state().move_dragging; }
    void evaluate(const std::string& script) override { window_->evaluate(script); }

private:
    std::shared_ptr<shell::ShellWindow> window_;
};

}  // namespace

std::shared_ptr<CatWindowView> shell_cat_window(std::shared_ptr<shell::ShellWindow> window) {
    if (!window || !window->exists()) return nullptr;
    return std::make_shared<ShellCatWindow>(std::move(window));
}

}  // namespace zephlin
