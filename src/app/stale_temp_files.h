#pragma once
// The temporary files of this program that a crash, a kill or a full disk
// left behind in its folders. Nothing else removes them, and a later run whose
// process id matches must not meet them, so the start clears them away.

#include <chrono>
#include <filesystem>
#include <optional>

namespace zephlin {

// Removes this program's own temporary files older than a minute: those of
// settings.json and activity.json in `data_folder`, of the workshop library
// below it, and of the files this program writes into `sync_folder` (the
// fish-tank program's own temporary files there are left alone). Answers how
// many were removed.
std::size_t remove_stale_temp_files_at_start(const std::filesystem::path& data_folder,
                                             const std::optional<std::filesystem::path>& sync_folder,
                                             std::chrono::system_clock::time_point now);

}  // namespace zephlin
