#pragma once
// Events of the main window: the stored cat position follows the user's
// drags, size and page zoom follow the display's scale, a handover stage ends
// when the window is about to change under it, and the fish-tank contact loop
// is woken whenever the window moves or resizes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/settings_store.h"
#include "desktop/desktop_placement.h"  // CatWindowSize

namespace zephlin {

// The main window and its webview, as the handler needs them.
class MainWindowOps {
public:
    virtual ~MainWindowOps() = default;
    virtual std::optional<PhysicalPoint> outer_position() = 0;
    virtual std::optional<double> scale_factor() = 0;
    virtual void set_logical_size(double width, double height) = 0;
    virtual void set_zoom(double zoom) = 0;
    virtual void evaluate_script(std::string_view script) = 0;
};

struct MainWindowEvent {
    enum class Kind { resized, moved, close_requested, scale_factor_changed, other };
    Kind kind = Kind::other;
    PhysicalPoint position;  // moved: the new outer position
};

// What setup captures for the handler.
struct MainWindowContext {
    AppHandle* app = nullptr;
    MainWindowOps* window = nullptr;
    std::shared_ptr<AppState> state;
    std::shared_ptr<SaveChannel> saves;  // the debounced saver's channel
    std::function<CatWindowSize(const Settings&)> cat_window_size;
};

// Runs on the main thread for every event of the window "main".
void on_main_window_event(MainWindowContext& context, const MainWindowEvent& event);

// "if (window.__zephlinMood) window.__zephlinMood.zoom = 0.8;"
std::string zoom_script(double zoom);
// Shortest decimal text without a ".0" for whole numbers: 1, 0.8, 0.45.
std::string shortest_decimal(double value);

}  // namespace zephlin
