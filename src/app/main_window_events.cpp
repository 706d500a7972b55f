#include "app/main_window_events.h"

#include "base/json.h"

namespace zephlin {
namespace {

void store_moved_position(MainWindowContext& c, PhysicalPoint position) {
    std::optional<PhysicalPoint> current = c.window->outer_position();
    if (!current) return;
    {
        auto placement = c.state->placement_guard.lock();
        // Older move events of a drag are dropped; a stage is not the user's.
        if (*current != position || placement->active) return;
        if (placement->program_move == position) return;  // the program moved it; the marker stays
        placement->program_move.reset();
    }
    double scale = c.window->scale_factor().value_or(1.0);
    auto settings = c.state->shared_settings->write();
    settings->x = position.x / scale;
    settings->y = position.y / scale;
    // Sent under the lock, so the saver's copy includes this position.
    c.saves->send(SaveRequest{});
}

void reapply_size_and_zoom(MainWindowContext& c) {
    Settings settings = c.state->shared_settings->snapshot();
    CatWindowSize size = c.cat_window_size(settings);
    c.window->set_logical_size(size.width, size.height);
    c.window->set_zoom(size.scale);
    c.window->evaluate_script(zoom_script(size.scale));
}

}  // namespace

std::string shortest_decimal(double value) {
    std::string text = format_double(value);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

std::string zoom_script(double zoom) {
    return "if (window.__zephlinMood) window.__zephlinMood.zoom = " + shortest_decimal(zoom) + ";";
}

void on_main_window_event(MainWindowContext& c, const MainWindowEvent& event) {
    using Kind = MainWindowEvent::Kind;
    switch (event.kind) {
        case Kind::resized:
            c.app->notify_cat_fish_loop();
            break;
        case Kind::moved:
            c.app->notify_cat_fish_loop();
            store_moved_position(c, event.position);
            break;
        case Kind::close_requested:
            c.app->interrupt_handover_stage();
            break;
        case Kind::scale_factor_changed:
            c.app->notify_cat_fish_loop();
            c.app->interrupt_handover_stage();
            reapply_size_and_zoom(c);
            break;
        case Kind::other:
            break;
    }
}

}  // namespace zephlin
