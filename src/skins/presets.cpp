#include "skins/presets.h"

#include <algorithm>

#include "app/texts.h"

namespace zephlin {

bool is_preset_id(uint64_t id) { return std::find(kPresetIds.begin(), kPresetIds.end(), id) != kPresetIds.end(); }

std::vector<PresetEntry> builtin_presets(const NativeTexts& t) {
    const std::string_view names[] = {t.preset_soot, t.preset_marmalade, t.preset_calico,
                                      t.preset_blue, t.preset_tabby,     t.preset_golden};
    std::vector<PresetEntry> presets;
    for (size_t i = 0; i < kPresetIds.size(); ++i) presets.push_back({kPresetIds[i], std::string(names[i])});
    return presets;
}

}  // namespace zephlin
