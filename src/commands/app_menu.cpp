#include "commands/app_menu.h"

#include <string>

#include "app/app_state.h"
#include "app/pause_state.h"
#include "app/setup.h"
#include "app/texts.h"
#include "commands/settings_signals.h"
#include "commands/tray_icon.h"
#include "shell/shell.h"
#include "skins/presets.h"
#include "skins/skin_envelope.h"

namespace zephlin {

namespace {

using platform::MenuItem;

std::string_view preset_name(const NativeTexts& t, uint64_t id) {
    switch (id) {
        case 0: return t.preset_soot;
        case 1: return t.preset_marmalade;
        case 3: return t.preset_calico;
        case 4: return t.preset_blue;
        case 5: return t.preset_tabby;
        default: return t.preset_golden;
    }
}

std::string text(std::string_view v) { return std::string(v); }

}  // namespace

platform::Menu build_app_menu(const Settings& s, const MenuLiveState& live) {
    const NativeTexts& t = native_texts();

    std::vector<MenuItem> cats;
    for (uint64_t id : kPresetIds)
        cats.push_back(MenuItem::check("preset:" + std::to_string(id), text(preset_name(t, id)),
                                       id == s.preset && !s.activeSkin));
    std::vector<Skin> skins = verified_custom_skins(s.customSkins);
    if (!skins.empty()) {
        cats.push_back(MenuItem::separator());
        for (const Skin& skin : skins)
            cats.push_back(MenuItem::check("skin:" + skin.id, "\xE2\x98\x85 " + skin.name, s.activeSkin == skin.id));
    }

    platform::Menu menu;
    menu.push_back(MenuItem::action("action:settings", text(localized_text("settings")) + "\xE2\x80\xA6"));
    menu.push_back(MenuItem::action("action:workshop", "\xE6\x89\x93\xE5\xBC\x80\xE5\x88\x9B\xE6\x84\x8F\xE5\xB7\xA5\xE5\x9D\x8A"));  // 打开创意工坊
    menu.push_back(MenuItem::separator());
    menu.push_back(MenuItem::submenu(text(t.switch_cat), std::move(cats)));
    menu.push_back(MenuItem::check("toggle:clickThrough",
                                   text(t.click_through) + text(s.clickThrough ? t.on_suffix : t.off_suffix),
                                   s.clickThrough));
    menu.push_back(MenuItem::check("toggle:manualPause", text(localized_text("manualPause")), live.manual_pause));

    if (!live.hiding_away && !live.cat_hidden) {
        menu.push_back(MenuItem::action("action:hideCat", text(localized_text("hideCat"))));
    } else if (live.manual_pause || live.hidden_by_user || (live.hiding_away && !live.game_pause)) {
        menu.push_back(MenuItem::action("action:resumeCat", text(localized_text("resumeCat"))));
    } else {
        // Disabled: a status line saying why the cat is out of sight.
        menu.push_back(MenuItem::action("action:resumeCat", text(localized_text(live.hidden_reason_key)), false));
    }

    if (!live.manual_pause && !live.game_pause && live.hiding_away)
        menu.push_back(MenuItem::action("action:callCat", text(t.call_cat_back)));
    else
        menu.push_back(MenuItem::check("toggle:hideSeek", text(t.hide_and_seek), s.hideSeek));

    menu.push_back(MenuItem::separator());
    menu.push_back(MenuItem::action("action:quit", text(t.quit)));
    return menu;
}

MenuLiveState menu_live_state(AppState& state) {
    MenuLiveState live;
    {
        auto pause = state.pause_state.lock();
        live.manual_pause = pause->manual;
        live.game_pause = pause->game;
    }
    live.hiding_away = state.hiding_away.load();
    live.cat_hidden = cat_hidden(state);
    live.hidden_by_user = state.hidden_by_user.load();
    live.hidden_reason_key = hidden_reason_key(state, live.game_pause);
    return live;
}

platform::Menu build_app_menu(AppState& state, const Settings& snapshot) {
    return build_app_menu(snapshot, menu_live_state(state));
}

void rebuild_tray_menu(ProgramHandle& app, const Settings& snapshot) {
    if (auto state = app.managed_state()) {
        platform::Menu menu = build_app_menu(*state, snapshot);
        shell::Shell& shell = app.shell();
        auto put = [&shell, menu = std::move(menu)] {
            if (auto* tray = shell.tray(kMainTrayId)) tray->set_menu(menu);
        };
        // Menus belong to the main thread; posting keeps each caller's order.
        if (shell.on_main_thread()) put();
        else shell.post(std::move(put));
    }
    emit_settings_changed(app);
}

}  // namespace zephlin
