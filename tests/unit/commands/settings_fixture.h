#pragma once
// A settings window's world for command tests: live settings saved to a
// private folder, a recording application handle, two displays, and an OBS
// starter that can be told to fail.

#include <memory>
#include <string>
#include <vector>

#include "app/settings_store.h"
#include "app/fake_app.h"
#include "commands/settings_services.h"
#include "commands/settings_setter.h"
#include "obs/obs_app.h"
#include "rewards/activity.h"
#include "app/texts.h"
#include "support/test_support.h"
#include "support/ui_language_state.h"

namespace zephlin::testing {

inline std::vector<DisplayInfo> two_displays() {
    DisplayInfo left{"DP-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true};
    DisplayInfo right{"HDMI-1", {1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 144, false};
    return {left, right};
}

class SettingsCommandTest : public UiLanguageState {
protected:
    TempFolder folder;
    ScopedEnv appdata{"APPDATA", folder.path().string()};
    std::filesystem::path data = folder.path() / "com.zephlin.desktop";
    FakeApp app;
    std::shared_ptr<AppState> state;
    SettingsServices services;
    std::vector<DisplayInfo> displays = two_displays();
    int redocks = 0;
    int recalls = 0;
    bool obs_fails = false;
    std::string title;

    void SetUp() override {
        UiLanguageState::SetUp();
        std::filesystem::create_directories(data);
        make_state_with(default_settings());
    }
    void TearDown() override {
        if (state) stop_obs_server(*state->obs_server.lock());
        UiLanguageState::TearDown();
    }

    void make_state_with(Settings settings) {
        if (state) stop_obs_server(*state->obs_server.lock());
        state = std::make_shared<AppState>(data / "settings.json", data / "activity.json", "https://example.invalid",
                                           folder.path() / "Zephlin" / "sync", std::move(settings));
        *state->activity_totals.lock() = std::make_shared<Totals>();
        app.state = state;
        services.displays = [this] { return displays; };
        services.main_window_rect = [] { return std::optional<platform::Rect>(); };
        services.fish_alive = [] { return false; };
        services.autostart_enabled = [] { return false; };
        services.packaged = [] { return false; };
        services.start_obs = [this]() -> std::expected<std::shared_ptr<ObsServer>, std::error_code> {
            if (obs_fails) return std::unexpected(std::make_error_code(std::errc::address_in_use));
            return start_obs_server(*state);
        };
        services.post_redock = [this] { ++redocks; };
        services.recall_hiding_cat = [this] { ++recalls; };
    }

    std::expected<void, std::string> set(std::string_view key, const Json& value, std::string label = "settings") {
        SettingsCaller caller{std::move(label), [this](std::string t) { title = std::move(t); }};
        return settings_set(app, *state, services, caller, key, value);
    }

    Settings live() { return state->shared_settings->snapshot(); }
    // What a restart would read.
    Settings on_disk() {
        auto loaded = load_settings(state->settings_path);
        return loaded ? *loaded : default_settings();
    }
    bool disk_exists() { return std::filesystem::exists(state->settings_path); }
    bool called(std::string_view prefix) {
        for (const std::string& c : app.calls)
            if (c.starts_with(prefix)) return true;
        return false;
    }
};

}  // namespace zephlin::testing
