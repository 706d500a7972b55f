#include "app/app_state.h"

#include "app/app_handle.h"
#include "base/panic.h"

namespace zephlin {

AppState::AppState(std::filesystem::path settings_path_in, std::filesystem::path activity_path_in,
                   std::string api_base_in, std::optional<std::filesystem::path> sync_dir_in, Settings settings)
    : settings_path(std::move(settings_path_in)),
      activity_path(std::move(activity_path_in)),
      api_base(std::move(api_base_in)),
      sync_dir(std::move(sync_dir_in)),
      shared_settings(std::make_shared<SharedSettings>(settings)),
      next_box_at(settings.mysteryBox.nextMilestone) {}

AppState& app_state(AppHandle& app) {
    std::shared_ptr<AppState> state = app.managed_state();
    if (!state) panic("state requested before it was registered with the shell: zephlin::AppState");
    // The registry keeps its reference until the process ends.
    return *state;
}

}  // namespace zephlin
