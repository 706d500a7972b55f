#pragma once
// The folder that holds settings.json and activity.json.

#include <filesystem>
#include <optional>

namespace zephlin {

// data_folder() (<roaming>/com.zephlin.desktop) when the roaming folder can be
// found; otherwise a folder private to this user (mode 0700), never a shared
// temporary path that another user could create or read first. Empty when
// not even that can be made.
std::filesystem::path resolve_data_folder();
// The same with the roaming data folder (empty: unknown), the runtime folder
// and the temporary folder given.
std::filesystem::path resolve_data_folder(const std::filesystem::path& roaming_data_folder,
                                          const std::optional<std::filesystem::path>& runtime_folder,
                                          const std::filesystem::path& temp_folder);

// The private fallback: "com.zephlin.desktop" in the user's runtime folder
// when that is a private folder of ours, else a freshly made folder of a
// unique name inside `temp_folder`.
std::optional<std::filesystem::path> private_fallback_folder(const std::optional<std::filesystem::path>& runtime_folder,
                                                             const std::filesystem::path& temp_folder);

// Creates `folder` with mode 0700, or accepts an existing one that is a real
// folder (not a link) owned by this user, and makes it 0700.
bool make_private_folder(const std::filesystem::path& folder);

}  // namespace zephlin
