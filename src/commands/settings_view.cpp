#include "commands/settings_view.h"

#include <algorithm>
#include <array>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/pause_state.h"
#include "app/texts.h"
#include "app/ui_language.h"
#include "commands/settings_signals.h"
#include "net/http_client.h"
#include "rewards/merit.h"
#include "obs/obs_server.h"
#include "rewards/activity.h"
#include "rewards/mystery_box_state.h"
#include "skins/presets.h"
#include "skins/skin_envelope.h"

namespace zephlin {

namespace {

// The rename label of the cat-name window, by column.
constexpr std::array<std::string_view, kUiLanguageCount> kRenameLabels = {
    "Rename your cat\xE2\x80\xA6",
    "\xE7\xBB\x99\xE5\xB0\x8F\xE7\x8C\xAB\xE6\x94\xB9\xE5\x90\x8D\xE2\x80\xA6",              // 给小猫改名…
    "\xE7\xB5\xA6\xE5\xB0\x8F\xE8\xB2\x93\xE6\x94\xB9\xE5\x90\x8D\xE2\x80\xA6",              // 給小貓改名…
    "\xE7\x8C\xAB\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D\xE3\x82\x92\xE5\xA4\x89\xE3\x81\x88\xE3\x82\x8B\xE2\x80\xA6",  // 猫の名前を変える…
    "\xEA\xB3\xA0\xEC\x96\x91\xEC\x9D\xB4 \xEC\x9D\xB4\xEB\xA6\x84 \xEB\xB0\x94\xEA\xBE\xB8\xEA\xB8\xB0\xE2\x80\xA6",  // 고양이 이름 바꾸기…
    "Cambiar el nombre del gato\xE2\x80\xA6",
};

std::string strip_trailing_ellipsis(std::string_view text) {
    constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    while (text.ends_with(kEllipsis)) text.remove_suffix(kEllipsis.size());
    return std::string(text);
}

Json text_map(std::size_t column) {
    const NativeTexts& native = native_texts();
    const UiTexts& ui = ui_texts();
    Json text = Json::object();
    for (const TextRow& row : text_table()) text[std::string(row.key)] = std::string(row.texts[column]);
    text["size"] = std::string(native.cat_size);
    text["showLabels"] = std::string(native.keycap_labels);
    text["clickThrough"] = std::string(native.click_through);
    text["hideFullscreen"] = std::string(ui.hide_fullscreen);
    text["hideSeek"] = std::string(native.hide_and_seek);
    text["callCat"] = std::string(native.call_cat_back);
    text["rename"] = std::string(kRenameLabels[column]);
    text["dock"] = std::string(native.back_to_corner);
    text["rest"] = std::string(ui.break_reminders);
    text["stats"] = strip_trailing_ellipsis(ui.stats_menu);
    text["autostart"] = std::string(native.launch_at_login);
    text["checkUpdates"] = std::string(native.check_updates);
    text["autoUpdate"] = std::string(native.auto_update);
    text["quit"] = std::string(native.quit);
    return text;
}

std::string_view preset_name(const NativeTexts& native, uint64_t id) {
    switch (id) {
        case 0: return native.preset_soot;
        case 1: return native.preset_marmalade;
        case 3: return native.preset_calico;
        case 4: return native.preset_blue;
        case 5: return native.preset_tabby;
        case 6: return native.preset_golden;
    }
    return {};
}

Json display_options(const std::vector<DisplayInfo>& displays, std::size_t column) {
    Json list = Json::array();
    std::size_t position = 0;
    for (const DisplayInfo& d : displays) {
        std::string label = std::string(text_in_column("display", column)) + " " + std::to_string(++position);
        if (d.primary) label.append(" (").append(text_in_column("primaryDisplay", column)).append(")");
        label.append(" ").append(std::to_string(d.monitor.width())).append("\xC3\x97");
        label.append(std::to_string(d.monitor.height()));
        list.push_back(Json{{"id", d.id}, {"label", label}});
    }
    return list;
}

Json mystery_box_payload(const MysteryBoxState& box, uint64_t total_keys) {
    Json equipped = Json::object();
    for (const auto& [slot, id] : box.equipped) equipped[slot] = id;
    return Json{{"unlocked", box.unlocked},
                {"equipped", equipped},
                {"pendingBoxes", box.pendingBoxes},
                {"boxesEarned", box.boxesEarned},
                {"boxesOpened", box.boxesOpened},
                {"nextMilestone", box.nextMilestone},
                {"totalKeys", total_keys},
                {"totalItems", uint64_t(kCatalogSize)},
                {"stardust", box.stardust},
                {"lang", std::string(ui_texts().code)}};
}

Json counts_value(const Counts& c) { return Json{{"keys", c.keys}, {"meters", c.meters}}; }

}  // namespace

Json write_option_item(std::string_view id, std::string_view label, bool selected) {
    return Json{{"id", std::string(id)}, {"label", std::string(label)}, {"selected", selected}};
}

bool fish_heartbeat_text_alive(std::string_view text, uint64_t now_ms) {
    if (text.size() > 4096) return false;
    // Only the four heartbeat members are read; the others may hold anything.
    auto parsed = parse_strict(text);
    if (!parsed || !parsed->is_object()) return false;
    const Json& fish = *parsed;
    auto v = read_u8(fish, "v");
    auto ts = read_u64(fish, "ts");
    auto pid = read_u32(fish, "pid");
    auto tank = fish.find("tank");
    if (!v || !ts || !pid || tank == fish.end() || !tank->is_object()) return false;
    auto x = read_i32(*tank, "x");
    auto y = read_i32(*tank, "y");
    auto w = read_u32(*tank, "w");
    auto h = read_u32(*tank, "h");
    if (!x || !y || !w || !h) return false;
    return *v == 1 && *pid != 0 && *w != 0 && *h != 0 && *ts <= now_ms && now_ms - *ts <= 3000;
}

bool fish_heartbeat_alive(const std::optional<std::filesystem::path>& sync_dir, uint64_t now_ms) {
    if (!sync_dir) return false;
    // The shared folder may hold anything under that name: a FIFO must not
    // stall the settings window, and a heartbeat is never more than 4 KiB.
    auto text = read_file(*sync_dir / "fish-glass.json", 4096);
    return text && fish_heartbeat_text_alive(*text, now_ms);
}

std::expected<std::string, std::string> build_settings_view(std::string_view caller_label, AppHandle& app,
                                                            AppState& state, const SettingsServices& services) {
    (void)app;
    if (caller_label != "settings") return std::unexpected(std::string("forbidden"));
    const std::string_view lang = ui_texts().code;
    const std::size_t column = language_index(lang);
    Json view = Json::object();
    view["text"] = text_map(column);
    const std::vector<DisplayInfo> displays = services.displays ? services.displays() : std::vector<DisplayInfo>{};

    auto settings = state.shared_settings->read();
    const PauseState pause = state.pause_state.copy();
    const bool away = state.hiding_away.load();
    const bool by_user = state.hidden_by_user.load();

    // The display the cat is on: the chosen one, else the one nearest the cat window.
    const DisplayInfo* current = nullptr;
    if (settings->preferred_display) {
        current = find_display(displays, std::string_view(*settings->preferred_display));
    } else if (auto rect = services.main_window_rect ? services.main_window_rect() : std::nullopt) {
        current = nearest_display(displays, rect->left + rect->width() / 2, rect->top + rect->height() / 2);
    } else {
        current = find_display(displays, std::nullopt);
    }
    bool fallback = false;
    if (settings->preferred_display) {
        fallback = std::none_of(displays.begin(), displays.end(),
                                [&](const DisplayInfo& d) { return d.id == *settings->preferred_display; });
    }
    view["displays"] = display_options(displays, column);
    view["display"] = current ? Json(current->id) : Json(nullptr);
    view["displayFallback"] = fallback;

    const NativeTexts& native = native_texts();
    const UiTexts& ui = ui_texts();
    Json presets = Json::array();
    for (uint64_t id : kPresetIds) {
        Json item = write_option_item("preset:" + std::to_string(id), preset_name(native, id),
                                      !settings->activeSkin && settings->preset == id);
        item["presetId"] = id;
        presets.push_back(std::move(item));
    }
    view["presets"] = std::move(presets);
    Json skins = Json::array();
    for (const Skin& skin : verified_custom_skins(settings->customSkins))
        skins.push_back(write_option_item("skin:" + skin.id, skin.name, settings->activeSkin == skin.id));
    view["skins"] = std::move(skins);
    const std::pair<std::string_view, std::string_view> sizes[] = {
        {"large", native.size_large}, {"medium", native.size_medium}, {"small", native.size_small}, {"xs", native.size_xs}};
    Json size_items = Json::array();
    for (const auto& [name, label] : sizes)
        size_items.push_back(write_option_item("size:" + std::string(name), label, !settings->scale && settings->size == name));
    view["sizes"] = std::move(size_items);
    Json reminders = Json::array();
    for (uint32_t minutes : {0u, 30u, 45u, 50u, 60u, 90u}) {
        std::string label = minutes == 0 ? std::string(ui.off)
                                         : fill_placeholder(ui.minutes_template, "{n}", std::to_string(minutes));
        reminders.push_back(write_option_item("reminder:" + std::to_string(minutes), label,
                                              settings->reminderMinutes == minutes));
    }
    view["reminders"] = std::move(reminders);

    Counts today, total;
    {
        auto totals = state.activity_totals.lock();
        if (*totals) {
            StatsSummary summary = stats_summary(**totals, local_day_number());
            today = summary.today;
            total = summary.all;
        }
    }

    view["lang"] = std::string(lang);
    view["language"] = settings->language;
    const bool open_invite = open_invite_request().exchange(false);
    const bool open_news = open_news_request().exchange(false);
    view["openInvite"] = open_invite;
    view["openNews"] = open_news;
    view["catName"] = settings->catName ? Json(*settings->catName)
                      : settings->leaderboardName ? Json(*settings->leaderboardName) : Json(nullptr);
    view["scale"] = cat_window_size(*settings).scale;
    view["opacity"] = std::clamp(settings->opacity, 0.3, 1.0);
    view["showKeyboard"] = settings->showKeyboard;
    view["showMouse"] = settings->showMouse;
    view["locked"] = settings->locked;
    view["greenScreen"] = settings->greenScreen;
    view["showNametag"] = settings->showNametag;
    view["showLabels"] = settings->showLabels;
    view["clickThrough"] = settings->clickThrough;
    view["shiftHandoverEnabled"] = settings->shiftHandoverEnabled;
    view["catFishEnabled"] = settings->catFishEnabled;
    view["hideFullscreen"] = settings->hideFullscreen;
    view["hideSeek"] = settings->hideSeek;
    view["autoUpdate"] = settings->autoUpdate;
    view["meritGlowEnabled"] = settings->meritGlowEnabled;
    view["referralNudgeOff"] = settings->referralNudgeOff;
    view["musicHeadphones"] = settings->musicHeadphones;
    view["passwordPrivacy"] = settings->password_privacy;
    view["autoGameEscort"] = settings->auto_game_escort;
    view["obsEnabled"] = settings->obs_enabled;
    view["obsOnly"] = settings->obs_only;
    auto colour = [](const std::optional<std::string>& c) { return c ? Json(*c) : Json(nullptr); };
    view["keyColor"] = colour(settings->keyColor);
    view["deskColor"] = colour(settings->deskColor);
    view["mouseColor"] = colour(settings->mouseColor);
    view["fishConnected"] = services.fish_alive ? services.fish_alive() : false;
    view["away"] = away;
    view["autostart"] = services.autostart_enabled ? services.autostart_enabled() : false;
    view["msix"] = services.packaged ? services.packaged() : false;
    view["version"] = std::string(kSettingsViewVersion);
    view["customCatsEnabled"] = false;
    view["today"] = counts_value(today);
    view["total"] = counts_value(total);
    auto link = invite_link(settings->referralCode);
    view["referralLink"] = link ? Json(*link) : Json(nullptr);
    view["meritCount"] = settings->meritCount;
    view["tier"] = int(merit_tier(settings->meritCount));
    auto next = next_merit_milestone(settings->meritCount);
    view["next"] = next ? Json(*next) : Json(nullptr);
    view["manualPause"] = pause.manual;
    view["catHidden"] = cat_hidden(state) || away;
    view["resumeAvailable"] = pause.manual || by_user || (away && !pause.game);
    view["hiddenReason"] = pause.manual ? std::string("manualPauseActive") : std::string(hidden_reason_key(state, pause.game));
    view["blockingReason"] = pause.manual && pause.game ? Json("autoPauseActive") : Json(nullptr);
    {
        auto slot = state.obs_server.lock();
        view["obsUrl"] = *slot ? Json("http://127.0.0.1:" + std::to_string((*slot)->port()) + "/obs") : Json(nullptr);
    }
    view["mysteryBox"] = mystery_box_payload(settings->mysteryBox, total.keys);
    return write_compact(view);
}

std::expected<bool, std::string> settings_fish_connected(std::string_view caller_label,
                                                         const SettingsServices& services) {
    if (caller_label != "settings") return std::unexpected(std::string("forbidden"));
    return services.fish_alive ? services.fish_alive() : false;
}

}  // namespace zephlin
