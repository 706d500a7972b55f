#include "skins/workshop_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/ascii.h"
#include "base/atomic_file.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "skins/record_reader.h"
#include "skins/workshop_rules.h"
#include "skins/workshop_validation.h"

namespace zephlin {

namespace {

using Error = std::unexpected<std::string>;

std::atomic<uint64_t> write_counter{0};

std::string system_error(std::string_view operation, const std::filesystem::path& path, int code) {
    return file_error(operation, path, code).message;
}

std::optional<size_t> first_invalid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8_sequence_length(text.substr(i));
        if (n == 0) return i;
        i += n;
    }
    return std::nullopt;
}

void read_account(RecordReader& r, WorkshopAccount& a) {
    r.text("id", a.id);
    r.text("email", a.email);
    r.text("nickname", a.nickname);
    std::optional<std::string> colour;
    r.optional_text("avatarColor", colour);
    a.avatarColor = colour.value_or("");
}

}  // namespace

std::expected<Selection, std::string> parse_workshop_selection(std::string_view text) {
    auto value = parse_strict(text);
    if (!value) return Error(value.error().message);
    Selection s;
    RecordReader r(*value, "");
    r.optional_text("skinId", s.skinId);
    if (const Json* suppress = r.raw("suppressKeyboard"); suppress && !suppress->is_null()) r.boolean("suppressKeyboard", s.suppressKeyboard);
    bool has_account = false;
    WorkshopAccount account;
    r.optional_object("account", has_account, [&](RecordReader& a) { read_account(a, account); });
    if (!r.ok()) return Error(r.error());
    if (has_account) s.account = std::move(account);
    return s;
}

std::mutex& workshop_lock() {
    static std::mutex lock;
    return lock;
}

std::expected<std::filesystem::path, std::string> workshop_skins_dir() {
    auto folder = data_folder();
    if (folder.empty()) return Error("the data folder is unknown (no APPDATA, XDG_CONFIG_HOME or HOME)");
    return folder / std::string(kWorkshopFolderName);
}

std::expected<std::filesystem::path, std::string> workshop_skin_path(const std::filesystem::path& folder,
                                                                     std::string_view id) {
    if (auto ok = check_workshop_file_id(id); !ok) return Error(ok.error());
    return folder / (ascii_lower(id) + ".zephlin");
}

std::expected<std::optional<std::string>, std::string> read_workshop_file(const std::filesystem::path& path,
                                                                          size_t cap) {
    // Never follows a link out of the library, and a FIFO planted there cannot
    // make the open wait for a writer.
    auto read = read_file(path, cap, LinkTarget::replace);
    if (!read) {
        if (read.error().not_found()) return std::optional<std::string>();
        if (read.error().not_regular) return Error(std::string(kNotRegularFileMessage));
        if (read.error().too_large()) return Error(std::string(kWorkshopFileTooLargeMessage));
        return Error(read.error().message);
    }
    std::string text = std::move(*read);
    if (auto at = first_invalid_utf8(text)) return Error("invalid UTF-8 at byte " + std::to_string(*at));
    return std::optional<std::string>(std::move(text));
}

LibraryResult write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) return Error(std::string(kNoWorkshopFolderMessage));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Error(system_error("create", folder, ec.value()));

    auto now = std::chrono::system_clock::now().time_since_epoch();
    if (now.count() < 0) return Error("the system clock is before 1970");
    const std::string prefix = ".w4-" + std::to_string(::getpid()) + "-" +
                               std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "-";
    auto pending = PendingFile::create(
        path, [&prefix](unsigned) { return prefix + std::to_string(write_counter.fetch_add(1)) + ".tmp"; },
        LinkTarget::replace);
    if (!pending) return Error(pending.error().message);
    if (auto written = pending->write_flushed(bytes); !written) return Error(written.error().message);
    if (auto committed = pending->commit(); !committed) return Error(committed.error().message);
    return {};
}

LibraryResult remove_file_if_exists(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return Error(system_error("delete", path, errno));
}

std::string serialize_workshop_account(const WorkshopAccount& a) {
    RecordWriter w;
    w.add("id", a.id).add("email", a.email).add("nickname", a.nickname).add("avatarColor", a.avatarColor);
    return w.finish();
}

Json workshop_account_to_value(const WorkshopAccount& a) {
    return Json{{"id", a.id}, {"email", a.email}, {"nickname", a.nickname}, {"avatarColor", a.avatarColor}};
}

std::string serialize_selection(const Selection& s) {
    RecordWriter w;
    if (s.skinId) w.add("skinId", *s.skinId);
    else w.add_null("skinId");
    w.add("suppressKeyboard", s.suppressKeyboard);
    w.add_raw("account", s.account ? serialize_workshop_account(*s.account) : "null");
    return w.finish();
}

std::string serialize_active_workshop_state(const ActiveWorkshopState& s) {
    RecordWriter w;
    w.add_raw("skin", serialize_workshop_skin(s.skin));
    w.add_raw("keyboard", s.keyboard ? serialize_workshop_keyboard(*s.keyboard) : "null");
    w.add_raw("account", s.account ? serialize_workshop_account(*s.account) : "null");
    return w.finish();
}

