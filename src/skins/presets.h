#pragma once
// The built-in coats, chosen by number. Id 2 belonged to a retired coat and is
// never given out again, so that ids stored in settings files keep their
// meaning.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zephlin {

inline constexpr std::array<uint64_t, 6> kPresetIds = {0, 1, 3, 4, 5, 6};

// The coat worn when none is given or a stored number is not a preset.
inline constexpr uint64_t kDefaultPresetId = 4;

bool is_preset_id(uint64_t id);

struct NativeTexts;

struct PresetEntry {
    uint64_t id = 0;
    std::string name;  // from the native text table of the UI language
    bool operator==(const PresetEntry&) const = default;
};
// The six presets in id order, named in the given language.
std::vector<PresetEntry> builtin_presets(const NativeTexts& texts);

}  // namespace zephlin
