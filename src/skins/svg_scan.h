#pragma once
// The only SVG pictures a workshop pack may carry: plain shapes and gradients,
// nothing that runs, loads or refers outside the picture. One forward pass
// over the text with a stack of at most 32 open element names; no document
// tree, no entities, comments, declarations or text between tags.

#include <string_view>

namespace zephlin {

// True when `svg` (valid UTF-8) is one root "svg" element built only from the
// allowed elements and attributes, with plain attribute values.
bool is_static_svg(std::string_view svg);

}  // namespace zephlin
