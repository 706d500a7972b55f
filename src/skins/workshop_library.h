#pragma once
// The workshop library: the packs the user has received, the one active
// keyboard theme and the selection (worn pack, keyboard switched off, the
// workshop account), as files in "<data folder>/workshop-skins". Texts are
// stored exactly as received and validated again on every load; nothing is
// cached. Every operation runs under workshop_lock(), which its caller takes.

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "skins/workshop_skin.h"

namespace zephlin {

inline constexpr std::string_view kWorkshopFolderName = "workshop-skins";
inline constexpr std::string_view kSelectionFileName = "active-state.json";
inline constexpr std::string_view kActiveKeyboardFileName = "active-keyboard.zephkb";
inline constexpr size_t kSelectionReadCap = 4096;

inline constexpr std::string_view kNotRegularFileMessage = "不是普通文件";
inline constexpr std::string_view kWorkshopFileTooLargeMessage = "创意工坊文件过大";
inline constexpr std::string_view kNoWorkshopFolderMessage = "缺少创意工坊目录";
inline constexpr std::string_view kPackIdMismatchMessage = "皮肤包 ID 与文件名不匹配";
inline constexpr std::string_view kPackNotFoundMessage = "找不到创意工坊皮肤";

// Serialises every library operation of the process; holds no data.
std::mutex& workshop_lock();

struct WorkshopAccount {
    std::string id, email, nickname, avatarColor;
    bool operator==(const WorkshopAccount&) const = default;
};

struct Selection {
    std::optional<std::string> skinId;
    bool suppressKeyboard = false;
    std::optional<WorkshopAccount> account;
    bool operator==(const Selection&) const = default;
};

struct ActiveWorkshopState {
    std::optional<WorkshopSkin> skin;
    std::optional<WorkshopKeyboard> keyboard;
    std::optional<WorkshopAccount> account;
};

using LibraryResult = std::expected<void, std::string>;

// "<data folder>/workshop-skins"; an error when the data folder is unknown.
std::expected<std::filesystem::path, std::string> workshop_skins_dir();
// The pack file for an id: the id in ASCII lower case with ".zephlin".
std::expected<std::filesystem::path, std::string> workshop_skin_path(const std::filesystem::path& folder,
                                                                     std::string_view id);

// The file's UTF-8 text, nothing when there is no file, or an error text. Links,
// folders and FIFOs are refused without blocking; more than `cap` bytes is an error.
std::expected<std::optional<std::string>, std::string> read_workshop_file(const std::filesystem::path& path,
                                                                          size_t cap);
// Temporary name, flush, rename, folder flush; creates missing folders.
LibraryResult write_file_atomically(const std::filesystem::path& path, std::string_view bytes);
LibraryResult remove_file_if_exists(const std::filesystem::path& path);

std::string serialize_workshop_account(const WorkshopAccount& account);
Json workshop_account_to_value(const WorkshopAccount& account);
std::string serialize_selection(const Selection& selection);
std::string serialize_active_workshop_state(const ActiveWorkshopState& state);

// The selection in the text of "active-state.json".
std::expected<Selection, std::string> parse_workshop_selection(std::string_view text);
std::expected<Selection, std::string> read_workshop_selection(const std::filesystem::path& folder);
LibraryResult write_workshop_selection(const std::filesystem::path& folder, const Selection& selection);
std::expected<std::optional<WorkshopSkin>, std::string> load_workshop_skin(const std::filesystem::path& folder,
                                                                           std::string_view id);
std::expected<WorkshopSkinMeta, std::string> store_workshop_skin(const std::filesystem::path& folder,
                                                                 std::string_view text);
LibraryResult apply_workshop_selection(const std::filesystem::path& folder, std::optional<std::string_view> id);
std::expected<WorkshopKeyboard, std::string> store_workshop_keyboard(const std::filesystem::path& folder,
                                                                     std::string_view text);
std::expected<ActiveWorkshopState, std::string> load_active_workshop_state(const std::filesystem::path& folder);
// Takes the lock and the folder itself.
std::expected<ActiveWorkshopState, std::string> read_active_workshop_state();

// The stored packs' summaries, by name then id (bytes); unreadable or invalid
// entries are skipped.
std::expected<std::vector<WorkshopSkinMeta>, std::string> list_workshop_skins(const std::filesystem::path& folder);

}  // namespace zephlin
