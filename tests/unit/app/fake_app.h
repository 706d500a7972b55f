#pragma once
// A recording application handle and system for tests of the core.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.h"

namespace zephlin::testing {

class FakeApp : public AppHandle {
public:
    std::shared_ptr<AppState> state;
    bool main_exists = true;
    bool fullscreen_covers = false;
    std::vector<std::string> calls;  // in the order they happened
    std::vector<Settings> tray_copies;

    std::shared_ptr<AppState> managed_state() override { return state; }
    bool emit(std::string_view event, std::string_view payload) override {
        calls.push_back("emit " + std::string(event) + " " + std::string(payload));
        return true;
    }
    bool emit_to(std::string_view label, std::string_view event, std::string_view payload) override {
        calls.push_back("emit_to " + std::string(label) + " " + std::string(event) + " " + std::string(payload));
        return true;
    }
    bool main_window_exists() override { return main_exists; }
    void show_main_window() override { calls.push_back("show main"); }
    void hide_main_window() override { calls.push_back("hide main"); }
    bool foreground_covers_main_monitor() override { return fullscreen_covers; }
    void set_obs_input_gate(bool privacy) override {
        calls.push_back(std::string("obs gate privacy=") + (privacy ? "true" : "false"));
    }
    void refresh_music_beat_state() override { calls.push_back("music refresh"); }
    void interrupt_handover_stage() override { calls.push_back("handover interrupt"); }
    void close_hide_windows() override { calls.push_back("close hide windows"); }
    void notify_cat_fish_loop() override { calls.push_back("fish wake"); }
    void send_hide_seek(HideSeekSignal signal) override {
        calls.push_back(signal == HideSeekSignal::pause_changed ? "hide-seek PauseChanged"
                                                                : "hide-seek VisibilityChanged");
    }
    void rebuild_tray_menu(const Settings& settings) override {
        calls.push_back("tray rebuild");
        tray_copies.push_back(settings);
    }
};

class FakeSystem : public SystemQueries {
public:
    std::optional<PhysicalPoint> cursor = PhysicalPoint{10, 20};
    std::optional<std::chrono::milliseconds> idle = std::chrono::milliseconds(0);
    int trims = 0;
    int idle_queries = 0;
    std::optional<PhysicalPoint> cursor_position() override { return cursor; }
    std::optional<std::chrono::milliseconds> input_idle_time() override {
        ++idle_queries;
        return idle;
    }
    void trim_working_set() override { ++trims; }
};

inline std::shared_ptr<AppState> make_state(Settings settings = default_settings()) {
    return std::make_shared<AppState>("/nonexistent/settings.json", "/nonexistent/activity.json",
                                      "https://example.invalid", std::nullopt, std::move(settings));
}

}  // namespace zephlin::testing