std::expected<Selection, std::string> read_workshop_selection(const std::filesystem::path& folder) {
    std::filesystem::path path = folder / std::string(kSelectionFileName);
    auto text = read_workshop_file(path, kSelectionReadCap);
    bool damaged = !text && (text.error() == kWorkshopFileTooLargeMessage || text.error().starts_with("invalid UTF-8"));
    std::string why = text ? std::string() : text.error();
    if (text && !*text) return Selection{};
    if (text) {
        auto selection = parse_workshop_selection(**text);
        if (selection) return selection;
        damaged = true;
        why = selection.error();
    }
    if (!damaged) return Error(why);
    // A damaged selection would block the whole library: keep it aside and start
    // from the default one. A file that cannot be read at all is left alone.
    std::filesystem::path aside = path;
    aside += ".corrupt";
    if (::rename(path.c_str(), aside.c_str()) != 0) return Error(why);
    append_update_log("workshop: damaged " + std::string(kSelectionFileName) + " kept as .corrupt (" + why + ")");
    return Selection{};
}

LibraryResult write_workshop_selection(const std::filesystem::path& folder, const Selection& selection) {
    return write_file_atomically(folder / std::string(kSelectionFileName), serialize_selection(selection));
}

std::expected<std::optional<WorkshopSkin>, std::string> load_workshop_skin(const std::filesystem::path& folder,
                                                                           std::string_view id) {
    auto path = workshop_skin_path(folder, id);
    if (!path) return Error(path.error());
    auto text = read_workshop_file(*path, kMaxWorkshopPackBytes);
    if (!text) return Error(text.error());
    if (!*text) return std::optional<WorkshopSkin>();
    auto skin = validate_workshop_skin(**text);
    if (!skin) return Error(skin.error());
    if (!ascii_iequals(skin->id, id)) return Error(std::string(kPackIdMismatchMessage));
    return std::optional<WorkshopSkin>(std::move(*skin));
}

std::expected<WorkshopSkinMeta, std::string> store_workshop_skin(const std::filesystem::path& folder,
                                                                 std::string_view text) {
    auto skin = validate_workshop_skin(text);
    if (!skin) return Error(skin.error());
    auto path = workshop_skin_path(folder, skin->id);
    if (!path) return Error(path.error());
    if (auto written = write_file_atomically(*path, text); !written) return Error(written.error());
    return workshop_skin_meta_of(*skin);
}

LibraryResult apply_workshop_selection(const std::filesystem::path& folder, std::optional<std::string_view> id) {
    auto selection = read_workshop_selection(folder);
    if (!selection) return Error(selection.error());
    if (id) {
        auto skin = load_workshop_skin(folder, *id);
        if (!skin) return Error(skin.error());
        if (!*skin) return Error(std::string(kPackNotFoundMessage));
        selection->skinId = (*skin)->id;
    } else {
        selection->skinId.reset();
    }
    return write_workshop_selection(folder, *selection);
}

std::expected<WorkshopKeyboard, std::string> store_workshop_keyboard(const std::filesystem::path& folder,
                                                                     std::string_view text) {
    auto keyboard = parse_workshop_keyboard(text);
    if (!keyboard) return Error(keyboard.error());
    auto selection = read_workshop_selection(folder);
    if (!selection) return Error(selection.error());
    if (auto w = write_file_atomically(folder / std::string(kActiveKeyboardFileName), text); !w) return Error(w.error());
    if (selection->suppressKeyboard) {
        selection->suppressKeyboard = false;
        if (auto w = write_workshop_selection(folder, *selection); !w) return Error(w.error());
    }
    return keyboard;
}

std::expected<ActiveWorkshopState, std::string> load_active_workshop_state(const std::filesystem::path& folder) {
    auto selection = read_workshop_selection(folder);
    if (!selection) return Error(selection.error());
    ActiveWorkshopState state;
    if (selection->skinId)
        if (auto skin = load_workshop_skin(folder, *selection->skinId); skin && *skin) state.skin = std::move(**skin);
    if (!selection->suppressKeyboard) {
        auto text = read_workshop_file(folder / std::string(kActiveKeyboardFileName), kMaxKeyboardThemeBytes);
        if (text && *text)
            if (auto keyboard = parse_workshop_keyboard(**text)) state.keyboard = std::move(*keyboard);
        if (!state.keyboard && state.skin) state.keyboard = state.skin->keyboard;
    }
    state.account = selection->account;
    return state;
}

std::expected<ActiveWorkshopState, std::string> read_active_workshop_state() {
    std::lock_guard lock(workshop_lock());
    auto folder = workshop_skins_dir();
    if (!folder) return Error(folder.error());
    return load_active_workshop_state(*folder);
}

std::expected<std::vector<WorkshopSkinMeta>, std::string> list_workshop_skins(const std::filesystem::path& folder) {
    std::vector<WorkshopSkinMeta> list;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return list;
        return Error(system_error("list", folder, ec.value()));
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& entry = *it;
        std::error_code type_error;
        auto status = entry.symlink_status(type_error);
        if (type_error || std::filesystem::is_directory(status) || std::filesystem::is_symlink(status)) continue;
        std::string name = entry.path().filename().string();
        auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "zephlin") continue;
        std::string id = name.substr(0, dot);
        if (!is_valid_utf8(id)) continue;
        auto skin = load_workshop_skin(folder, id);
        if (skin && *skin) list.push_back(workshop_skin_meta_of(**skin));
    }
    std::sort(list.begin(), list.end(), [](const WorkshopSkinMeta& a, const WorkshopSkinMeta& b) {
        return a.name != b.name ? a.name < b.name : a.id < b.id;
    });
    return list;
}

}  // namespace zephlin
