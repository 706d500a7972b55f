#include "skins/presets.h"

#include <algorithm>

namespace zephlin {

bool is_preset_id(uint64_t id) { return std::find(kPresetIds.begin(), kPresetIds.end(), id) != kPresetIds.end(); }

}  // namespace zephlin
