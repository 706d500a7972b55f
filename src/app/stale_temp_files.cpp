#include "app/stale_temp_files.h"

#include "base/atomic_file.h"
#include "skins/workshop_library.h"

namespace zephlin {

std::size_t remove_stale_temp_files_at_start(const std::filesystem::path& data_folder,
                                             const std::optional<std::filesystem::path>& sync_folder,
                                             std::chrono::system_clock::time_point now) {
    // "#" is a number: a taken name gets one before ".tmp" (settings.json.1.tmp).
    std::size_t removed = remove_stale_temp_files(
        data_folder,
        {"settings.json.tmp", "settings.json.#.tmp", "settings.json.bak.tmp", "settings.json.bak.#.tmp",
         "settings.json.corrupt.tmp", "settings.json.corrupt.#.tmp", "activity.tmp", "activity.#.tmp",
         "activity.json.corrupt.tmp", "activity.json.corrupt.#.tmp"},
        now);
    removed += remove_stale_temp_files(data_folder / std::string(kWorkshopFolderName), {".w4-#-#-#.tmp"}, now);
    if (sync_folder) {
        // Ours hold the process id: the wallet's with a sequence number after it,
        // which the fish-tank program's never have.
        removed += remove_stale_temp_files(*sync_folder,
                                           {"wallet.json.#.#.tmp", "workshop-seen-notifs.json.tmp",
                                            "workshop-seen-notifs.json.#.tmp", ".cat-#-#-#.tmp", "cat-profile.json.#.tmp"},
                                           now);
    }
    return removed;
}

}  // namespace zephlin
