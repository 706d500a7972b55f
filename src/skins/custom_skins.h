#pragma once
// Custom skins: signed envelopes kept in the settings ("customSkins", oldest
// first, at most 64 after an install) and the one being worn ("activeSkin").
// A skin is only ever used after its envelope has verified again.

#include <expected>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "skins/skin_envelope.h"

namespace zephlin {

inline constexpr size_t kMaxCustomSkins = 64;

// The stored list after installing `skin` (already verified) from `envelope`:
// entries that verify with the same skin id go, the new envelope comes last,
// and the oldest entries go until 64 remain. Entries that do not verify (a
// build with another key, say) are kept as they are: they are never shown or
// worn, and they count towards the cap.
std::vector<SkinEnvelope> stored_skins_after_install(const std::vector<SkinEnvelope>& stored,
                                                     const SkinEnvelope& envelope, const Skin& skin);

// "skin" with the skin's JSON, and "preset" with the id, to every window.
void emit_skin(AppHandle& app, const Skin& skin);
void emit_preset(AppHandle& app, uint64_t preset);

// Verifies the envelope first (its message is the error), then installs and
// wears the skin, saves, tells the pages and the tray and re-applies the cat's
// shown or hidden state. A save that fails keeps the change in memory, logs a
// line and answers "save". Main thread.
std::expected<Skin, std::string> install_skin(AppHandle& app, AppState& state, const SkinEnvelope& envelope);

}  // namespace zephlin
