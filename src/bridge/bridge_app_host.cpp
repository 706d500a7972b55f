#include "bridge/bridge_app_host.h"

#include "app/shared_settings.h"
#include "base/utf8.h"
#include "skins/keyboard_theme.h"
#include "skins/record_reader.h"
#include "skins/workshop_events.h"

namespace zephlin::bridge {

namespace {

using Error = std::unexpected<std::string>;

// The first `count` characters (Unicode scalar values) of valid UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        const std::size_t length = utf8_sequence_length(text.substr(at));
        at += length == 0 ? 1 : length;
    }
    return std::string(text.substr(0, at));
}

// The JSON value of a text the library wrote (its own compact JSON).
std::expected<Json, std::string> as_value(const std::string& text) {
    auto value = parse_strict(text);
    if (!value) return Error(value.error().message);
    return std::move(*value);
}

}  // namespace

std::expected<std::optional<WorkshopAccount>, std::string> read_sync_payload(std::string_view body) {
    // A member given twice is an error, in the payload and in the account;
    // members neither knows are skipped.
    const KnownMembers known = [](std::string_view pointer, std::string_view key) {
        if (pointer.empty()) return key == "user";
        return pointer == "/user" && (key == "id" || key == "email" || key == "nickname" || key == "avatarColor");
    };
    auto value = parse_strict(body, &known);
    if (!value) return Error(value.error().message);
    if (!value->is_object()) return Error(std::string("expected an object"));
    RecordReader reader(*value, "");
    bool present = false;
    WorkshopAccount account;
    reader.optional_object("user", present, [&account](RecordReader& r) {
        r.text("id", account.id);
        r.text("email", account.email);
        r.text("nickname", account.nickname);
        std::optional<std::string> colour;
        r.optional_text("avatarColor", colour);
        account.avatarColor = colour.value_or("");
    });
    if (!reader.ok()) return Error(reader.error());
    if (!present) return std::optional<WorkshopAccount>();
    account.id = first_characters(account.id, 80);
    account.email = first_characters(account.email, 120);
    account.nickname = first_characters(account.nickname, 48);
    if (!account.avatarColor.starts_with('#') || account.avatarColor.size() > 9)
        account.avatarColor = std::string(kDefaultAvatarColor);
    return std::optional<WorkshopAccount>(std::move(account));
}

std::expected<Json, std::string> AppBridgeHost::bridge_current_state() {
    auto state = read_active_workshop_state();
    if (!state) return Error(state.error());
    return as_value(serialize_active_workshop_state(*state));
}

std::expected<Json, std::string> AppBridgeHost::bridge_sync_account(std::string_view body) {
    auto account = read_sync_payload(body);
    if (!account) return Error(account.error());
    {
        std::lock_guard lock(workshop_lock());
        auto folder = workshop_skins_dir();
        if (!folder) return Error(folder.error());
        auto selection = read_workshop_selection(*folder);
        if (!selection) return Error(selection.error());
        selection->account = *account;
        if (auto written = write_workshop_selection(*folder, *selection); !written) return Error(written.error());
        if (auto sent = broadcast_workshop_state(app_, *folder, false, true); !sent) return Error(sent.error());
    }
    if (!*account) return Json(nullptr);
    return workshop_account_to_value(**account);
}

std::vector<std::string> AppBridgeHost::bridge_unlocked_official_ids() {
    auto state = app_.managed_state();
    if (!state) return {};  // setup has not loaded the settings yet
    return state->shared_settings->read()->mysteryBox.unlocked;
}

std::optional<std::string> AppBridgeHost::bridge_referral_code() {
    auto state = app_.managed_state();
    if (!state) return std::nullopt;
    return state->shared_settings->read()->referralCode;
}

std::expected<Json, std::string> AppBridgeHost::bridge_apply_skin(std::string_view body) {
    std::lock_guard lock(workshop_lock());
    auto folder = workshop_skins_dir();
    if (!folder) return Error(folder.error());
    auto meta = store_workshop_skin(*folder, body);
    if (!meta) return Error(meta.error());
    if (auto worn = apply_workshop_selection(*folder, meta->id); !worn) return Error(worn.error());
    if (auto sent = broadcast_workshop_state(app_, *folder, true, true); !sent) return Error(sent.error());
    return as_value(serialize_workshop_skin_meta(*meta));
}

std::expected<Json, std::string> AppBridgeHost::bridge_apply_keyboard(std::string_view body) {
    std::lock_guard lock(workshop_lock());
    auto folder = workshop_skins_dir();
    if (!folder) return Error(folder.error());
    auto keyboard = store_workshop_keyboard(*folder, body);
    if (!keyboard) return Error(keyboard.error());
    if (auto sent = broadcast_workshop_state(app_, *folder, false, true); !sent) return Error(sent.error());
    return workshop_keyboard_to_value(*keyboard);
}

}  // namespace zephlin::bridge
